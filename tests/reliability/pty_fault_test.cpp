// The fault matrix over real pseudo-terminals: the shared library against the
// simulated device, in both port modes, for one command of each reply-area
// size, a data query and SendCommand. Every fault must give its result
// within its bound, write nothing it should not, and leave the next call to
// succeed. A device that vanishes mid-exchange gives a link error, and a new
// line works after CloseCom and OpenCom. SendCommand's handshake as the
// device counts it runs beside the matrix.
//
// Set QUARN_RELIABILITY_REPORT=1 to print one line per case with its time.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "QuarnDll.h"
#include "commands_under_test.h"
#include "fault_table.h"
#include "guarded.h"
#include "line_bytes.h"
#include "line_runs.h"
#include "serve/options.h"
#include "sim_pty.h"

namespace quarn::reliability {

namespace {

using quarn::testing::SimPty;

sim::Behaviour behaviourOf(const std::string& options) {
    sim::Options parsed;
    std::string error;
    if (!sim::parseOptions(splitOptions(options), parsed, error)) ADD_FAILURE() << options << ": " << error;
    return parsed.behaviour;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The simulated device on a real pty behind COM<port>, steered from this
// process, on the wall clock.
class PtyLine : public WallClockLine {
public:
    explicit PtyLine(const Mode& mode) { sim_.exportAs(mode.port); }
    bool behave(const std::string& options) override {
        sim_.setBehaviour(behaviourOf(options));
        return true;
    }
    bool setRom(const std::string& data) override {
        sim_.withDevice([&](sim::Device& d) { d.state().romVersion = data; });
        return true;
    }
    std::string rom() override { return sim_.state().romVersion; }
    int framesGot() override { return sim_.state().counters.goodFrames; }
    bool pullPlug() override {
        sim_.pullPlug();
        return true;
    }
private:
    SimPty sim_;
};

class PtyFaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(PtyFaultMatrix, EveryFaultGivesItsResultAndTheNextCallSucceeds) {
    PtyLine line(std::get<0>(GetParam()));
    runFaultMatrix(line, std::get<0>(GetParam()), *findCommand(std::get<1>(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Matrix, PtyFaultMatrix,
                         ::testing::Combine(::testing::Values(kOverlapped, kPlain),
                                            ::testing::ValuesIn(commandNames())),
                         matrixName);

class PtyRuns : public ::testing::TestWithParam<Mode> {};

TEST_P(PtyRuns, AnEtxAtAnyDataPositionIsNeverTakenForTheFrameEnd) {
    PtyLine line(GetParam());
    runEtxSweep(line, GetParam());
}

TEST_P(PtyRuns, ALateDevicesRepliesAreNeverTakenForLaterCalls) {
    PtyLine line(GetParam());
    runLateDevice(line, GetParam());
}

TEST_P(PtyRuns, OneUnansweredCallCostsOnlyTheRecovery) {
    PtyLine line(GetParam());
    runRecoveryAfterOneUnanswered(line, GetParam());
}

TEST_P(PtyRuns, OneLateAnswerCostsAtMostOneMoreFailure) {
    PtyLine line(GetParam());
    runLateOnce(line, GetParam());
}

TEST_P(PtyRuns, ALineThatSaysMoreGivesEachCallItsOwnDataAndSendsEachFrameOnce) {
    PtyLine line(GetParam());
    runLineThatSaysMore(line, GetParam());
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

INSTANTIATE_TEST_SUITE_P(Modes, PtyRuns, ::testing::Values(kOverlapped, kPlain), modeName);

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
        auto line = std::make_unique<PtyLine>(mode);
        ASSERT_TRUE(line->behave(phase.options));
        ASSERT_EQ(line->open(mode.port), 0);
        const Call pulled = callWhilePulling(*line, mode, phase.pullAtMs);
        // The dead line is seen at once by the next call.
        int status = 0;
        const Clock::time_point again = Clock::now();
        EXPECT_EQ(CardFrontSide(&status, mode.timeoutMs), QUARN_LINK_ERR_PORT);
        EXPECT_LE(elapsedMs(again), mode.slackMs);
        if (reporting()) std::printf("PLUG\t%s\t%s\t0x%X\t%d ms\n", mode.name, phase.name, pulled.result, pulled.ms);

        EXPECT_EQ(CloseCom(mode.port), 0);
        line = std::make_unique<PtyLine>(mode);
        ASSERT_EQ(line->open(mode.port), 0);
        EXPECT_EQ(CardFrontSide(&status, mode.timeoutMs), 0);
        EXPECT_EQ(CloseCom(mode.port), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PulledPlug, ::testing::Values(kOverlapped, kPlain), modeName);

// SendCommand as the device sees it, which the matrix has no column for:
// how often the frame went out, the host's ACKs and NAKs, the device's
// count of frames with a wrong check, and a card moved once. Each case runs
// against a device of its own, with a timeout that leaves room for five
// sendings or five receptions in the mode.
struct HandshakeCase {
    const char* name;
    std::string options;  // quarn-sim options of the device
    std::uint8_t code;
    bool spoilCheck;  // the caller's frame carries a wrong block check
    int result;
    testing::Bytes replyStart;                    // what the reply area starts with
    std::function<bool(const sim::State&)> seen;  // the device's counts once settled
};

std::vector<HandshakeCase> handshakeCases() {
    using State = sim::State;
    const std::string rom = sim::State{}.romVersion;
    const int queryLength = 2 + static_cast<int>(rom.size());
    const testing::Bytes queryReply = testing::cat(testing::Bytes{0x58, 0x00}, testing::bytes(rom));
    return {
        {"a command",
         "",
         0x53,
         false,
         2,
         {0x53, 0x00},
         [](const State& s) { return s.counters.hostAcks == 1 && s.transportCount == 1; }},
        {"a query", "", 0x58, false, queryLength, queryReply, [](const State& s) { return s.counters.hostAcks == 1; }},
        {"NAK x4", "--nak 4", 0x53, false, 2, {0x53, 0x00}, [](const State& s) { return s.frames.size() == 5; }},
        {"NAK x5", "--nak 5", 0x53, false, QUARN_LINK_ERR_RETRY, {}, [](const State& s) { return s.frames.size() == 5; }},
        {"DLE: neither ACK nor NAK behind it",
         "--dle",
         0x53,
         false,
         QUARN_LINK_ERR_DLE,
         {},
         [](const State& s) { return s.counters.hostNaks + s.counters.hostAcks == 0; }},
        {"wrong BCC x2",
         "--bad-bcc 2",
         0x53,
         false,
         2,
         {0x53, 0x00},
         [](const State& s) { return s.counters.hostNaks == 2; }},
        // The fifth NAK still asks for one more reply, which the host no longer takes.
        {"wrong BCC x5",
         "--bad-bcc 5",
         0x53,
         false,
         QUARN_LINK_ERR_RETRY,
         {},
         [](const State& s) { return s.counters.hostNaks == 5 && s.counters.replyFrames == 6; }},
        {"the caller's frame with a wrong check, refused each time",
         "",
         0x53,
         true,
         QUARN_LINK_ERR_RETRY,
         {},
         [](const State& s) { return s.counters.badFrames == 5; }},
        {"split every 3 bytes, 20 ms apart",
         "--split 3:20",
         0x58,
         false,
         queryLength,
         {0x58, 0x00, 'Q'},
         [](const State& s) { return s.counters.hostNaks == 0; }},
        {"paced at 9600 baud behind noise",
         "--baud 9600 --noise",
         0x58,
         false,
         queryLength,
         {0x58, 0x00, 'Q'},
         [](const State& s) { return s.counters.hostNaks == 0; }},
    };
}

int sendTimeout(const Mode& mode) { return mode.staleReadMs > 0 ? 3000 : 1000; }

int send(std::uint8_t code, bool spoilCheck, int timeout, unsigned char* reply) {
    const testing::Bytes frame = spoilCheck ? testing::badFrame({code}) : testing::framed({code});
    return SendCommand(frame.data(), static_cast<int>(frame.size()), timeout, reply);
}

class PtySendCommand : public ::testing::TestWithParam<Mode> {};

TEST_P(PtySendCommand, TheDeviceSeesTheHandshake) {
    for (const HandshakeCase& c : handshakeCases()) {
        SCOPED_TRACE(c.name);
        SimPty sim(behaviourOf(c.options));
        sim.exportAs(GetParam().port);
        ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0) << sim.path();
        unsigned char reply[512] = {};
        EXPECT_EQ(send(c.code, c.spoilCheck, sendTimeout(GetParam()), reply), c.result);
        EXPECT_EQ(testing::Bytes(reply, reply + c.replyStart.size()), c.replyStart);
        // The host's last ACK or NAK may still be on its way to the device;
        // one it should not send would come within this.
        sleepMs(20);
        EXPECT_TRUE(sim.waitFor(c.seen));
        EXPECT_EQ(CloseCom(GetParam().port), 0);
    }
}

TEST_P(PtySendCommand, APulledPlugFailsTheNextExchange) {
    SimPty sim;
    sim.exportAs(GetParam().port);
    ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0) << sim.path();
    unsigned char reply[512] = {};
    ASSERT_EQ(send(0x53, false, sendTimeout(GetParam()), reply), 2);
    sim.pullPlug();
    const int result = send(0x53, false, 300, reply);
    EXPECT_TRUE(result == QUARN_LINK_ERR_PORT || result == QUARN_LINK_ERR_TIMEOUT) << std::hex << result;
    EXPECT_EQ(CloseCom(GetParam().port), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PtySendCommand, ::testing::Values(kOverlapped, kPlain), modeName);

}  // namespace
}  // namespace quarn::reliability
