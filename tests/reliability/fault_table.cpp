#include "fault_table.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "guarded.h"

namespace quarn::reliability {

namespace {

// Time the device may still be busy after a call that it answered in full.
constexpr int kQuietMs = 50;

}  // namespace

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return "success";
        case Outcome::Done: return "LINK_DONE";
        case Outcome::Timeout: return "LINK_ERR_TIMEOUT";
        case Outcome::Retry: return "LINK_ERR_RETRY";
        case Outcome::Dle: return "LINK_ERR_DLE";
        case Outcome::AnyCode: return "a result code";
    }
    return "?";
}

bool matches(Outcome outcome, int r, int success) {
    switch (outcome) {
        case Outcome::Success: return r == success;
        case Outcome::Done: return r == QUARN_LINK_DONE;
        case Outcome::Timeout: return r == QUARN_LINK_ERR_TIMEOUT;
        case Outcome::Retry: return r == QUARN_LINK_ERR_RETRY;
        case Outcome::Dle: return r == QUARN_LINK_ERR_DLE;
        case Outcome::AnyCode: return r >= QUARN_LINK_DONE;
    }
    return false;
}

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

std::string modeName(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

std::string matrixName(const ::testing::TestParamInfo<MatrixParam>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

std::vector<Fault> faultTable(const Mode& mode) {
    const int t = mode.timeoutMs;
    const int within = t + mode.slackMs;
    std::vector<Fault> faults;
    auto add = [&](std::string name, std::string options, Outcome outcome, int bound = -1, int settle = kQuietMs,
                   int frames = -1) {
        faults.push_back({std::move(name), std::move(options), outcome, bound < 0 ? within : bound, settle});
        faults.back().frames = frames;
    };

    add("no fault", "", Outcome::Success, within, kQuietMs, 1);
    for (int k = 1; k <= 5; ++k) {
        add("NAK x" + std::to_string(k), "--nak " + std::to_string(k), k < 5 ? Outcome::Success : Outcome::Retry,
            within, kQuietMs, k < 5 ? k + 1 : 5);
    }
    add("DLE", "--dle", Outcome::Dle, within, kQuietMs, 1);
    add("noise", "--noise", Outcome::Success);
    // The line's own bytes ahead of the device's: its copy of every host
    // byte, and noise that starts with STX a few ms before the answer.
    add("an echoing line", "--echo", Outcome::Success, within, kQuietMs, 1);
    add("STX 41 ahead of the answer", "--lead 0241", Outcome::Success, within, kQuietMs, 1);
    add("a stale frame with a wrong check ahead of the answer", "--lead 0253000351", Outcome::Success, within, kQuietMs,
        1);
    // In plain mode a frame end with a wrong check waits one more read for
    // bytes that would continue the frame before it is refused.
    for (int k = 1; k <= 5; ++k)
        add("wrong BCC x" + std::to_string(k), "--bad-bcc " + std::to_string(k),
            k < 5 ? Outcome::Success : Outcome::Retry, within + k * mode.staleReadMs);
    // A sample of split replies (every position is covered on the recording line).
    add("split every byte, 10 ms apart", "--split 1:10", Outcome::Success);
    add("split every 2 bytes, 30 ms apart", "--split 2:30", Outcome::Success);
    add("split every 4 bytes, 60 ms apart", "--split 4:60", Outcome::Success);
    add("paced at 9600 baud", "--baud 9600", Outcome::Success);
    // A 0x03 in the payload (the status byte) with a read ending one byte
    // behind it: whole frames paced at 9600 baud, and pieces 16 ms apart as
    // USB serial adapters hand them on.
    add("0x03 in the reply, paced at 9600 baud", "--reply-status 3 --baud 9600", Outcome::Success);
    faults.back().status = 3;
    add("0x03 in the reply, a byte every 16 ms", "--reply-status 3 --split 1:16", Outcome::Success);
    faults.back().status = 3;
    // 4000 random bytes arrive while idle (the flood starts 300 ms behind
    // the reply): the next call drops them all.
    add("4000 bytes of noise behind the reply", "--flood 4000", Outcome::Success, within, 300 + 100);
    // More than a tty's input buffer holds (4095 bytes): the rest comes in
    // behind what the stale-input drop has read.
    add("30000 bytes of noise behind the reply", "--flood 30000", Outcome::Success, within, 300 + 100);
    // The answer byte is awaited from the start of the exchange, which in
    // plain mode begins with the stale-input read.
    const int under = t - mode.staleReadMs - 150;
    const int over = t + 100;
    add("think " + std::to_string(under) + " ms (under the timeout)", "--think " + std::to_string(under),
        Outcome::Success);
    add("think " + std::to_string(over) + " ms (over the timeout)", "--think " + std::to_string(over), Outcome::Timeout,
        within, over - t + 150);
    // The answer comes 50 ms after the call has ended (in plain mode behind
    // the stale read, and after a last answer read that may overrun the
    // timeout) and the next call follows at once; the late reply carries
    // status 5, which shows if it is taken for the next call's.
    add("answer 50 ms late, next call at once", "--think " + std::to_string(t + 50) + " --reply-status 5",
        Outcome::Timeout, within, 0);
    // The next call drops the late answer and waits for 320 ms of quiet behind
    // it: of a 400 ms timeout that leaves 30 ms, which a busy machine's
    // scheduling of the late answer can use up. It is given the time its
    // recovery needs, so that it is a call that has time for it.
    faults.back().nextExtraMs = 300;
    add("silence", "--silent", Outcome::Timeout);
    // The reception has a timeout of its own, which starts behind the ACK.
    add("ACK, then no reply", "--ack-only", Outcome::Timeout, within + mode.staleReadMs);
    add("empty payload", "--empty", Outcome::Done);
    // A reply twice the frame area long with no end. Each reception has the
    // timeout to itself, and the hunt for the next STX reads the rest of a
    // stream byte by byte: five receptions may each take their time.
    add("endless stream without ETX", "--overlong 1000 --endless", Outcome::Retry, 6 * within, 100);
    faults.back().recordingOptions = "--overlong 520 --endless";
    // Random answers may hold an ACK and then a frame that never ends: the
    // answer wait and one reception may both run out.
    for (int seed = 1; seed <= 3; ++seed)
        add("random bytes, seed " + std::to_string(seed), "--garbage 64 --seed " + std::to_string(seed),
            Outcome::AnyCode, 2 * within);
    return faults;
}

std::vector<std::string> splitOptions(const std::string& options) {
    std::vector<std::string> args;
    std::istringstream in(options);
    std::string arg;
    while (in >> arg) args.push_back(arg);
    return args;
}

bool reporting() { return std::getenv("QUARN_RELIABILITY_REPORT") != nullptr; }

void reportFault(const Mode& mode, const char* command, const Fault& fault, const Call& faulty, const Call& next) {
    if (!reporting()) return;
    std::printf("FAULT\t%s\t%s\t%s\t0x%X\t%d ms\t(bound %d)\tnext 0x%X\t%d ms\n", mode.name, command,
                fault.name.c_str(), faulty.result, faulty.ms, fault.boundMs, next.result, next.ms);
}

std::string successData(const CommandUnderTest& command, const std::string& rom, int status) {
    if (command.wholePayload) return std::string{static_cast<char>(command.code), static_cast<char>(status)} + rom;
    return command.query ? rom : std::string();
}

int successOf(const CommandUnderTest& command, const std::string& rom) {
    return command.query ? static_cast<int>(successData(command, rom).size()) : 0;
}

Call checkedCall(FaultLine& line, const CommandUnderTest& command, int timeoutMs, const std::string& rom,
                 int expectedStatus) {
    // The areas a caller must give: 508 bytes of data, 510 of payload.
    Guarded data(command.wholePayload ? 510 : 508);
    GuardedStatus status;
    const int start = line.nowMs();
    Call c;
    c.result = command.call(data.data(), status.get(), timeoutMs);
    c.ms = line.nowMs() - start;
    EXPECT_TRUE(data.guardsIntact());
    EXPECT_TRUE(status.guardsIntact());
    if (c.result == successOf(command, rom)) {
        if (command.wholePayload) {
            EXPECT_FALSE(status.written());
        } else {
            EXPECT_EQ(status.value(), expectedStatus);
        }
        const std::string expected = successData(command, rom, expectedStatus);
        EXPECT_EQ(std::string(data.chars(), expected.size()), expected);
        EXPECT_TRUE(data.untouchedFrom(expected.size()));
    } else {
        // A failed call writes neither status nor data.
        EXPECT_FALSE(status.written());
        EXPECT_TRUE(data.untouched());
    }
    return c;
}

int FaultLine::open(int port) { return OpenCom(port, 8, 0, 2, 9600); }

void WallClockLine::wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int elapsedMs(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

int WallClockLine::nowMs() { return elapsedMs(start_); }

bool FaultLine::pullPlug() {
    ADD_FAILURE() << "this line has no plug to pull";
    return false;
}

std::vector<const char*> commandNames() {
    std::vector<const char*> names;
    for (const CommandUnderTest& c : commandsUnderTest()) names.push_back(c.name);
    return names;
}

void runFaultMatrix(FaultLine& line, const Mode& mode, const CommandUnderTest& command) {
    ASSERT_TRUE(line.behave(""));
    ASSERT_EQ(line.open(mode.port), 0);
    const std::string rom = line.rom();
    const int success = successOf(command, rom);
    for (const Fault& fault : faultTable(mode)) {
        SCOPED_TRACE(fault.name);
        const bool recorded = line.virtualClock() && !fault.recordingOptions.empty();
        ASSERT_TRUE(line.behave(recorded ? fault.recordingOptions : fault.options));
        const int framesBefore = fault.frames >= 0 ? line.framesGot() : 0;
        const Call faulty = checkedCall(line, command, mode.timeoutMs, rom, fault.status);
        EXPECT_TRUE(matches(fault.outcome, faulty.result, success))
            << "expected " << outcomeName(fault.outcome) << ", got 0x" << std::hex << faulty.result;
        EXPECT_LE(faulty.ms, fault.boundMs);
        if (fault.frames >= 0) {
            EXPECT_EQ(line.framesGot() - framesBefore, fault.frames) << "frames the device got";
        }

        line.wait(fault.settleMs);
        ASSERT_TRUE(line.behave(""));
        const Call next = checkedCall(line, command, mode.timeoutMs + fault.nextExtraMs, rom);
        EXPECT_EQ(next.result, success) << "the call after the fault, 0x" << std::hex << next.result;
        EXPECT_LE(next.ms, mode.timeoutMs + fault.nextExtraMs + mode.slackMs);

        reportFault(mode, command.name, fault, faulty, next);
    }
    EXPECT_EQ(CloseCom(mode.port), 0);
}

}  // namespace quarn::reliability
