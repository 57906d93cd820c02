// A reply on a slow line whose payload holds a frame end with a right block
// check: the device pauses behind it for three character times at 1200 baud.
// A pause that short must not end the reply, so the caller gets it whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "pty_pair.h"

namespace {

using quarn::testing::PtyPair;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The pause the device makes behind the false end, and the longest pause the
// case can judge: the quiet that settles a frame end at 1200 baud is 38 ms,
// and a pause close to it may rightly end the reply there.
constexpr int kPauseMs = 26;
constexpr int kLongestJudgedPauseMs = 34;

// The device's side of one exchange: takes the command frame, answers ACK,
// sends the reply in two pieces with the pause between them, and tells how
// long the pause lasted.
long playDevice(const PtyPair& pty) {
    if (pty.receive(4) != Bytes{0x02, 0x58, 0x03, 0x5B}) return -1;
    pty.send({0x06});
    // Payload 58 00 41 03 1A 42: its 03 1A is a frame end whose check is right.
    pty.send({0x02, 0x58, 0x00, 0x41, 0x03, 0x1A});
    const Clock::time_point sent = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    const long paused = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    pty.send({0x42, 0x03, 0x41});
    pty.receive(1);  // the host's ACK
    return paused;
}

TEST(SlowLineReply, APauseBehindAFalseEndShorterThanTheSettleKeepsTheReplyWhole) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    pty.becomeCom(1);
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 1200), 0);
    const Bytes frame{0x02, 0x58, 0x03, 0x5B};
    // A busy machine may stretch the device's pause past what the case can
    // judge; such a run is repeated.
    bool judged = false;
    for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
        long paused = 0;
        std::thread device([&] { paused = playDevice(pty); });
        unsigned char reply[512] = {};
        const int result = SendCommand(frame.data(), static_cast<int>(frame.size()), 1000, reply);
        device.join();
        ASSERT_GE(paused, 0) << "the command frame did not come";
        if (paused > kLongestJudgedPauseMs) continue;
        judged = true;
        EXPECT_EQ(result, 6);
        EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x58, 0x00, 0x41, 0x03, 0x1A, 0x42}));
    }
    EXPECT_TRUE(judged) << "the device's pause overran " << kLongestJudgedPauseMs << " ms in every run";
    EXPECT_EQ(CloseCom(1), 0);
}

}  // namespace
