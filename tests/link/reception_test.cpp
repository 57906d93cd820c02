// The block check and the reception of one reply frame, in both port modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "link/reception.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

// Runs XorCheck on short byte strings and receiveReply on frames played over the recording line. A
// case holds the timed pieces, the expected result and the expected payload; the fixture opens the
// port and fills the reply area with the sentinel, and the test then schedules the pieces,
// receives, and compares both the copied bytes and the untouched rest. The timing tests use the
// recorded clock and call list instead, to pin down when a wait ends and whether the port was
// touched.
struct CheckCase {
    Bytes data;
    int length;
    int check;
};

class BlockCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(BlockCheck, IsTheXorOfTheFirstLengthBytes) {
    EXPECT_EQ(XorCheck(GetParam().data.data(), GetParam().length), GetParam().check);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockCheck,
                         ::testing::Values(CheckCase{{0x41, 0x31, 0x2C, 0x03}, 4, 0x5F},
                                           CheckCase{{0x41, 0x31, 0x2C, 0x03}, 2, 0x70}, CheckCase{{0x41}, 0, 0},
                                           CheckCase{{0x41}, -1, 0}, CheckCase{{0xFF, 0x80}, 2, 0x7F}));

struct ReceptionCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    Answer line;
    // The payload length on success, otherwise one of the kReceive codes.
    std::int32_t result;
    Bytes payload;  // copied on success
};
void PrintTo(const ReceptionCase& c, std::ostream* os) { *os << c.name; }

class Reception : public RecordingLineTest, public ::testing::WithParamInterface<std::tuple<int, ReceptionCase>> {
protected:
    void SetUp() override {
        openFresh(std::get<0>(GetParam()));
        std::fill(area, area + kAreaSize, kSentinel);
    }
    // Counts sentinels, so the result equals the size of the rest only if no byte there changed.
    // Stray EE bytes would go unseen, so the cases keep EE out of their frames.
    std::size_t untouchedFrom(std::size_t from) const {
        return static_cast<std::size_t>(std::count(area + from, area + kAreaSize, kSentinel));
    }
    std::uint8_t area[kAreaSize];
};

TEST_P(Reception, TakesOneFrameOffTheLine) {
    const ReceptionCase& c = std::get<1>(GetParam());
    // Must come before the receive: the call returns only with its result, so nothing could put
    // bytes on the line meanwhile.
    line(c.line);
    EXPECT_EQ(receiveReply(globalPort(), area, 1000, ReplyUse::Payload), c.result);
    // A failure copies nothing, so the whole area must then still hold the sentinel.
    const std::size_t copied = c.result > 0 ? static_cast<std::size_t>(c.result) : 0;
    EXPECT_EQ(Bytes(area, area + copied), c.payload);
    EXPECT_EQ(untouchedFrom(copied), kAreaSize - copied) << "written past the payload";
}

// The largest payload accepted and the first one refused. Letters contain no 03, so no byte inside
// can pass for the frame's end.
const Bytes k510 = letters(510);
const Bytes k511 = letters(511);

