// quarnctl doctor [--port N]: walks the chain from a COM number to a device
// that answers, one step a line, each ok or failed with the fix. The system
// steps are each platform's (doctor_posix.cpp, doctor_win32.cpp); the port
// mode and the device's answer are shared.
#pragma once

#include <ostream>
#include <string>

#include "cli/command_line.h"
#include "platform/port_numbers.h"

namespace quarnctl {

// The ports the library opens in overlapped mode; above them, plain mode.
using quarn::kLastOverlappedPort;

enum class Verdict { Ok, Note, Failed };

class DoctorReport {
public:
    explicit DoctorReport(std::ostream& out) : out_(out) {}
    // One step: "ok      path: ..." and, for a failure, "        fix: ...".
    void step(Verdict verdict, const std::string& name, const std::string& text, const std::string& fix = "");
    bool failed() const { return !firstFailure_.empty(); }
    const std::string& firstFailure() const { return firstFailure_; }

private:
    std::ostream& out_;
    std::string firstFailure_;
};

// The system's steps up to a port that opens with the port mode's
// settings; false when one failed in a way that leaves the rest untestable.
bool checkSystemSteps(const Options& options, int port, DoctorReport& report);

// "doctor": the steps for --port N (default 1).
void addDoctorCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
