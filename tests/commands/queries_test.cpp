// Data queries: the data bytes behind echo and status reach the caller with
// their count, nothing is written on failure, and Read's timeout floor.
#include <functional>

#include "recording_line.h"

namespace quarn::testing {
namespace {

// Marks the bytes a call has not written, so that a copy running past the returned count shows up.
constexpr std::uint8_t kFill = 0xEE;

// One device reply and what the caller must see of it. The payload starts with the command echo
// and the status byte; only what follows them counts as data, so 59 00 01 02 03 gives result 3.
struct QueryCase {
    const char* call;
    std::function<int(unsigned char* data, int* status)> run;
    Bytes payload;  // empty: the device answers DLE
    int result;
    int status;
    Bytes data;  // the start of replyData after the call; the rest keeps kFill
};

class QueryReplies : public OnTheLine, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryReplies, CopyOnlyTheDataAndReturnItsCount) {
    const QueryCase& c = GetParam();
    if (c.payload.empty())
        device.answerOnly(0x10);
    else
        device.reply(c.payload);
    unsigned char replyData[600];
    std::fill(std::begin(replyData), std::end(replyData), kFill);
    // Cases that fail expect this start value back, which proves that the status was not written,
    // not even with 0.
    int status = kUntouched;
    EXPECT_EQ(c.run(replyData, &status), c.result);
    EXPECT_EQ(status, c.status);
    // Compares the whole array, not just the data: with three data bytes, the other 597 must still
    // hold kFill.
    const Bytes expected = c.data + Bytes(sizeof replyData - c.data.size(), kFill);
    EXPECT_EQ(Bytes(std::begin(replyData), std::end(replyData)), expected);
}

int requestStatus(unsigned char* d, int* s) { return RequestStatus(d, s, 1000); }
int readRomStatusByRead(unsigned char* d, int* s) { return Read(0x158, d, s, 1000); }

// Values differ from their neighbours, so a shifted copy fails; they start again at 0 after 255.
Bytes counting(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryReplies,
    ::testing::Values(
        QueryCase{"three data bytes", requestStatus, hex("59 00 01 02 03"), 3, 0, hex("01 02 03")},
        QueryCase{"echo and status only", requestStatus, hex("59 00"), 0, 0, {}},
        QueryCase{"status FF and high data bytes", requestStatus, hex("59 FF 80 90"), 2, -1, hex("80 90")},
        QueryCase{"cut to the 8 byte area", requestStatus, hex("59 01") + counting(10), 6, 1, counting(6)},
        QueryCase{"echo alone", requestStatus, hex("59"), QUARN_CMD_ERR_REPLY, kUntouched, {}},
        QueryCase{"wrong echo", requestStatus, hex("58 00 01"), QUARN_CMD_ERR_REPLY, kUntouched, {}},
        QueryCase{"exchange code", requestStatus, {}, QUARN_LINK_ERR_DLE, kUntouched, {}},
        QueryCase{"echo with top bit", [](unsigned char* d, int* s) { return RequestTransportCount(d, s, 1000); },
                  hex("95 00 12 34"), 2, 0, hex("12 34")},
        QueryCase{"print count", [](unsigned char* d, int* s) { return RequestPrintCount(d, s, 1000); },
                  hex("96 00 00 07"), 2, 0, hex("00 07")},
        QueryCase{"ROM status", [](unsigned char* d, int* s) { return RequestROMStatus(d, s, 1000); },
                  hex("58 00 56 31"), 2, 0, hex("56 31")},
        QueryCase{"Read echo is the low byte", readRomStatusByRead, hex("58 00 AA"), 1, 0, hex("AA")},
        QueryCase{
            "Read refuses another echo", readRomStatusByRead, hex("59 00 AA"), QUARN_CMD_ERR_REPLY, kUntouched, {}},
        QueryCase{"Read longest data", [](unsigned char* d, int* s) { return Read(0x20, d, s, 1000); },
                  hex("20 00") + counting(508), 508, 0, counting(508)}),
    caseName<QueryCase>);

// The count is still 2 although there is nowhere to copy the bytes.
TEST_F(OnTheLine, NullOutputsAreLeftAlone) {
    device.reply(hex("59 00 01 02"));
    EXPECT_EQ(RequestStatus(nullptr, nullptr, kTimeout), 2);
    EXPECT_EQ(ReSet(nullptr, kTimeout), QUARN_CMD_ERR_REPLY);  // still judged: the echo is 59
}

// What timeout the exchange is given shows in when it gives up: the device
// answers after `answerAfter` virtual ms, and the call succeeds only when
// that is within its timeout.
struct FloorCase {
    const char* call;
    // A plain pointer with the exports' calling convention, so RequestStatus fits directly; Read
    // also takes a code and needs a wrapper.
    int(QUARN_CALL* run)(unsigned char* data, int* status, int timeout);
    int timeout;
    std::uint32_t answerAfter;
    int result;
};

class TimeoutGiven : public OnTheLine, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(TimeoutGiven, DecidesWhetherALateAnswerCounts) {
    device.delay(GetParam().answerAfter);
    unsigned char data[512];
    int status = kUntouched;
    EXPECT_EQ(GetParam().run(data, &status, GetParam().timeout), GetParam().result);
}

int QUARN_CALL readStatusByRead(unsigned char* d, int* s, int t) { return Read(0x59, d, s, t); }

// Each delay lies near the limit it tests. Read with 100 accepts an answer after 450 ms, so its
// timeout was raised; with 500 it gives up before 560, so nothing is added at the floor itself.
// RequestStatus with 100 times out at 450, which shows that the floor belongs to Read alone.
INSTANTIATE_TEST_SUITE_P(
    ReadRaisesToFiveHundred, TimeoutGiven,
    ::testing::Values(FloorCase{"Read 100 waits 500", readStatusByRead, 100, 450, 0},
                      FloorCase{"Read -1 waits 500", readStatusByRead, -1, 450, 0},
                      FloorCase{"Read 500 waits no longer", readStatusByRead, 500, 560, QUARN_LINK_ERR_TIMEOUT},
                      FloorCase{"Read 2000 waits 2000", readStatusByRead, 2000, 1900, 0},
                      FloorCase{"Read 2000 not longer", readStatusByRead, 2000, 2100, QUARN_LINK_ERR_TIMEOUT},
                      FloorCase{"RequestStatus 100 stays 100", &RequestStatus, 100, 450, QUARN_LINK_ERR_TIMEOUT},
                      FloorCase{"RequestStatus 100 in time", &RequestStatus, 100, 50, 0}),
    caseName<FloorCase>);

}  // namespace
}  // namespace quarn::testing
