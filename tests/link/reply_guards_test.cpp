// The guards of the exchange against a device that says more than its one
// reply: the settle only where later bytes could change what the caller
// gets, repeated replies, stray bytes behind a reply, a stale frame before
// the answer, and slow replies with a false frame end at a read's end.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "link/frame.h"
#include "link/line_quiet.h"
#include "link/result_codes.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

const Bytes kFrame{0x02, 0x53, 0x03, 0x50};
const Bytes kAck{0x06};
// SendCommand's reply in the first call, and a different one in the next.
const Bytes kPayload{0x53, 0x00, 0x01, 0x02, 0x03};
const Bytes kNextPayload{0x53, 0x00, 0x41, 0x42};

class Guards : public RecordingLineTest {
protected:
    std::int32_t sendCommand(int timeout = 2000) { return SendCommand(kFrame.data(), 4, timeout, reply); }
    Bytes replied(std::int32_t count) const { return Bytes(reply, reply + (count > 0 ? count : 0)); }
    // The call after a troubled one: its own reply, its frame sent once.
    void nextCallGetsItsOwnReply() {
        const std::size_t framesBefore = framesSent().size();
        device.reply(kNextPayload);
        const std::int32_t r = sendCommand();
        EXPECT_EQ(replied(r), kNextPayload) << "result 0x" << std::hex << r;
        EXPECT_EQ(framesSent().size(), framesBefore + 1) << "a frame sent more than once";
    }
    std::uint8_t reply[kAreaSize];
};

// The settle in overlapped mode, by what the caller reads of the reply.
class Settle : public Guards {
protected:
    void SetUp() override { openFresh(kOverlappedPort); }
    // Ticks from the reply, 10 ms behind the frame, to the host's ACK: the
    // last two writes.
    static std::uint32_t ackDelay() {
        const auto writes = recording::callsNamed("WriteFile");
        return writes.back().tick - writes[writes.size() - 2].tick - 10;
    }
};

TEST_F(Settle, ACommandsTwoByteReplyIsTakenAtOnceAndAQueryReplySettles) {
    int status = -1;
    device.answer(Answer{{10, cat(kAck, framed({0x53, 0x00}))}});
    ASSERT_EQ(CardFrontSide(&status, 1000), 0);
    EXPECT_LT(ackDelay(), settleTimeMs(9600)) << "the two-byte reply waited for the settle";

    unsigned char data[508];
    device.answer(Answer{{10, cat(kAck, framed({0x59, 0x00, 0x01, 0x02, 0x03}))}});
    ASSERT_EQ(RequestStatus(data, &status, 1000), 3);
    EXPECT_GE(ackDelay(), settleTimeMs(9600));

    device.answer(Answer{{10, cat(kAck, framed(kPayload))}});
    ASSERT_EQ(sendCommand(), 5);
    EXPECT_GE(ackDelay(), settleTimeMs(9600));
}

