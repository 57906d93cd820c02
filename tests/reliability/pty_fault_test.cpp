// The fault matrix over real pseudo-terminals: the shared library against the
// simulated device, in both port modes, for one command of each reply-area
// size and a data query. Every fault must give its result within its bound,
// write nothing it should not, and leave the next call to succeed. A device
// that vanishes mid-exchange gives a link error, and a new line works after
// CloseCom and OpenCom.
//
// Set QUARN_RELIABILITY_REPORT=1 to print one line per case with its time.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "QuarnDll.h"
#include "commands_under_test.h"
#include "fault_table.h"
#include "guarded.h"
#include "line_runs.h"
#include "options.h"
#include "sim_pty.h"

namespace quarn::reliability {

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

namespace {

using Clock = std::chrono::steady_clock;
using quarn::testing::SimPty;

sim::Behaviour behaviourOf(const std::string& options) {
    sim::Options parsed;
    std::string error;
    if (!sim::parseOptions(splitOptions(options), parsed, error)) ADD_FAILURE() << options << ": " << error;
    return parsed.behaviour;
}

int elapsedMs(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The simulated device on a real pty, on the wall clock.
class PtyLine : public FaultLine {
public:
    explicit PtyLine(SimPty& sim) : sim_(sim) {}
    bool behave(const Fault& fault) override {
        sim_.setBehaviour(behaviourOf(fault.options));
        return true;
    }
    bool behaveNormally() override {
        sim_.setBehaviour({});
        return true;
    }
    void wait(int ms) override { sleepMs(ms); }
    int nowMs() override { return elapsedMs(start_); }

private:
    SimPty& sim_;
    const Clock::time_point start_ = Clock::now();
};

using MatrixParam = std::tuple<Mode, const char*>;

class PtyFaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(PtyFaultMatrix, EveryFaultGivesItsResultAndTheNextCallSucceeds) {
    const Mode& mode = std::get<0>(GetParam());
    const CommandUnderTest& command = *findCommand(std::get<1>(GetParam()));
    SimPty sim;
    sim.exportAs(mode.port);
    ASSERT_EQ(OpenCom(mode.port, 8, 0, 2, 9600), 0) << sim.path();
    PtyLine line(sim);
    runFaultMatrix(line, mode, command, sim.state().romVersion);
    EXPECT_EQ(CloseCom(mode.port), 0);
}

std::string matrixName(const ::testing::TestParamInfo<MatrixParam>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Matrix, PtyFaultMatrix,
                         ::testing::Combine(::testing::Values(kOverlapped, kPlain),
                                            ::testing::Values("ReSet", "Cleaning", "CardFrontSide",
                                                              "RequestROMStatus")),
                         matrixName);

// The simulator on a pty, steered from this process.
class PtyControl : public DeviceControl {
public:
    explicit PtyControl(SimPty& sim) : sim_(sim) {}
    bool behave(const std::string& options) override {
        sim_.setBehaviour(behaviourOf(options));
        return true;
    }
    bool setRom(const std::string& data) override {
        sim_.withDevice([&](sim::Device& d) { d.state().romVersion = data; });
        return true;
    }
    void idle(int ms) override { sleepMs(ms); }

private:
    SimPty& sim_;
};

class PtyRuns : public ::testing::TestWithParam<Mode> {};

TEST_P(PtyRuns, AnEtxAtAnyDataPositionIsNeverTakenForTheFrameEnd) {
    SimPty sim;
    sim.exportAs(GetParam().port);
    ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0);
    PtyControl control(sim);
    runEtxSweep(control, GetParam());
    EXPECT_EQ(CloseCom(GetParam().port), 0);
}

TEST_P(PtyRuns, ALateDevicesRepliesAreNeverTakenForLaterCalls) {
    SimPty sim;
    sim.exportAs(GetParam().port);
    ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0);
    PtyControl control(sim);
    runLateDevice(control, GetParam());
    EXPECT_EQ(CloseCom(GetParam().port), 0);
}

// A host that dies with the port open leaves the line to the next host.
TEST_P(PtyRuns, AHostGoneWithoutClosingLeavesThePortFree) {
    SimPty sim;
    sim.exportAs(GetParam().port);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(OpenCom(GetParam().port, 8, 0, 2, 9600) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other host could not open";
    // The simulator hears of the close on its own thread.
    int opened = -1;
    for (int i = 0; i < 100 && opened != 0; ++i) {
        opened = OpenCom(GetParam().port, 8, 0, 2, 9600);
        if (opened != 0) sleepMs(10);
    }
    ASSERT_EQ(opened, 0);
    int cardStatus = 0;
    EXPECT_EQ(CardFrontSide(&cardStatus, GetParam().timeoutMs), 0);
    EXPECT_EQ(CloseCom(GetParam().port), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PtyRuns, ::testing::Values(kOverlapped, kPlain),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// The master side of the pty closes while the call is under way.
class PulledPlug : public ::testing::TestWithParam<Mode> {};

TEST_P(PulledPlug, MidExchangeGivesALinkErrorAndANewLineWorks) {
    const Mode& mode = GetParam();
    // The plain-mode answer comes behind the stale-input read.
    const int answerAt = mode.staleReadMs;
    struct Phase {
        const char* name;
        std::string options;
        int pullAtMs;
    };
    const Phase phases[] = {
        {"awaiting the answer byte", "--think " + std::to_string(answerAt + 300), answerAt + 100},
        {"inside the reply frame", "--split 2:150", answerAt + 80},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        auto sim = std::make_unique<SimPty>(behaviourOf(phase.options));
        sim->exportAs(mode.port);
        ASSERT_EQ(OpenCom(mode.port, 8, 0, 2, 9600), 0);

        int status = 0;
        std::thread puller([&] {
            sleepMs(phase.pullAtMs);
            sim->pullPlug();
        });
        const Clock::time_point start = Clock::now();
        const int r = CardFrontSide(&status, mode.timeoutMs);
        const int ms = elapsedMs(start);
        puller.join();
        EXPECT_TRUE(r == QUARN_LINK_ERR_TIMEOUT || r == QUARN_LINK_ERR_PORT) << std::hex << r;
        EXPECT_LE(ms, mode.timeoutMs + mode.slackMs);
        // The dead line is seen at once by the next call.
        const Clock::time_point again = Clock::now();
        EXPECT_EQ(CardFrontSide(&status, mode.timeoutMs), QUARN_LINK_ERR_PORT);
        EXPECT_LE(elapsedMs(again), mode.slackMs);
        if (reporting())
            std::printf("PLUG\t%s\t%s\t0x%X\t%d ms\n", mode.name, phase.name, r, ms);

        EXPECT_EQ(CloseCom(mode.port), 0);
        sim = std::make_unique<SimPty>();
        sim->exportAs(mode.port);
        ASSERT_EQ(OpenCom(mode.port, 8, 0, 2, 9600), 0);
        EXPECT_EQ(CardFrontSide(&status, mode.timeoutMs), 0);
        EXPECT_EQ(CloseCom(mode.port), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PulledPlug, ::testing::Values(kOverlapped, kPlain),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::reliability
