// The acknowledged exchange against a scripted device, in both port modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "link/exchange.h"
#include "link/frame.h"
#include "link/line_quiet.h"
#include "link/result_codes.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

using Strings = std::vector<std::string>;

const Bytes kFrame{0x02, 0x53, 0x03, 0x50};
const Bytes kAck{0x06};
const Bytes kNak{0x15};

std::vector<Bytes> repeat(const Bytes& b, int n) { return std::vector<Bytes>(static_cast<std::size_t>(n), b); }
std::vector<Bytes> operator+(std::vector<Bytes> a, const std::vector<Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ExchangeBase : public RecordingLineTest {
protected:
    void clearArea() { std::fill(reply, reply + kAreaSize, kSentinel); }
    std::int32_t send(int timeout = 1000) { return SendCommand(kFrame.data(), 4, timeout, reply); }
    bool untouchedFrom(std::size_t from) const {
        return std::all_of(reply + from, reply + kAreaSize, [](std::uint8_t b) { return b == kSentinel; });
    }
    std::uint8_t reply[kAreaSize];
};

struct ExchangeCase {
    const char* name;
    std::vector<Answer> answers;  // the device's answer to each host write in turn
    std::int32_t result;
    std::vector<Bytes> writes;  // everything the host wrote, write by write
    Bytes reply;                // what reaches `reply`
};
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

// Room for five plain-mode sendings, each of which first waits out a stale
// read of 200 ms.
constexpr int kScriptTimeout = 3000;

class Exchange : public ExchangeBase, public ::testing::WithParamInterface<std::tuple<int, ExchangeCase>> {
protected:
    void SetUp() override {
        openFresh(std::get<0>(GetParam()));
        clearArea();
    }
};

TEST_P(Exchange, FollowsTheHandshake) {
    const ExchangeCase& c = std::get<1>(GetParam());
    for (const Answer& a : c.answers) device.answer(a);
    const std::int32_t result = send(kScriptTimeout);
    EXPECT_EQ(result, c.result) << (resultName(result) ? resultName(result) : "a length");
    EXPECT_EQ(recording::hostWrites(), c.writes);
    EXPECT_EQ(Bytes(reply, reply + c.reply.size()), c.reply);
    EXPECT_TRUE(untouchedFrom(c.reply.size())) << "reply written past the payload";
}

Answer now(const Bytes& b) { return Answer{{10, b}}; }

const Bytes kPayload{0x59, 0x00, 0x01};
const Bytes k510 = letters(510);
const Bytes kOverlong = cat({0x02}, letters(600));

INSTANTIATE_TEST_SUITE_P(
    Scripts, Exchange,
    ::testing::Combine(
        ::testing::Values(kOverlappedPort, kPlainPort),
        ::testing::Values(
            ExchangeCase{"AckAndReply", {now(cat(kAck, framed(kPayload)))}, 3, {kFrame, kAck}, kPayload},
            ExchangeCase{"AckAndReplyInPieces",
                         {Answer{{10, kAck}, {kApart, {0x02, 0x59}}, {kApart, {0x00, 0x01, 0x03}}, {kApart, {0x5B}}}},
                         3,
                         {kFrame, kAck},
                         kPayload},
            ExchangeCase{"NakFourTimesThenAck",
                         {now(kNak), now(kNak), now(kNak), now(kNak), now(cat(kAck, framed(kPayload)))},
                         3,
                         repeat(kFrame, 5) + std::vector<Bytes>{kAck},
                         kPayload},
            ExchangeCase{"NakFiveTimes",
                         {now(kNak), now(kNak), now(kNak), now(kNak), now(kNak)},
                         LINK_ERR_RETRY,
                         repeat(kFrame, 5),
                         {}},
            ExchangeCase{"Dle", {now({0x10})}, LINK_ERR_DLE, {kFrame}, {}},
            ExchangeCase{"OtherByteBeforeAckIsDropped",
                         {now(cat({0x30}, cat(kAck, framed(kPayload))))},
                         3,
                         {kFrame, kAck},
                         kPayload},
            ExchangeCase{"FourBadRepliesThenGood",
                         {now(cat(kAck, badFrame(kPayload))), now(badFrame(kPayload)), now(badFrame(kPayload)),
                          now(badFrame(kPayload)), now(framed(kPayload))},
                         3,
                         std::vector<Bytes>{kFrame} + repeat(kNak, 4) + std::vector<Bytes>{kAck},
                         kPayload},
            ExchangeCase{"FiveBadReplies",
                         {now(cat(kAck, badFrame(kPayload))), now(badFrame(kPayload)), now(badFrame(kPayload)),
                          now(badFrame(kPayload)), now(badFrame(kPayload))},
                         LINK_ERR_RETRY,
                         std::vector<Bytes>{kFrame} + repeat(kNak, 5),
                         {}},
            // A read ending one byte behind a payload 03 fails the check; the
            // NAK brings the frame again.
            ExchangeCase{"PayloadEtxEndingAReadIsAskedForAgain",
                         {now({0x06, 0x02, 0x41, 0x03, 0x44}), now(framed({0x41, 0x03, 0x44}))},
                         3,
                         {kFrame, kNak, kAck},
                         {0x41, 0x03, 0x44}},
            ExchangeCase{"AckThenSilence", {now(kAck)}, LINK_ERR_TIMEOUT, {kFrame}, {}},
            ExchangeCase{"EmptyPayload", {now({0x06, 0x02, 0x03, 0x03})}, LINK_DONE, {kFrame}, {}},
            ExchangeCase{"Exactly510PayloadBytes", {now(cat(kAck, framed(k510)))}, 510, {kFrame, kAck}, k510},
            ExchangeCase{"FiveOverlongReplies",
                         {now(cat(kAck, kOverlong)), now(kOverlong), now(kOverlong), now(kOverlong), now(kOverlong)},
                         LINK_ERR_RETRY,
                         std::vector<Bytes>{kFrame} + repeat(kNak, 5),
                         {}},
            ExchangeCase{"OverlongThenGood",
                         {now(cat(kAck, kOverlong)), now(framed(kPayload))},
                         3,
                         {kFrame, kNak, kAck},
                         kPayload})),
    [](const auto& info) { return modeName(std::get<0>(info.param)) + std::get<1>(info.param).name; });

class ExchangeRules : public ExchangeBase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        openFresh(GetParam());
        clearArea();
    }
    static std::size_t writeCalls() { return recording::callsNamed("WriteFile").size(); }
};

