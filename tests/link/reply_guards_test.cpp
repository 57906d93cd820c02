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
    const Case cases[] = {{"CardFrontSide", {0x53, 0x05, 0x41}}, {"RequestStatus", {0x59, 0x00, 0x41}},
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

}  // namespace
}  // namespace quarn::testing
