// The fault matrix through the DLL under Wine, in both port modes, against
// the simulated device on a native pty (fault-peer), whose behaviour the
// program sets through the peer's control folder. Then the device vanishing
// mid-exchange, and long runs that count the process's handles.
//
// Plain mode costs ~400 ms an exchange: plain mode runs the 8-byte command,
// the query and SendCommand, overlapped mode every command under test.
//
// Set QUARN_RELIABILITY_REPORT=1 to print one line per case with its time,
// QUARN_LONG_RUN_COUNT to change the long runs' counts.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "QuarnDll.h"
#include "commands_under_test.h"
#include "fault_table.h"
#include "guarded.h"
#include "line_bytes.h"
#include "line_runs.h"
#include "platform/port_numbers.h"

namespace quarn::reliability {

namespace {

// The data of RequestROMStatus from the simulator's default state.
const std::string kRom = "QSIM-ROM 1.00";

void sleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

// The peer's control folder: fault-control in the folder of the run's COM
// links, which wine-with-peer.sh names in QUARN_WINE_PORTS.
std::string controlFolder() {
    const char* ports = std::getenv("QUARN_WINE_PORTS");
    return std::string("Z:") + (ports != nullptr ? ports : ".") + "/fault-control";
}

// Requests to fault-peer through its control folder; each waits for the
// peer's answer.
class Peer {
public:
    static bool tell(const std::string& request) {
        std::string rest;
        return ask(request, rest);
    }
    // The same; `rest` gets what the peer's answer holds behind its "ok".
    static bool ask(const std::string& request, std::string& rest) {
        static int seq = 0;
        const std::string number = std::to_string(++seq);
        static const std::string dir = controlFolder();
        const std::string fresh = dir + "/request.new";
        {
            std::ofstream out(fresh, std::ios::trunc);
            out << number << " " << request << "\n";
        }
        if (!MoveFileExA(fresh.c_str(), (dir + "/request").c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
        const Clock::time_point start = Clock::now();
        while (elapsedMs(start) < 5000) {
            std::ifstream in(dir + "/done");
            std::string seen, answer;
            in >> seen >> answer;
            if (seen == number) {
                in >> rest;
                return answer == "ok";
            }
            sleepMs(1);
        }
        return false;
    }
    static bool behave(const std::string& options) { return tell("behave " + options); }
};

// Opens `port` for a test. A pty carries no parity, and Linux refuses a
// termios change that asks only for what a pty cannot apply: opening COM1
// with even parity twice in a row makes Wine's SetCommState fail
// (ERROR_NOT_SUPPORTED). Opening the other mode first makes the settings
// differ, as they would after any other program's use of the port.
int openFresh(int port) {
    const int other = port <= kLastOverlappedPort ? 3 : 1;
    if (OpenCom(other, 8, 0, 2, 9600) == 0) CloseCom(other);
    return OpenCom(port, 8, 0, 2, 9600);
}

// The simulated device behind fault-peer, steered through its control
// folder, on the wall clock.
class PeerLine : public WallClockLine {
public:
    int open(int port) override {
        const int r = openFresh(port);
        if (r != 0) ADD_FAILURE() << "OpenCom: error " << GetLastError();
        return r;
    }
    bool behave(const std::string& options) override { return Peer::behave(options); }
    bool setRom(const std::string& data) override {
        if (!Peer::tell("rom " + testing::hexDigits(testing::bytes(data)))) return false;
        rom_ = data;
        return true;
    }
    std::string rom() override { return rom_; }
    bool pullPlug() override { return Peer::tell("pull"); }
    int framesGot() override {
        std::string count;
        if (Peer::ask("frames", count) && !count.empty()) return std::stoi(count);
        ADD_FAILURE() << "fault-peer told no frame count";
        return -1;
    }
private:
    std::string rom_ = kRom;
};

class WineFaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(WineFaultMatrix, EveryFaultGivesItsResultAndTheNextCallSucceeds) {
    PeerLine line;
    runFaultMatrix(line, std::get<0>(GetParam()), *findCommand(std::get<1>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Overlapped, WineFaultMatrix,
                         ::testing::Combine(::testing::Values(kOverlapped), ::testing::ValuesIn(commandNames())),
                         matrixName);
INSTANTIATE_TEST_SUITE_P(Plain, WineFaultMatrix,
                         ::testing::Combine(::testing::Values(kPlain),
                                            ::testing::Values("ReSet", "RequestROMStatus", "SendCommand")),
                         matrixName);

class WineRuns : public ::testing::TestWithParam<Mode> {
protected:
    // The matrices that may follow expect the default data.
    void TearDown() override { line.setRom(kRom); }
    PeerLine line;
};

TEST_P(WineRuns, AnEtxAtAnyDataPositionIsNeverTakenForTheFrameEnd) { runEtxSweep(line, GetParam()); }

TEST_P(WineRuns, ALateDevicesRepliesAreNeverTakenForLaterCalls) { runLateDevice(line, GetParam()); }

TEST_P(WineRuns, OneUnansweredCallCostsOnlyTheRecovery) { runRecoveryAfterOneUnanswered(line, GetParam()); }

TEST_P(WineRuns, OneLateAnswerCostsAtMostOneMoreFailure) { runLateOnce(line, GetParam()); }

TEST_P(WineRuns, ALineThatSaysMoreGivesEachCallItsOwnDataAndSendsEachFrameOnce) {
    runLineThatSaysMore(line, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Runs, WineRuns, ::testing::Values(kOverlapped, kPlain), modeName);

// Null output areas take nothing and keep the result; CloseCom with nothing
// open does nothing.
TEST(WineSmallCases, NullOutputsAndACloseWithNothingOpen) {
    ASSERT_TRUE(Peer::behave(""));
    ASSERT_EQ(openFresh(1), 0) << GetLastError();
    const unsigned char frame[] = {0x02, 0x53, 0x03, 0x50};
    EXPECT_EQ(SendCommand(frame, 4, 1000, nullptr), 2);
    const unsigned char bcd[] = {0x12, 0x34};
    EXPECT_EQ(BCDToString(bcd, 2, nullptr), 4);
    EXPECT_EQ(CloseCom(1), 0);
    EXPECT_EQ(CloseCom(2), 0);
    EXPECT_EQ(CloseCom(1), 0);
}

class WinePulledPlug : public ::testing::TestWithParam<Mode> {};

TEST_P(WinePulledPlug, MidExchangeGivesALinkErrorAndANewLineWorks) {
    const Mode& mode = GetParam();
    const int answerAt = mode.staleReadMs;
    PeerLine line;
    ASSERT_TRUE(line.behave("--think " + std::to_string(answerAt + 300)));
    ASSERT_EQ(line.open(mode.port), 0);
    const Call pulled = callWhilePulling(line, mode, answerAt + 100);
    // The dead line fails the next call too, within its timeout.
    int status = 0;
    const Clock::time_point again = Clock::now();
    const int next = CardFrontSide(&status, mode.timeoutMs);
    const int nextMs = elapsedMs(again);
    EXPECT_TRUE(next == QUARN_LINK_ERR_TIMEOUT || next == QUARN_LINK_ERR_PORT) << std::hex << next;
    EXPECT_LE(nextMs, mode.timeoutMs + mode.slackMs);
    if (reporting())
        std::printf("PLUG\t%s\t0x%X\t%d ms\tnext 0x%X\t%d ms\n", mode.name, pulled.result, pulled.ms, next, nextMs);

    EXPECT_EQ(CloseCom(mode.port), 0);
    ASSERT_TRUE(Peer::behave(""));
    ASSERT_TRUE(Peer::tell("plug"));
    ASSERT_EQ(OpenCom(mode.port, 8, 0, 2, 9600), 0);
    EXPECT_EQ(CardFrontSide(&status, mode.timeoutMs), 0);
    EXPECT_EQ(CloseCom(mode.port), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, WinePulledPlug, ::testing::Values(kOverlapped, kPlain), modeName);

// Handles held by the process. Wine's GetProcessHandleCount reports 0, so
// the runs also look at the value the next new handle gets: handles are
// handed out lowest free slot first, so one left open moves it.
struct HandleCensus {
    DWORD count = 0;
    std::uintptr_t nextHandle = 0;
    bool operator==(const HandleCensus& other) const { return count == other.count && nextHandle == other.nextHandle; }
};

HandleCensus census() {
    HandleCensus c;
    GetProcessHandleCount(GetCurrentProcess(), &c.count);
    HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    c.nextHandle = reinterpret_cast<std::uintptr_t>(probe);
    CloseHandle(probe);
    return c;
}

void PrintTo(const HandleCensus& c, std::ostream* out) {
    *out << c.count << " handles, next 0x" << std::hex << c.nextHandle;
}

TEST(WineLongRun, TheCensusSeesAHandleLeftOpen) {
    const HandleCensus before = census();
    HANDLE left = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(census() == before);
    CloseHandle(left);
    EXPECT_EQ(census(), before);
}

TEST(WineLongRun, OpenAndCloseCyclesHoldNoHandle) {
    ASSERT_TRUE(Peer::behave(""));
    ASSERT_EQ(openFresh(3), 0);
    ASSERT_EQ(CloseCom(3), 0);
    const int cycles = longRunCount(10000);
    const HandleCensus before = census();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        const int port = i % 2 == 0 ? 1 : 3;
        ASSERT_EQ(OpenCom(port, 8, 0, 2, 9600), 0) << "cycle " << i << ", error " << GetLastError();
        ASSERT_EQ(CloseCom(port), 0) << "cycle " << i;
    }
    const int ms = elapsedMs(start);
    const HandleCensus after = census();
    EXPECT_EQ(after, before);
    if (reporting())
        std::printf("LONG\topen/close cycles\t%d\t%d ms\thandles %lu -> %lu\tnext handle 0x%lx -> 0x%lx\n", cycles, ms,
                    static_cast<unsigned long>(before.count), static_cast<unsigned long>(after.count),
                    static_cast<unsigned long>(before.nextHandle), static_cast<unsigned long>(after.nextHandle));
}

// Ten thousand exchanges, each waiting out the settle time behind its reply
// (20 ms and Wine's round trips, 25-36 ms), in slices: each slice is a ctest
// entry of its own, with a process and a peer of its own, so that the
// slices run side by side.
constexpr int kExchangeSlices = 8;

class WineLongRunSlice : public ::testing::TestWithParam<int> {};

TEST_P(WineLongRunSlice, ExchangesHoldNoHandle) {
    ASSERT_TRUE(Peer::behave(""));
    ASSERT_EQ(openFresh(1), 0);
    ASSERT_NO_FATAL_FAILURE(exchangeInTurn(1));
    const int exchanges = longRunCount(10000) / kExchangeSlices;
    const HandleCensus before = census();
    const Clock::time_point start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(exchangeInTurn(exchanges));
    const int ms = elapsedMs(start);
    const HandleCensus after = census();
    EXPECT_EQ(after, before);
    EXPECT_EQ(CloseCom(1), 0);
    if (reporting())
        std::printf("LONG\texchanges on COM1\t%d\t%d ms\thandles %lu -> %lu\tnext handle 0x%lx -> 0x%lx\n", exchanges,
                    ms, static_cast<unsigned long>(before.count), static_cast<unsigned long>(after.count),
                    static_cast<unsigned long>(before.nextHandle), static_cast<unsigned long>(after.nextHandle));
}
INSTANTIATE_TEST_SUITE_P(Slices, WineLongRunSlice, ::testing::Range(0, kExchangeSlices));

}  // namespace
}  // namespace quarn::reliability