TEST_P(ExchangeRules, NegativeTimeoutSendsTheFrameAndEndsAtOnce) {
    device.answer(cat(kAck, framed(kPayload)), 0);
    EXPECT_EQ(send(-1), LINK_ERR_TIMEOUT);
    EXPECT_EQ(recording::hostWrites(), std::vector<Bytes>{kFrame});
    const auto& all = recording::calls();
    const auto write = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.op == "WriteFile"; });
    ASSERT_NE(write, all.end());
    EXPECT_TRUE(std::none_of(write, all.end(), [](const auto& c) { return c.op == "ReadFile"; }));
}

TEST_P(ExchangeRules, NoOpenPortFailsBeforeAnythingIsWritten) {
    ASSERT_EQ(CloseCom(GetParam()), 0);
    recording::clearCalls();
    EXPECT_EQ(send(), LINK_ERR_PORT);
    EXPECT_EQ(writeCalls(), 0u);
    EXPECT_TRUE(recording::hostWrites().empty());
}

TEST_P(ExchangeRules, UnreadablePortStateFailsBeforeAnythingIsWritten) {
    recording::failClearCommError(true);
    EXPECT_EQ(send(), LINK_ERR_PORT);
    EXPECT_EQ(writeCalls(), 0u);
}

TEST_P(ExchangeRules, FailedFrameWriteIsAPortError) {
    recording::failNextWrite();
    EXPECT_EQ(send(), LINK_ERR_PORT);
    EXPECT_EQ(writeCalls(), 1u);
}

TEST_P(ExchangeRules, StaleInputIsDroppedAndNeverTakenForTheAnswer) {
    // A whole stale exchange waiting: ACK, a good reply, more ACKs.
    recording::deviceSends(cat(cat(kAck, framed({0x41, 0x42})), Bytes(1000 - 6, 0x06)));
    device.answer(Bytes{0x10});
    EXPECT_EQ(send(), LINK_ERR_DLE);
    EXPECT_TRUE(untouchedFrom(0));
}

// The wait for the answer byte counts from the start of the exchange, so
// slow NAKs run the time out before five sendings.
TEST_P(ExchangeRules, ResendingDoesNotRestartTheClock) {
    for (int i = 0; i < 5; ++i) device.answer(kNak, 150);
    EXPECT_EQ(send(400), LINK_ERR_TIMEOUT);
    EXPECT_GE(recording::hostWrites().size(), 2u);
    EXPECT_LT(recording::hostWrites().size(), 5u);
}

// A silent device: the answer wait blocks in the operating system for what
// is left of the timeout, a read at a time, and gives up once it has passed.
TEST_P(ExchangeRules, SilentDeviceIsWaitedForWithoutPolling) {
    const std::uint32_t start = recording::now();
    EXPECT_EQ(send(3000), LINK_ERR_TIMEOUT);
    EXPECT_GT(recording::now() - start, 3000u);
    if (GetParam() == kOverlappedPort) {
        const auto waits = recording::callsNamed("WaitForSingleObject");
        ASSERT_GE(waits.size(), 3u);  // each pending read ends with the port's 1000 ms read time-out
        EXPECT_LE(waits.size(), 4u);
        EXPECT_LE(recording::callsNamed("GetTickCount").size(), 8u);
    }
}

