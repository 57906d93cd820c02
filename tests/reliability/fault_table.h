// The faults of line and device that every command must survive, written as
// the simulator's options (quarn-sim's command line), with the result each
// must give and how long it may take. Shared by the native pty matrix, the
// recording-line matrix and the Windows program under Wine, with the runner
// of the matrix; standard C++ and GoogleTest only.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "commands_under_test.h"
#include "guarded.h"

namespace quarn::reliability {

using quarn::testing::Guarded;
using quarn::testing::GuardedStatus;

enum class Outcome {
    Success,  // 0 (a command) or the data count (a query), status written
    Done,     // LINK_DONE: acknowledged, empty reply
    Timeout,  // LINK_ERR_TIMEOUT
    Retry,    // LINK_ERR_RETRY
    Dle,      // LINK_ERR_DLE
    AnyCode,  // some result code (random answers); only the time is bounded
};

const char* outcomeName(Outcome outcome);
// Whether result `r` of a call is `outcome`; `success` is what success
// returns for the call (0, or the query's data count).
bool matches(Outcome outcome, int r, int success);

// A port mode and the timings the matrix runs it with.
struct Mode {
    const char* name;
    int port;         // COM1: overlapped mode, COM3: plain mode
    int timeoutMs;    // the caller's timeout for every call
    int staleReadMs;  // what the stale-input read of each sending costs
    int slackMs;      // a read time-out, a gathering pause and scheduling
};

// Overlapped mode answers within milliseconds; plain mode's reads each wait
// their 200 ms read time-out, so five sendings take a second and the
// timeout must leave room for them.
const Mode kOverlapped{"Overlapped", 1, 400, 0, 100};
const Mode kPlain{"Plain", 3, 1400, 200, 350};

// GoogleTest's names of the parameters: a mode, and a mode with the name
// of a command under test.
void PrintTo(const Mode& mode, std::ostream* out);
std::string modeName(const ::testing::TestParamInfo<Mode>& info);
using MatrixParam = std::tuple<Mode, const char*>;
std::string matrixName(const ::testing::TestParamInfo<MatrixParam>& info);

struct Fault {
    std::string name;
    std::string options;  // quarn-sim options, blank-separated
    Outcome outcome;
    int boundMs;   // the call must end within this
    int settleMs;  // the device may go on talking this long after the call
    // Options for the recording line instead, where they must differ: its
    // virtual clock moves 1 ms at every tick read, so hunting through a
    // long stream byte by byte takes virtual seconds. Blank: the same.
    std::string recordingOptions = {};
    int status = 0;   // the status byte a success writes
    int frames = -1;  // how many frames the device gets in the faulty call (-1: not counted)
    // More time than the caller's timeout for the call after the fault, where
    // that call must first wait out a late answer and the line's quiet.
    int nextExtraMs = 0;
};

// Every fault of the matrix for `mode`.
std::vector<Fault> faultTable(const Mode& mode);

// What one call gave, and how long it took.
struct Call {
    int result = 0;
    int ms = 0;
};

// QUARN_RELIABILITY_REPORT set: print one line per case (the document's
// tables are made from them).
bool reporting();
// The line of one matrix case: the faulty call and the call after it.
void reportFault(const Mode& mode, const char* command, const Fault& fault, const Call& faulty, const Call& next);

// Splits a blank-separated option string into arguments.
std::vector<std::string> splitOptions(const std::string& options);

// The line the matrix and the runs of line_runs.h run on, one for each
// test program (a pty, the recording line, fault-peer under Wine): its port
// opened, the simulated device steered, time let pass, and the clock (real,
// or the recording line's virtual one).
class FaultLine {
public:
    virtual ~FaultLine() = default;
    // Opens `port` on this line; OpenCom's result.
    virtual int open(int port);
    // The device's behaviour from now on, as quarn-sim options (blank: back
    // to normal); false (with a failure added) when it could not be set.
    virtual bool behave(const std::string& options) = 0;
    // The data of RequestROMStatus's replies from now on, and now.
    virtual bool setRom(const std::string& data) = 0;
    virtual std::string rom() = 0;
    // The device vanishes from the line (the pty's master closes); false
    // with a failure added where the line has no plug to pull.
    virtual bool pullPlug();
    // The good command frames the device has got since it was made; -1
    // (with a failure added) where the line cannot tell.
    virtual int framesGot() = 0;
    virtual void wait(int ms) = 0;
    virtual int nowMs() = 0;
    // The recording line's virtual clock: a fault's recordingOptions apply.
    virtual bool virtualClock() const { return false; }
};

using Clock = std::chrono::steady_clock;
// Wall-clock milliseconds from `since` to now.
int elapsedMs(Clock::time_point since);

// A line on the wall clock, counted from its making.
class WallClockLine : public FaultLine {
public:
    void wait(int ms) override;
    int nowMs() override;

private:
    const Clock::time_point start_ = Clock::now();
};

// The names of commandsUnderTest(), for instantiating the matrix.
std::vector<const char*> commandNames();

// What a success of `command` leaves at the start of its data area: nothing,
// the query's data `rom`, or for SendCommand the whole payload (echo,
// `status` byte, `rom`).
std::string successData(const CommandUnderTest& command, const std::string& rom, int status = 0);
// What success returns for `command`: 0, or the count of its data.
int successOf(const CommandUnderTest& command, const std::string& rom);

// Calls the command and checks its outputs against its result: the guards
// intact; on success the status (or for SendCommand the status byte in the
// payload), the data and nothing behind it; on failure neither status nor
// data written.
Call checkedCall(FaultLine& line, const CommandUnderTest& command, int timeoutMs, const std::string& rom,
                 int expectedStatus = 0);

// Every fault of the matrix for `mode`, on `mode`'s port opened on `line`
// and closed at the end: the faulty call gives its outcome within its bound,
// and once the device has settled the next call succeeds within the timeout
// and its slack.
void runFaultMatrix(FaultLine& line, const Mode& mode, const CommandUnderTest& command);

}  // namespace quarn::reliability
