// readPort, writePort and pause over the recording line, in both port modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnDll.h"
#include "port/byte_transfer.h"
#include "port/clock.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

using Strings = std::vector<std::string>;

std::uint64_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

class Transfer : public RecordingLineTest {
protected:
    static ComPort& port() { return globalPort(); }
    std::uint8_t buffer[512] = {};
};

TEST_F(Transfer, OverlappedReadTakesOnlyWhatIsAlreadyWaiting) {
    open(1);
    recording::deviceSends({0x41, 0x42, 0x43});
    EXPECT_EQ(readPort(port(), buffer, 512), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x41, 0x42, 0x43}));
    const auto reads = recording::callsNamed("ReadFile");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[1], 3u);  // asks for what is waiting, not for 512
    EXPECT_EQ(reads[0].args[2], address(&port().readRecord()));

    recording::clearCalls();
    recording::deviceSendsAt(recording::now() + 5, {0x44});  // not yet arrived
    EXPECT_EQ(readPort(port(), buffer, 512), 0u);
    EXPECT_TRUE(recording::callsNamed("ReadFile").empty());

    recording::advance(5);
    EXPECT_EQ(readPort(port(), buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 0x44);
}

// More waiting than asked for: one read takes all of it, and the next reads
// get the rest first, in order, before the port's newer input.
TEST_F(Transfer, OverlappedReadKeepsWhatItReadAheadForTheNextReads) {
    open(1);
    recording::deviceSends({0x06, 0x02, 0x53, 0x30});
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 500), 1u);
    EXPECT_EQ(buffer[0], 0x06);
    EXPECT_EQ(recording::callSequence(), (Strings{"ClearCommError", "ReadFile"}));
    EXPECT_EQ(recording::callsNamed("ReadFile")[0].args[1], 4u);
    EXPECT_EQ(recording::deviceBytesWaiting(), 0u);

    recording::clearCalls();
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 500), 1u);
    EXPECT_EQ(buffer[0], 0x02);
    EXPECT_TRUE(recording::calls().empty());  // handed out of what was read ahead

    recording::deviceSends({0x03, 0x60});
    EXPECT_EQ(readPort(port(), buffer, 512), 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x53, 0x30, 0x03, 0x60}));
    EXPECT_EQ(recording::callSequence(), (Strings{"ClearCommError", "ReadFile"}));

    // Input read ahead counts as waiting, and a new open forgets it.
    recording::deviceSends({0x41, 0x42});
    EXPECT_EQ(readPort(port(), buffer, 1), 1u);
    std::uint32_t waiting = 0;
    EXPECT_TRUE(probeInput(port(), waiting));
    EXPECT_EQ(waiting, 1u);
    CloseCom(1);
    open(1);
    EXPECT_TRUE(probeInput(port(), waiting));
    EXPECT_EQ(waiting, 0u);
}

TEST_F(Transfer, PlainReadAsksForTheWholeCountAndReturnsAfterTheReadTimeOut) {
    open(3);
    const std::uint32_t start = recording::now();
    recording::deviceSendsAt(start + 20, {0x41, 0x42, 0x43});
    EXPECT_EQ(readPort(port(), buffer, 512), 3u);
    EXPECT_EQ(recording::now() - start, 200u);
    const auto reads = recording::callsNamed("ReadFile");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, (std::vector<std::uint64_t>{handleNumber(recording::portHandle()), 512, 0}));

    // A full count returns as soon as it has come.
    recording::deviceSendsAt(recording::now() + 30, Bytes(5, 0x46));
    const std::uint32_t second = recording::now();
    EXPECT_EQ(readPort(port(), buffer, 5), 5u);
    EXPECT_EQ(recording::now() - second, 30u);
    EXPECT_EQ(readPort(port(), buffer, 0), 0u);
}

class EachMode : public Transfer, public ::testing::WithParamInterface<int> {};