// Each reception has the whole timeout from its own start.
TEST_P(ExchangeRules, ReceptionCountsFromItsOwnStart) {
    device.answer(Answer{{150, kAck}, {350, framed(kPayload)}});
    const std::uint32_t start = recording::now();
    EXPECT_EQ(send(400), 3);
    EXPECT_GT(recording::now() - start, 400u);
}

TEST_P(ExchangeRules, FailedAckIsAPortErrorWithTheReplyHandedOver) {
    recording::setDevice([](const std::uint8_t*, std::size_t) {
        recording::deviceSendsAt(recording::now() + 10, cat(kAck, framed(kPayload)));
        recording::failNextWrite();
    });
    EXPECT_EQ(send(), LINK_ERR_PORT);
    EXPECT_EQ(Bytes(reply, reply + 3), kPayload);
    EXPECT_EQ(writeCalls(), 2u);
}

TEST_P(ExchangeRules, FailedNakIsAPortError) {
    recording::setDevice([](const std::uint8_t*, std::size_t) {
        recording::deviceSendsAt(recording::now() + 10, cat(kAck, badFrame(kPayload)));
        recording::failNextWrite();
    });
    EXPECT_EQ(send(), LINK_ERR_PORT);
    EXPECT_EQ(writeCalls(), 2u);
    EXPECT_TRUE(untouchedFrom(0));
}

TEST_P(ExchangeRules, PayloadIsCutToTheReplyCapacity) {
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_EQ(exchange(globalPort(), kFrame.data(), kFrame.size(), 1000, reply, 2, ReplyUse::Payload), 2);
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x59, 0x00}));
    EXPECT_TRUE(untouchedFrom(2));
    EXPECT_EQ(recording::hostWrites(), (std::vector<Bytes>{kFrame, kAck}));
}

TEST_P(ExchangeRules, NegativeFrameLengthIsRefusedWithNothingSent) {
    recording::clearCalls();
    EXPECT_EQ(SendCommand(kFrame.data(), -1, 1000, reply), CMD_ERR_LENGTH);
    EXPECT_TRUE(recording::calls().empty());
}

TEST_P(ExchangeRules, NullReplyAreaTakesNothingAndKeepsTheResult) {
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_EQ(SendCommand(kFrame.data(), 4, 1000, nullptr), 3);
    EXPECT_EQ(recording::hostWrites(), (std::vector<Bytes>{kFrame, kAck}));
}

// More stale input than one read takes, control bytes among it: all of it
// is dropped before the frame goes out.
TEST_P(ExchangeRules, StaleInputBeyondOneReadIsDroppedWhole) {
    Bytes flood;
    for (std::size_t i = 0; flood.size() < 4000; ++i) flood.push_back(Bytes{0x06, 0x10, 0x15, 0x02, 0x41}[i % 5]);
    recording::deviceSends(flood);
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_EQ(send(), 3);
    EXPECT_EQ(Bytes(reply, reply + 3), kPayload);
    EXPECT_EQ(recording::deviceBytesPending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExchangeRules, ::testing::Values(kOverlappedPort, kPlainPort), modeOf);

// The serial calls of an overlapped command exchange whose answer is on the
// line by the time the frame is written: one look at the port before the
// frame, and the answer byte with the whole reply frame in one read, handed
// out to the answer wait, the STX hunt and the gathering.
TEST_F(ExchangeBase, OverlappedExchangeReadsAnAnswerAlreadyWaitingInOneRead) {
    openFresh(kOverlappedPort);
    device.answer(cat(kAck, framed({0x53, 0x00})), 0);
    std::int32_t status = -1;
    EXPECT_EQ(CardFrontSide(&status, 1000), 0);
    EXPECT_EQ(status, 0);
    Strings serial;
    for (const std::string& op : recording::callSequence())
        if (op != "GetTickCount") serial.push_back(op);
    EXPECT_EQ(serial, (Strings{"ClearCommError", "WriteFile", "ClearCommError", "ReadFile", "ClearCommError",
                               "ClearCommError", "WriteFile"}));
    EXPECT_EQ(recording::callsNamed("ReadFile")[0].args[1], 6u);
    EXPECT_EQ(recording::hostWrites(), (std::vector<Bytes>{kFrame, kAck}));
}

// After an exchange that ended without its reply, the next one drops input
// until the line has been quiet for the recovery interval, then sends.
class Recovery : public ExchangeBase, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        openFresh(GetParam());
        clearArea();
    }
    // Ticks from the start of an exchange to its frame's writing: at once is
    // behind the stale-input read (which waits 200 ms in plain mode).
    std::uint32_t atOnce() const { return GetParam() == kPlainPort ? 210u : 10u; }
    std::uint32_t frameDelayOfASuccess() {
        const std::uint32_t start = recording::now();
        EXPECT_EQ(send(), 3);
        return frameWriteTicks().back() - start;
    }
    // Ticks of the host's frame writes.
    static std::vector<std::uint32_t> frameWriteTicks() {
        std::vector<std::uint32_t> ticks;
        for (const auto& c : recording::callsNamed("WriteFile"))
            if (c.args[1] == kFrame.size()) ticks.push_back(c.tick);
        return ticks;
    }
};

