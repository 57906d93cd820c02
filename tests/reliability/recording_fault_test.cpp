// The fault matrix on the recording line, where time is virtual: the whole
// fault table once more with exact timings, and every reply split into two
// pieces at every byte position, with gaps on both sides of the gathering
// pause, in both port modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "QuarnDll.h"
#include "commands_under_test.h"
#include "device/device.h"
#include "fault_table.h"
#include "guarded.h"
#include "line_runs.h"
#include "serve/options.h"
#include "recording_line.h"

namespace quarn::reliability {

namespace {

constexpr std::uint8_t kStx = 0x02;

class RecordingLine : public quarn::testing::RecordingLineTest, public FaultLine {
protected:
    void SetUp() override {
        RecordingLineTest::SetUp();
        recording::keepCalls(false);
        recording::setDevice([this](const std::uint8_t* data, std::size_t length) { deviceHears(data, length); });
    }

    // Each chunk goes on the line its delay after the one before; a reply
    // frame is cut at splitAt_ (when set) into two pieces splitGap_ apart.
    void deviceHears(const std::uint8_t* data, std::size_t length) {
        std::uint32_t at = recording::now();
        for (const sim::Chunk& chunk : device_.receive(data, length)) {
            at += chunk.delayMs;
            const auto& bytes = chunk.bytes;
            if (splitAt_ > 0 && bytes.size() > splitAt_ && bytes[0] == kStx) {
                recording::deviceSendsAt(at, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(splitAt_)});
                at += splitGap_;
                recording::deviceSendsAt(at, {bytes.begin() + static_cast<std::ptrdiff_t>(splitAt_), bytes.end()});
            } else {
                recording::deviceSendsAt(at, bytes);
            }
        }
    }

    // Calls the command and checks its outputs against its result; the
    // time is the virtual clock's.
    Call call(const CommandUnderTest& command, const Mode& mode) {
        return checkedCall(*this, command, mode.timeoutMs, rom());
    }
    int success(const CommandUnderTest& command) { return successOf(command, rom()); }

    // The line of the fault matrix and the runs: the fixture's device,
    // steered directly, and the virtual clock.
    int open(int port) override { return FaultLine::open(port); }
    bool behave(const std::string& given) override {
        sim::Options options;
        std::string error;
        if (!sim::parseOptions(splitOptions(given), options, error)) {
            ADD_FAILURE() << given << ": " << error;
            return false;
        }
        device_.behaviour() = options.behaviour;
        return true;
    }
    bool setRom(const std::string& data) override {
        device_.state().romVersion = data;
        return true;
    }
    std::string rom() override { return device_.state().romVersion; }
    int framesGot() override { return device_.state().counters.goodFrames; }
    void wait(int ms) override { recording::advance(static_cast<std::uint32_t>(ms)); }
    int nowMs() override { return static_cast<int>(recording::now()); }
    bool virtualClock() const override { return true; }

    sim::Device device_;
    std::size_t splitAt_ = 0;
    std::uint32_t splitGap_ = 0;
};

class RecordingFaults : public RecordingLine, public ::testing::WithParamInterface<MatrixParam> {
protected:
    const Mode& mode() const { return std::get<0>(GetParam()); }
    const CommandUnderTest& command() const { return *findCommand(std::get<1>(GetParam())); }
};

TEST_P(RecordingFaults, EveryFaultGivesItsResultAndTheNextCallSucceeds) { runFaultMatrix(*this, mode(), command()); }

TEST_P(RecordingFaults, AReplySplitAtAnyBytePositionIsTaken) {
    ASSERT_EQ(open(mode().port), 0);
    // The reply frame: STX, echo, status, data, ETX, BCC.
    const std::size_t frameLength = 5 + (command().query ? rom().size() : 0);
    // Both pieces in one read, and gaps shorter and longer than the 50 ms
    // gathering pause and the 200 ms plain read time-out.
    for (const std::uint32_t gap : {0u, 20u, 60u, 250u}) {
        for (std::size_t at = 1; at < frameLength; ++at) {
            SCOPED_TRACE("split after byte " + std::to_string(at) + ", gap " + std::to_string(gap) + " ms");
            splitAt_ = at;
            splitGap_ = gap;
            const auto [r, took] = call(command(), mode());
            EXPECT_EQ(r, success(command()));
            EXPECT_LE(took, mode().timeoutMs + mode().slackMs);
        }
    }
    splitAt_ = 0;
    EXPECT_EQ(device_.state().counters.hostNaks, 0);
}

class RecordingRuns : public RecordingLine, public ::testing::WithParamInterface<Mode> {};

TEST_P(RecordingRuns, AnEtxAtAnyDataPositionIsNeverTakenForTheFrameEnd) { runEtxSweep(*this, GetParam()); }

TEST_P(RecordingRuns, ALateDevicesRepliesAreNeverTakenForLaterCalls) { runLateDevice(*this, GetParam()); }

TEST_P(RecordingRuns, OneUnansweredCallCostsOnlyTheRecovery) { runRecoveryAfterOneUnanswered(*this, GetParam()); }

TEST_P(RecordingRuns, OneLateAnswerCostsAtMostOneMoreFailure) { runLateOnce(*this, GetParam()); }

TEST_P(RecordingRuns, ALineThatSaysMoreGivesEachCallItsOwnDataAndSendsEachFrameOnce) {
    runLineThatSaysMore(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingRuns, ::testing::Values(kOverlapped, kPlain), modeName);

// Ten thousand exchanges in each mode on the virtual clock: every one
// succeeds, and nothing stays open after the close.
TEST_F(RecordingLine, TenThousandExchangesInEachMode) {
    for (const Mode& mode : {kOverlapped, kPlain}) {
        SCOPED_TRACE(mode.name);
        ASSERT_EQ(open(mode.port), 0);
        for (int i = 0; i < 10000; ++i) {
            const CommandUnderTest& command =
                commandsUnderTest()[static_cast<std::size_t>(i) % commandsUnderTest().size()];
            ASSERT_EQ(call(command, mode).result, success(command)) << command.name << ", exchange " << i;
            if (i % 500 == 0) {
                recording::clearHostBytes();
                device_.state().frames.clear();
            }
        }
        EXPECT_EQ(CloseCom(mode.port), 0);
        EXPECT_TRUE(recording::openHandles().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, RecordingFaults,
                         ::testing::Combine(::testing::Values(kOverlapped, kPlain),
                                            ::testing::ValuesIn(commandNames())),
                         matrixName);

}  // namespace
}  // namespace quarn::reliability