TEST_P(EachMode, FailedReadYieldsNothingClearsTheErrorAndKeepsThePort) {
    open(GetParam());
    recording::deviceSends({0x41});
    recording::failNextRead();
    EXPECT_EQ(readPort(port(), buffer, 1), 0u);
    EXPECT_EQ(recording::callSequence(), (Strings{"ClearCommError", "ReadFile", "ClearCommError"}));
    EXPECT_EQ(readPort(port(), buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 0x41);
}

TEST_P(EachMode, FailedWriteYieldsZeroAndClearsTheError) {
    open(GetParam());
    recording::failNextWrite();
    EXPECT_EQ(writePort(port(), "ABCD", 4), 0u);
    EXPECT_EQ(recording::callSequence(), (Strings{"WriteFile", "ClearCommError"}));
    EXPECT_TRUE(recording::hostBytes().empty());
    EXPECT_EQ(writePort(port(), "ABCD", 4), 1u);
    EXPECT_EQ(recording::hostBytes(), (Bytes{'A', 'B', 'C', 'D'}));
}

INSTANTIATE_TEST_SUITE_P(Ports, EachMode, ::testing::Values(1, 3),
                         [](const auto& info) { return info.param == 1 ? "Overlapped" : "Plain"; });

TEST_F(Transfer, PendingOverlappedReadWaitsThroughIncompleteResults) {
    open(0);
    recording::deviceSends({1, 2, 3, 4});
    recording::pendNextRead(2);
    EXPECT_EQ(readPort(port(), buffer, 512), 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(recording::debugTexts(), (Strings{"\n\rIO Pending"}));
    const auto waits = recording::callsNamed("GetOverlappedResult");
    ASSERT_EQ(waits.size(), 3u);
    for (const auto& w : waits) {
        EXPECT_EQ(w.args[1], address(&port().readRecord()));
        EXPECT_EQ(w.args[2], 1u);  // wait true
    }
}

TEST_F(Transfer, PendingOverlappedReadThatFailsClearsTheErrorAndReturnsTheReportedCount) {
    open(0);
    recording::deviceSends({1, 2});
    recording::pendNextReadThenFail(os::ERROR_OPERATION_ABORTED);
    EXPECT_EQ(readPort(port(), buffer, 512), 0u);
    EXPECT_EQ(recording::callSequence(),
              (Strings{"ClearCommError", "ReadFile", "OutputDebugStringA", "GetOverlappedResult", "ClearCommError"}));
}

struct WriteCase {
    const char* name;
    bool pend;
    std::uint32_t count;
    int incompleteRounds;
    std::uint32_t partialPerRound;
    os::DWORD failError;
    Strings debugTexts;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class OverlappedWrite : public Transfer, public ::testing::WithParamInterface<WriteCase> {};

// Every overlapped write that was handed to the port returns 1; only the
// debug text tells how much of a pending one went out.
TEST_P(OverlappedWrite, ReturnsOneAndTellsThePendingTotal) {
    open(1);
    const WriteCase& c = GetParam();
    if (c.pend && c.failError != 0)
        recording::pendNextWriteThenFail(c.count, c.failError);
    else if (c.pend)
        recording::pendNextWrite(c.count, c.incompleteRounds, c.partialPerRound);

    EXPECT_EQ(writePort(port(), "ABCD", 4), 1u);
    EXPECT_EQ(recording::debugTexts(), c.debugTexts);
    const auto writes = recording::callsNamed("WriteFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args[2], address(&port().writeRecord()));
    EXPECT_EQ(recording::callsNamed("GetOverlappedResult").size(),
              c.pend ? static_cast<std::size_t>(c.incompleteRounds) + 1 : 0u);
    EXPECT_EQ(recording::callsNamed("ClearCommError").size(), c.failError != 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OverlappedWrite,
    ::testing::Values(WriteCase{"AtOnce", false, 0, 0, 0, 0, {}},
                      WriteCase{"PendingAll", true, 4, 0, 0, 0, {"\n4 bytes written"}},
                      WriteCase{"PendingShort", true, 3, 0, 0, 0, {"\nProbable Write Timeout: Total of 3 bytes sent"}},
                      WriteCase{"IncompleteRoundsAddUp", true, 2, 2, 1, 0, {"\n4 bytes written"}},
                      WriteCase{"WaitFails",
                                true,
                                2,
                                0,
                                0,
                                os::ERROR_OPERATION_ABORTED,
                                {"\nProbable Write Timeout: Total of 2 bytes sent"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transfer, PlainWriteHasNoRecordAndNoDebugText) {
    open(5);
    EXPECT_EQ(writePort(port(), "ABCD", 4), 1u);
    EXPECT_EQ(recording::callsNamed("WriteFile")[0].args,
              (std::vector<std::uint64_t>{handleNumber(recording::portHandle()), 4, 0}));
    EXPECT_TRUE(recording::debugTexts().empty());
    EXPECT_EQ(recording::hostWrites(), (std::vector<Bytes>{{'A', 'B', 'C', 'D'}}));
}

// The wait for input blocks in one pending read: it ends at the arrival of
// the byte, or cancels the read when the time runs out, and never leaves a
// transfer pending.
TEST_F(Transfer, OverlappedWaitBlocksUntilTheByteArrives) {
    open(1);
    const std::uint32_t start = recording::now();
    recording::deviceSendsAt(start + 120, {0x06, 0x02});
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 500), 1u);
    EXPECT_EQ(buffer[0], 0x06);
    EXPECT_EQ(recording::now() - start, 120u);
    EXPECT_EQ(recording::callSequence(),
              (Strings{"ClearCommError", "ReadFile", "WaitForSingleObject", "GetOverlappedResult"}));
    const auto wait = recording::callsNamed("WaitForSingleObject");
    EXPECT_EQ(wait[0].args, (std::vector<std::uint64_t>{address(port().readRecord().hEvent), 500}));
    EXPECT_EQ(recording::callsNamed("ReadFile")[0].args[1], 1u);

    // A byte already waiting is taken at once, with no wait.
    recording::clearCalls();
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 500), 1u);
    EXPECT_EQ(buffer[0], 0x02);
    EXPECT_EQ(recording::callSequence(), (Strings{"ClearCommError", "ReadFile"}));
}

TEST_F(Transfer, OverlappedWaitThatRunsOutCancelsTheReadAndLosesNothing) {
    open(1);
    const std::uint32_t start = recording::now();
    recording::deviceSendsAt(start + 400, {0x41});
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 300), 0u);
    EXPECT_EQ(recording::now() - start, 300u);
    EXPECT_EQ(recording::callSequence(),
              (Strings{"ClearCommError", "ReadFile", "WaitForSingleObject", "CancelIo", "GetOverlappedResult"}));
    EXPECT_TRUE(recording::debugTexts().empty());
    // The byte that comes later is there for the next read.
    recording::advance(100);
    EXPECT_EQ(readPort(port(), buffer, 512), 1u);
    EXPECT_EQ(buffer[0], 0x41);
}

// The port's read time-out (1000 ms) ends a pending read with nothing; the
// caller's longer wait goes on with a new read.
TEST_F(Transfer, OverlappedWaitLongerThanTheReadTimeOutEndsWithTheReadTimeOut) {
    open(1);
    const std::uint32_t start = recording::now();
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 3000), 0u);
    EXPECT_EQ(recording::now() - start, 1000u);
    EXPECT_EQ(recording::callSequence(),
              (Strings{"ClearCommError", "ReadFile", "WaitForSingleObject", "GetOverlappedResult"}));
}