// A reply cut where its payload holds 03 and the running check, the rest
// 16 ms later (a USB adapter's chunks): the command's reply with data, a
// query's and SendCommand's wait for the rest and take it whole. The rest
// holds NAK and DLE bytes: had it been left on the line, the next call's
// answer wait would have read them.
TEST_F(Settle, ARepliesWithDataCutBehindAFalseEndAreTakenWhole) {
    struct Case {
        const char* call;
        Bytes head;  // echo, status and data up to the false end's 03
    };
    const Case cases[] = {{"CardFrontSide", {0x53, 0x05, 0x41}},
                          {"RequestStatus", {0x59, 0x00, 0x41}},
                          {"SendCommand", {0x53, 0x00, 0x41}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        Bytes payload = cat({c.head, {0x03, 0x00}, {0x15, 0x10, 0x42}});
        payload[c.head.size() + 1] = xorCheck(payload.data(), static_cast<std::int32_t>(c.head.size() + 1));
        const Bytes frame = framed(payload);
        const std::size_t cut = c.head.size() + 3;  // STX, head, 03 and the check byte
        const auto cutAt = frame.begin() + static_cast<long>(cut);
        device.answer(Answer{{10, cat(kAck, Bytes(frame.begin(), cutAt))}, {16, Bytes(cutAt, frame.end())}});
        int status = -1;
        unsigned char data[508];
        const std::string call = c.call;
        if (call == "CardFrontSide") {
            EXPECT_EQ(CardFrontSide(&status, 1000), 0);
            EXPECT_EQ(status, 5);
        } else if (call == "RequestStatus") {
            ASSERT_EQ(RequestStatus(data, &status, 1000), static_cast<int>(payload.size() - 2));
            EXPECT_EQ(Bytes(data, data + payload.size() - 2), Bytes(payload.begin() + 2, payload.end()));
        } else {
            ASSERT_EQ(sendCommand(), static_cast<int>(payload.size()));
            EXPECT_EQ(replied(static_cast<std::int32_t>(payload.size())), payload);
        }
        nextCallGetsItsOwnReply();
        device.silent();
    }
}

// What comes behind the reply, in both modes.
struct TrailCase {
    const char* name;
    Answer answer;  // the device's answer to the frame
};
void PrintTo(const TrailCase& c, std::ostream* os) { *os << c.name; }

Answer copies(int n, std::uint32_t apart) {
    Answer a{{10, cat(kAck, framed(kPayload))}};
    for (int i = 1; i < n; ++i) a.push_back({apart, framed(kPayload)});
    return a;
}

std::vector<TrailCase> trailCases() {
    std::vector<TrailCase> cases = {
        {"TwoCopiesAtOnce", copies(2, 0)},       {"ThreeCopiesAtOnce", copies(3, 0)},
        {"ThreeCopies15MsApart", copies(3, 15)}, {"FiveCopies5MsApart", copies(5, 5)},
        {"ThreeCopies50MsApart", copies(3, 50)}, {"FiveCopies30MsApart", copies(5, 30)},
    };
    const std::pair<const char*, Bytes> strays[] = {{"Ack", {0x06}}, {"CrLf", {0x0D, 0x0A}}, {"Nul", {0x00}},
                                                    {"Stx", {0x02}}, {"Etx", {0x03}},        {"Dle", {0x10}},
                                                    {"Xon", {0x11}}, {"Nak", {0x15}}};
    for (const auto& [name, bytes] : strays)
        for (const std::uint32_t after : {0u, 19u})
            cases.push_back({nullptr, Answer{{10, cat(kAck, framed(kPayload))}, {after, bytes}}});
    static std::vector<std::string> names;
    std::size_t i = cases.size() - std::size(strays) * 2;
    for (const auto& [name, bytes] : strays)
        for (const char* when : {"AtOnce", "19MsLater"}) names.push_back(std::string(name) + "Behind" + when);
    for (std::size_t k = 0; k < names.size(); ++k) cases[i + k].name = names[k].c_str();
    return cases;
}

class Trail : public Guards, public ::testing::WithParamInterface<std::tuple<int, TrailCase>> {
protected:
    void SetUp() override { openFresh(std::get<0>(GetParam())); }
};

TEST_P(Trail, TheFirstReplyIsTakenAndWhatFollowsItIsDropped) {
    device.answer(std::get<1>(GetParam()).answer);
    const std::int32_t r = sendCommand();
    EXPECT_EQ(replied(r), kPayload) << "result 0x" << std::hex << r;
    EXPECT_EQ(framesSent().size(), 1u);
    nextCallGetsItsOwnReply();
}

INSTANTIATE_TEST_SUITE_P(Replies, Trail,
                         ::testing::Combine(::testing::Values(kOverlappedPort, kPlainPort),
                                            ::testing::ValuesIn(trailCases())),
                         [](const auto& info) {
                             return modeName(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

class BothModes : public Guards, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { openFresh(GetParam()); }
};

// A reply that missed its call comes again just before the next call's
// answer: its bytes (a status of DLE or NAK among them) are not the answer.
TEST_P(BothModes, AStaleFrameBeforeTheAnswerIsSkippedWhole) {
    for (const std::uint8_t status : {std::uint8_t{0x10}, std::uint8_t{0x15}, std::uint8_t{0x06}}) {
        SCOPED_TRACE("status " + std::to_string(status));
        device.answer(Answer{{5, framed({0x53, status, 0x15})}, {5, cat(kAck, framed(kNextPayload))}});
        const std::int32_t r = sendCommand();
        EXPECT_EQ(replied(r), kNextPayload) << "result 0x" << std::hex << r;
        recording::advance(1000);
    }
    EXPECT_EQ(framesSent().size(), 3u);
}

// Noise a few ms in front of the device's answer: an STX there starts a
// stale frame only if the run ends well, so the answer inside it stands,
// with its reply right behind it or after a pause.
TEST_P(BothModes, NoiseBeforeTheAnswerLeavesTheAnswerAndItsReply) {
    const std::pair<const char*, Bytes> noises[] = {{"lone STX", {0x02}},
                                                    {"FF STX", {0xFF, 0x02}},
                                                    {"STX 41", {0x02, 0x41}},
                                                    {"stale frame, wrong check", {0x02, 0x53, 0x00, 0x03, 0x51}}};
    for (const auto& [name, noise] : noises) {
        for (const std::uint32_t replyAfter : {0u, 30u}) {
            SCOPED_TRACE(std::string(name) + ", reply " + std::to_string(replyAfter) + " ms behind the ACK");
            const std::size_t framesBefore = framesSent().size();
            device.answer(Answer{{5, noise}, {3, kAck}, {replyAfter, framed(kNextPayload)}});
            std::int32_t r = sendCommand();
            EXPECT_EQ(replied(r), kNextPayload) << "result 0x" << std::hex << r;
            EXPECT_EQ(framesSent().size(), framesBefore + 1);
            // The answer wait's reads did not wait out plain mode's read
            // time-out: the reception's read still does before the ACK.
            const auto writes = recording::callsNamed("WriteFile");
            if (GetParam() == kPlainPort) {
                EXPECT_GE(writes.back().tick - writes[writes.size() - 2].tick, 200u);
            }
            recording::advance(1000);

            // A NAK behind the noise sends the frame once more; a DLE ends
            // the call.
            device.answer(Answer{{5, noise}, {3, {0x15}}});
            device.answer(Answer{{5, cat(kAck, framed(kPayload))}});
            r = sendCommand();
            EXPECT_EQ(replied(r), kPayload) << "result 0x" << std::hex << r;
            EXPECT_EQ(framesSent().size(), framesBefore + 3);
            recording::advance(1000);
            device.answer(Answer{{5, noise}, {3, {0x10}}});
            EXPECT_EQ(sendCommand(), LINK_ERR_DLE);
            EXPECT_EQ(framesSent().size(), framesBefore + 4);
            recording::advance(1000);
        }
    }
}

// The tail of a command's reply taken at once behind a false end reaches
// the next call's answer wait: a NAK or DLE in it is no answer, since more
// of the tail follows it at once.
TEST_P(BothModes, ATailWithANakOrDleIsNotTheNextAnswer) {
    for (const std::uint8_t inTail : {std::uint8_t{0x15}, std::uint8_t{0x10}}) {
        SCOPED_TRACE("tail byte " + std::to_string(inTail));
        const Bytes whole = framed({0x53, 0x00, 0x03, 0x50, inTail, 0x42});
        const auto cut = whole.begin() + 5;  // STX 53 00 03 50: a good end of echo and status
        const std::size_t framesBefore = framesSent().size();
        int status = -1;
        device.answer(Answer{{10, cat(kAck, Bytes(whole.begin(), cut))}});
        device.answer(Answer{{10, Bytes(cut, whole.end())}});  // behind the host's ACK
        EXPECT_EQ(CardFrontSide(&status, 1000), 0);
        device.answer(Answer{{40, cat(kAck, framed({0x53, 0x07}))}});
        EXPECT_EQ(CardFrontSide(&status, 1000), 0);
        EXPECT_EQ(status, 7);
        EXPECT_EQ(framesSent().size(), framesBefore + 2) << "a frame sent twice";
        recording::advance(1000);
    }
}

// One byte every 16 or 19 ms, with 03 and its running check at each data
// position in turn: wherever a read ends, the reply is taken whole, with
// no NAK.
TEST_P(BothModes, SlowRepliesWithAFalseEndAreTakenWhole) {
    for (const std::uint32_t apart : {16u, 19u}) {
        for (std::size_t at = 2; at < 22; ++at) {
            SCOPED_TRACE("a byte every " + std::to_string(apart) + " ms, 03 at " + std::to_string(at));
            Bytes payload = cat({0x53, 0x00}, letters(20));
            payload[at] = 0x03;
            Answer answer{{10, kAck}};
            for (const std::uint8_t b : framed(payload)) answer.push_back({apart, {b}});
            device.answer(answer);
            const std::int32_t r = sendCommand(5000);
            EXPECT_EQ(replied(r), payload) << "result 0x" << std::hex << r;
            recording::advance(1000);
        }
    }
    EXPECT_EQ(recording::hostWrites().size(), 2u * 2 * 20) << "a NAK or a frame sent again";
}

INSTANTIATE_TEST_SUITE_P(Modes, BothModes, ::testing::Values(kOverlappedPort, kPlainPort), modeOf);

// A line that sends every byte the host writes back to it, `echoMs` later,
// in front of the device's answer. The device gives each frame its own
// reply (the code, status 00 and a count of the frames it got) and counts
// the frames; while `badReplies` lasts, it spoils its replies' check.
class EchoingLine {
public:
    explicit EchoingLine(std::uint32_t echoMs) : echoMs_(echoMs) {
        recording::setDevice(
            [this](const std::uint8_t* data, std::size_t length) { hear(Bytes(data, data + length)); });
    }
    Bytes replyTo(std::uint8_t code) const { return {code, 0x00, static_cast<std::uint8_t>(frames.size())}; }

    std::vector<Bytes> frames;
    int badReplies = 0;

private:
    void hear(const Bytes& written) {
        const std::uint32_t echoAt = recording::now() + echoMs_;
        recording::deviceSendsAt(echoAt, written);
        if (written.size() >= 4 && written[0] == 0x02) {
            frames.push_back(written);
            code_ = written[1];
            recording::deviceSendsAt(echoAt + 2, cat(kAck, replyFrame()));
        } else if (written == Bytes{0x15} && badReplies > 0) {
            recording::deviceSendsAt(echoAt + 2, replyFrame());
        }
    }
    Bytes replyFrame() {
        Bytes frame = framed(replyTo(code_));
        if (badReplies > 0) {
            --badReplies;
            frame.back() ^= 0xFF;
        }
        return frame;
    }

    std::uint32_t echoMs_;
    std::uint8_t code_ = 0;
};

class Echo : public Guards, public ::testing::WithParamInterface<std::tuple<int, std::uint32_t>> {
protected:
    void SetUp() override { openFresh(std::get<0>(GetParam())); }
};

// Queries, commands and SendCommand in turn, each at once behind the last:
// every call gets the device's reply to its own frame, never the host's own
// bytes, and each frame reaches the device once.
TEST_P(Echo, EachCallGetsItsOwnReplyAndEachFrameGoesOutOnce) {
    EchoingLine line(std::get<1>(GetParam()));
    const Bytes frame5A{0x02, 0x5A, 0x37, 0x03, 0x6E};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        unsigned char data[508];
        int status = -1;
        ASSERT_EQ(RequestStatus(data, &status, 1000), 1);
        EXPECT_EQ(data[0], line.frames.size());
        ASSERT_EQ(ErasePrintDischarge310(1, 0, 1, &status, 1000), 0);
        EXPECT_EQ(status, 0) << "the host's own flag byte taken for the status";
        std::int32_t r = SendCommand(frame5A.data(), 5, 1000, reply);
        EXPECT_EQ(replied(r), line.replyTo(0x5A)) << "result 0x" << std::hex << r;
        r = sendCommand(1000);
        EXPECT_EQ(replied(r), line.replyTo(0x53)) << "result 0x" << std::hex << r;
    }
    EXPECT_EQ(line.frames.size(), 12u);
    EXPECT_EQ(framesSent().size(), 12u) << "a frame sent twice";
}

// Five bad replies end a call with LINK_ERR_RETRY; the copy of the host's
// last NAK, still on its way, does not send the next call's frame twice.
TEST_P(Echo, TheCopyOfTheLastNakSendsNothingAgain) {
    EchoingLine line(std::get<1>(GetParam()));
    line.badReplies = 5;
    EXPECT_EQ(sendCommand(1000), LINK_ERR_RETRY);
    const std::int32_t r = sendCommand(1000);
    EXPECT_EQ(replied(r), line.replyTo(0x53)) << "result 0x" << std::hex << r;
    EXPECT_EQ(line.frames.size(), 2u) << "a frame sent twice";
}

// The line starts to echo while the port is open: the copy of the host's
// last ACK can come before the library knows. No call returns the host's
// bytes (the first may fail), and from then on each gets its own reply.
TEST_P(Echo, ALineThatStartsToEchoNeverGivesTheHostsBytes) {
    device.echo();
    ASSERT_EQ(sendCommand(1000), 2);
    EchoingLine line(std::get<1>(GetParam()));
    const std::int32_t first = sendCommand(1000);
    if (first != LINK_ERR_TIMEOUT) {
        EXPECT_EQ(replied(first), line.replyTo(0x53)) << "result 0x" << std::hex << first;
    }
    for (int call = 0; call < 3; ++call) {
        const std::int32_t r = sendCommand(1000);
        EXPECT_EQ(replied(r), line.replyTo(0x53)) << "result 0x" << std::hex << r;
    }
    EXPECT_EQ(line.frames.size(), 4u) << "a frame sent twice";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Echo, ::testing::Combine(::testing::Values(kOverlappedPort, kPlainPort), ::testing::Values(0u, 1u, 3u)),
    [](const auto& info) {
        return modeName(std::get<0>(info.param)) + "EchoAfter" + std::to_string(std::get<1>(info.param)) + "Ms";
    });

}  // namespace
}  // namespace quarn::testing