TEST_P(Recovery, ALateAnswerIsDroppedAndTheNextFrameWaitsForQuiet) {
    const std::uint32_t start = recording::now();
    // The answer to the first frame comes 500 ms after it, 100 ms after the
    // caller gave up; the second frame is answered 200 ms after it.
    device.answer(Answer{{500, cat(kAck, framed({0x59, 0x00, 0x41}))}});
    device.answer(Answer{{200, cat(kAck, framed(kPayload))}});
    EXPECT_EQ(send(400), LINK_ERR_TIMEOUT);
    EXPECT_EQ(send(1500), 3);
    EXPECT_EQ(Bytes(reply, reply + 3), kPayload);
    const auto ticks = frameWriteTicks();
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[1] - start, 500u + kRecoveryQuietMs);

    // Answered in full: the call after it sends at once, and so does the
    // first call on a port opened anew after a failure.
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_LE(frameDelayOfASuccess(), atOnce());
    EXPECT_EQ(send(100), LINK_ERR_TIMEOUT);  // nothing scripted: no answer
    ASSERT_EQ(CloseCom(GetParam()), 0);
    ASSERT_EQ(OpenCom(GetParam(), 8, 0, 2, 9600), 0);
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_LE(frameDelayOfASuccess(), atOnce());
}

// A line that keeps talking: the recovery never ends, the call fails within
// its timeout with nothing sent; once the line falls quiet a call succeeds.
TEST_P(Recovery, EndsWithinTheCallsTimeout) {
    EXPECT_EQ(send(100), LINK_ERR_TIMEOUT);
    for (std::uint32_t at = 50; at < 2000; at += 100) recording::deviceSendsAt(recording::now() + at, {0x41});
    const std::uint32_t start = recording::now();
    EXPECT_EQ(send(600), LINK_ERR_TIMEOUT);
    EXPECT_LE(recording::now() - start, 600u + 200u + 2u);  // a plain read may be under way
    EXPECT_EQ(frameWriteTicks().size(), 1u);
    recording::advance(2000);
    device.answer(cat(kAck, framed(kPayload)));
    EXPECT_EQ(send(1500), 3);
}

// The wait for quiet after an unanswered call is its own length in both
// modes, plain mode's 200 ms read time-out notwithstanding; then the frame
// goes out at once (behind the stale-input read).
TEST_P(Recovery, KeepsToItsQuietInBothModes) {
    const std::uint32_t quiet = kRecoveryQuietMs + settleTimeMs(9600);
    EXPECT_EQ(send(600), LINK_ERR_TIMEOUT);
    for (int call = 0; call < 3; ++call) {
        device.answer(cat(kAck, framed(kPayload)));
        const std::uint32_t start = recording::now();
        EXPECT_EQ(send(1000), 3);
        const std::uint32_t frameAt = frameWriteTicks().back() - start;
        if (call == 0) {
            EXPECT_GE(frameAt, quiet);
            EXPECT_LE(frameAt, quiet + atOnce());
        } else {
            EXPECT_LE(frameAt, atOnce());
        }
    }
}

// A call whose wait for quiet leaves it too little time for an exchange
// sends nothing; the quiet it waited serves the next call, which sends at
// once.
TEST_P(Recovery, ACallLeftWithoutTimeSendsNothingAndItsQuietCounts) {
    EXPECT_EQ(send(600), LINK_ERR_TIMEOUT);
    const std::uint32_t quiet = kRecoveryQuietMs + settleTimeMs(9600);
    EXPECT_EQ(send(static_cast<int>(quiet) + 5), LINK_ERR_TIMEOUT);
    EXPECT_EQ(frameWriteTicks().size(), 1u);
    device.answer(cat(kAck, framed(kPayload)));
    const std::uint32_t start = recording::now();
    EXPECT_EQ(send(GetParam() == kPlainPort ? 500 : 100), 3);
    EXPECT_LE(frameWriteTicks().back() - start, atOnce());
}

INSTANTIATE_TEST_SUITE_P(Modes, Recovery, ::testing::Values(kOverlappedPort, kPlainPort), modeOf);

}  // namespace
}  // namespace quarn::testing