TEST_F(Transfer, PlainWaitIsTheBlockingRead) {
    open(3);
    recording::deviceSendsAt(recording::now() + 20, {0x06});
    EXPECT_EQ(readPortUntilByte(port(), buffer, 1, 3000), 1u);
    EXPECT_EQ(recording::callSequence(), (Strings{"ClearCommError", "ReadFile"}));
}

// The pause sleeps for what is left of it rather than polling the ticks.
TEST_F(Transfer, PauseSleepsInsteadOfPolling) {
    freshLine(1000);
    pause(50);
    EXPECT_EQ(recording::callsNamed("GetTickCount").size(), 3u);
    const auto sleeps = recording::callsNamed("Sleep");
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].args, (std::vector<std::uint64_t>{49}));
}

struct PauseCase {
    std::uint32_t startTick;
    std::uint32_t step;
    std::uint32_t ms;
};

class PauseFor : public RecordingLineTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseFor, ReturnsOnceThatManyTicksHavePassed) {
    const PauseCase& c = GetParam();
    freshLine(c.startTick);
    recording::setTickStep(c.step);
    pause(c.ms);
    const std::uint32_t passed = recording::now() - c.startTick;
    // The last reading is at least `ms` after the first; the clock has moved
    // on by one step after it.
    EXPECT_GE(passed, c.ms + c.step);
    EXPECT_LT(passed, c.ms + 2 * c.step + 1);
}

INSTANTIATE_TEST_SUITE_P(Ticks, PauseFor,
                         ::testing::Values(PauseCase{1000, 1, 50}, PauseCase{0xFFFFFFE0u, 1, 50},
                                           PauseCase{0xFFFFFFF0u, 7, 50}, PauseCase{5, 1, 0}));

}  // namespace
}  // namespace quarn::testing