INSTANTIATE_TEST_SUITE_P(
    Frames, Reception,
    ::testing::Combine(
        ::testing::Values(kOverlappedPort, kPlainPort),
        ::testing::Values(
            ReceptionCase{"NoiseBeforeStx", {{10, {0x15, 0x02, 0x59, 0x00, 0x03, 0x5A}}}, 2, {0x59, 0x00}},
            ReceptionCase{"WrongBcc", {{10, {0x02, 0x59, 0x00, 0x03, 0x5B}}}, kReceiveBadFrame, {}},
            ReceptionCase{"BccInAReadOfItsOwn", {{10, {0x02, 0x59, 0x00, 0x03}}, {kApart, {0x5A}}}, 2, {0x59, 0x00}},
            ReceptionCase{"EmptyPayload", {{10, {0x02, 0x03, 0x03}}}, 0, {}},
            ReceptionCase{"EmptyPayloadLastByteAlone", {{10, {0x02, 0x03}}, {kApart, {0x03}}}, 0, {}},
            ReceptionCase{"StxWhileGatheringIsPayload", {{10, {0x02, 0x02, 0x41, 0x03, 0x40}}}, 2, {0x02, 0x41}},
            // 59 00 03 5A ends a good frame; 77 behind it, and within the
            // settle time 03 and the check over all of it: a continuation,
            // taken whole.
            ReceptionCase{"MoreBehindAGoodEndWithinTheSettleTimeIsTakenWhole",
                          {{10, {0x02, 0x59, 0x00, 0x03, 0x5A, 0x77}}, {15, {0x03, 0x59 ^ 0x5A ^ 0x77}}},
                          5,
                          {0x59, 0x00, 0x03, 0x5A, 0x77}},
            // A byte behind a good frame and then quiet: the frame, the byte
            // dropped as stray input.
            ReceptionCase{
                "StrayByteBehindAGoodFrameIsDropped", {{10, {0x02, 0x59, 0x00, 0x03, 0x5A, 0x77}}}, 2, {0x59, 0x00}},
            // The same, continued 300 ms later by 03 and the check over all
            // of it: one reply, taken whole.
            ReceptionCase{"ContinuationAfterAPauseIsTakenWhole",
                          {{10, {0x02, 0x59, 0x00, 0x03, 0x5A, 0x41}}, {300, {0x03, 0x42}}},
                          5,
                          {0x59, 0x00, 0x03, 0x5A, 0x41}},
            // Behind a good end, a later end with a wrong check ends nothing:
            // the good end is taken when the time runs out.
            ReceptionCase{"WrongEndBehindAGoodEndIsNoEnd",
                          {{10, {0x02, 0x59, 0x00, 0x03, 0x5A, 0x41}}, {kApart, {0x03, 0x00}}},
                          2,
                          {0x59, 0x00}},
            // 41 03 44 03 45: a read ending at 44 takes 03 44 as ETX and BCC.
            ReceptionCase{
                "PayloadEtxEndingARead", {{10, {0x02, 0x41, 0x03, 0x44}}, {kApart, {0x03, 0x45}}}, kReceiveBadFrame, {}},
            // 58 11 41 03 0B ends one read as 03 and the running check 0B would;
            // the rest comes 16 ms later, as from a USB adapter: taken whole.
            ReceptionCase{"PayloadEtxAtAReadEndThenMoreWithinTheSettleTime",
                          {{10, {0x02, 0x58, 0x11, 0x41, 0x03, 0x0B}}, {16, {0x42, 0x43, 0x03, 0x02}}},
                          7,
                          {0x58, 0x11, 0x41, 0x03, 0x0B, 0x42, 0x43}},
            ReceptionCase{"Exactly510PayloadBytes", {{10, framed(k510)}}, 510, k510},
            ReceptionCase{"Payload511IsOverflow", {{10, framed(k511)}}, kReceiveBadFrame, {}},
            ReceptionCase{"NoEndIsOverflow", {{10, cat({0x02}, letters(600))}}, kReceiveBadFrame, {}},
            ReceptionCase{"NoEndInPiecesIsOverflow",
                          {{10, cat({0x02}, letters(300))}, {kApart, letters(300)}},
                          kReceiveBadFrame,
                          {}},
            ReceptionCase{"Nothing", {}, kReceiveTimedOut, {}})),
    [](const auto& info) { return modeName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

class ReceptionTime : public OnLine {};

TEST_P(ReceptionTime, RunsOutOnceMoreThanTheTimeoutHasPassed) {
    std::uint8_t area[kAreaSize];
    const std::uint32_t start = recording::now();
    EXPECT_EQ(receiveReply(globalPort(), area, 300, ReplyUse::Payload), kReceiveTimedOut);
    const std::uint32_t passed = recording::now() - start;
    // Strictly greater: at exactly 300 ticks the wait is still on.
    EXPECT_GT(passed, 300u);
    EXPECT_LE(passed, 300u + 200u + 2u);  // a plain read may be under way when the time runs out
}

// Bytes behind a good end might still be continued: the frame is taken only
// once the time has run out, never as a failure.
TEST_P(ReceptionTime, AStrayByteBehindAGoodEndWaitsOutTheTimeThenTheFrameIsTaken) {
    line({{10, {0x02, 0x59, 0x00, 0x03, 0x5A, 0x77}}});
    std::uint8_t area[kAreaSize];
    const std::uint32_t start = recording::now();
    ASSERT_EQ(receiveReply(globalPort(), area, 300, ReplyUse::Payload), 2);
    EXPECT_EQ(Bytes(area, area + 2), (Bytes{0x59, 0x00}));
    const std::uint32_t passed = recording::now() - start;
    EXPECT_GT(passed, 300u);
    EXPECT_LE(passed, 300u + 200u + 2u);
}

TEST_P(ReceptionTime, NegativeTimeoutRunsOutBeforeAnyRead) {
    // The frame is due at once, so the timeout can't be put down to an empty line; the time is
    // checked before the port is asked for anything.
    line({{0, framed({0x41})}});
    std::uint8_t area[kAreaSize];
    EXPECT_EQ(receiveReply(globalPort(), area, -1, ReplyUse::Payload), kReceiveTimedOut);
    EXPECT_TRUE(recording::callsNamed("ReadFile").empty());
    EXPECT_TRUE(recording::callsNamed("ClearCommError").empty());
}

// Elapsed time has to be an unsigned difference of ticks. FFFFFF00 is 256 short of the wrap, so
// start plus 1000 would be 744, and comparing the clock with that sum would end the wait
// immediately.
TEST_P(ReceptionTime, WrapOfTheTickCounterDoesNoHarm) {
    freshLine(0xFFFFFF00u);
    open(GetParam());
    line({{400, framed({0x41, 0x42})}});
    std::uint8_t area[kAreaSize];
    EXPECT_EQ(receiveReply(globalPort(), area, 1000, ReplyUse::Payload), 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReceptionTime, ::testing::Values(kOverlappedPort, kPlainPort), modeOf);

}  // namespace
}  // namespace quarn::testing
