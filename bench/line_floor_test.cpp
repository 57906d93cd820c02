// The floor that the paced-line figures are divided by: hand-worked cases.
#include "line_floor.h"

#include <gtest/gtest.h>

namespace {

using quarn::bench::exchangeFloorMs;
using quarn::bench::LineTiming;
using quarn::bench::msPerByte;

TEST(LineFloor, PrescribedWaitsOnTopOfTheWire) {
    const double c = msPerByte(9600, 10);  // 1.0417 ms
    struct Case {
        const char* what;
        bool plain;
        double msPerByte;
        std::size_t frame, reply, leading;
        double expected;
    } cases[] = {
        // Frame, ACK and STX on the wire; the rest of a short reply needs one
        // pause, which may end a tick early.
        {"overlapped, short reply", false, c, 4, 5, 0, 6 * c + 49},
        // 59 bytes behind the STX take longer than one pause: two, the second
        // begun on the tick where the first ended.
        {"overlapped, long reply", false, c, 4, 60, 0, 6 * c + 2 * 50 - 1},
        // 47 bytes still fit in the first pause, 48 do not.
        {"overlapped, rest within the first pause", false, c, 4, 48, 0, 6 * c + 49},
        {"overlapped, rest just past the first pause", false, c, 4, 49, 0, 6 * c + 2 * 50 - 1},
        {"overlapped, ACK of the line before", false, c, 88, 5, 1, 91 * c + 49},
        // Stale-input read and gathering read each wait out 200 ms, each
        // begun at any point of a tick.
        {"plain, short reply", true, c, 4, 5, 0, 199 + 6 * c + 199},
        // The ACK ahead crosses during the stale-input read.
        {"plain, ACK of the line before", true, c, 88, 5, 1, 199 + 90 * c + 199},
        // 249 bytes behind the STX outlast one gathering read: pause, read
        // again, each begun on the tick where the one before ended.
        {"plain, long reply", true, c, 4, 250, 0, 199 + 6 * c + 200 + 50 + 200 - 1},
        {"overlapped, no wire", false, 0, 1032, 5, 0, 0},
        {"plain, no wire", true, 0, 1032, 5, 0, 398},
    };
    for (const Case& k : cases) {
        LineTiming line{k.msPerByte, k.plain};
        EXPECT_NEAR(exchangeFloorMs(line, k.frame, k.reply, k.leading), k.expected, 1e-9) << k.what;
    }
}

TEST(LineFloor, OverlappedModeAddsTheSettleTimePlainModeDoesNot) {
    const double c = msPerByte(9600, 10);
    LineTiming overlapped{c, false};
    overlapped.settleMs = 20;
    // The settle follows the pause on the tick where it ended: whole.
    EXPECT_NEAR(exchangeFloorMs(overlapped, 4, 5), 6 * c + 49 + 20, 1e-9);
    // Without a pause before it, the settle is the wait that may end early.
    LineTiming unpaced{0, false};
    unpaced.settleMs = 20;
    EXPECT_NEAR(exchangeFloorMs(unpaced, 4, 9), 19, 1e-9);
    LineTiming plain{c, true};
    plain.settleMs = 20;
    EXPECT_NEAR(exchangeFloorMs(plain, 4, 5), 199 + 6 * c + 199, 1e-9);
}

TEST(LineFloor, OnlyQueriesAndCommandRepliesWithDataSettle) {
    using quarn::bench::settlesReply;
    EXPECT_FALSE(settlesReply(false, 5));  // echo and status: taken at once
    EXPECT_TRUE(settlesReply(false, 6));   // data behind the status byte
    EXPECT_TRUE(settlesReply(false, 4));   // shorter than echo and status
    EXPECT_TRUE(settlesReply(true, 5));    // a query's payload goes to the caller
}

}  // namespace
