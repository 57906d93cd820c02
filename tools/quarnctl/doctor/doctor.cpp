/*
 * Runs the doctor command: the platform's system steps first, then a note on the port mode, then a
 * real open and two queries through the library. The steps report to one DoctorReport, which
 * prints each line at once and remembers the name of the first failure; that name decides the
 * verdict line and the exit status. The device steps run only when checkSystemSteps returns true,
 * and a port that they opened is closed again on each way out of them.
 */
#include "doctor/doctor.h"

#include "QuarnDll.h"
#include "link/result_codes.h"
#include "core/open_reason.h"
#include "exports/report.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "os/system.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

namespace {

// Reports a Note, which does not count as a failure. With --baud 9600, port 2 is described as 8
// data bits, even parity and 1 stop bit at 9600, and port 3 as 8N1 with flow control.
void portMode(const Options& options, int port, DoctorReport& report) {
    if (port <= kLastOverlappedPort) {
        report.step(Verdict::Note, "port mode",
                    "COM" + std::to_string(port) +
                        " opens in overlapped mode (ports 0 to 2): the caller's line format (quarnctl gives 8 data "
                        "bits, even parity, 1 stop bit at " +
                        std::to_string(options.baud) +
                        " baud), no flow control; a command takes as long as the "
                        "device needs");
        return;
    }
    report.step(Verdict::Note, "port mode",
                "COM" + std::to_string(port) +
                    " opens in plain mode (ports 3 to 10): 8N1 whatever the caller gives, CTS/DSR output flow "
                    "control (a three-wire cable without CTS and DSR stalls every write), refused settings "
                    "ignored, and about 400 ms a command (two 200 ms read time-outs); ports 0 to 2 have none of "
                    "this");
}

// Turns a library result into a step. The result is a data length only when it is not negative and
// isResultCode does not claim it; only then are status and the first result bytes of data used. A
// length of 0 leaves the data part out of the text.
void query(const char* name, int result, int status, const unsigned char* data, DoctorReport& report) {
    if (result >= 0 && !quarn::isResultCode(result)) {
        const std::vector<std::uint8_t> bytes(data, data + result);
        report.step(Verdict::Ok, name,
                    "the device answers: status " + describeStatus(status) +
                        (bytes.empty() ? std::string() : ", data \"" + printableText(bytes) + "\""));
        return;
    }
    report.step(Verdict::Failed, name, describeCode(result),
                result == QUARN_LINK_ERR_TIMEOUT
                    ? "check that the device is on, the cable (a null-modem cable for a PC-to-PC link), and that "
                      "--baud matches the device's speed; try --timeout 5000"
                    : "the line carries something, but not the device's answer: check --baud and the cable");
}

// Opens the port through the library, as an application would, and asks the
// device for its status and ROM version.
void deviceSteps(const Options& options, int port, DoctorReport& report) {
    std::string reason;
    // Zero means open. Any other result ends the device steps here, with nothing to close.
    const int opened = openComWithReason(port, options.baud, reason);
    if (opened != 0) {
        report.step(Verdict::Failed, "OpenCom",
                    "OpenCom(" + std::to_string(port) + ", " + std::to_string(kByteSize) + ", " +
                        std::to_string(kOneStopBit) + ", " + std::to_string(kEvenParity) + ", " +
                        std::to_string(options.baud) + ") returned -1" +
                        (reason.empty() ? std::string() : ": " + reason),
                    "see the steps above");
        return;
    }
    report.step(Verdict::Ok, "OpenCom", "COM" + std::to_string(port) + " opens through the library");
    int status = 0;
    // Both queries share this buffer; query copies out only as many bytes as its own result
    // counts, so data left from the first call does not show in the second.
    unsigned char data[512] = {};
    int result = RequestStatus(data, &status, options.timeoutMs);
    query("RequestStatus", result, status, data, report);
    // After a time-out the second query would most likely wait just as long for nothing, so it is
    // skipped. Other failures still go on to the ROM query.
    if (result == QUARN_LINK_ERR_TIMEOUT) {
        CloseCom(port);
        return;
    }
    result = RequestROMStatus(data, &status, options.timeoutMs);
    query("RequestROMStatus", result, status, data, report);
    CloseCom(port);
}

}  // namespace

// Keeps only the first Failed step's name. DoctorReport::failed() tests that name for emptiness,
// so a failing step must come with a name that is not empty.
void DoctorReport::step(Verdict verdict, const std::string& name, const std::string& text, const std::string& fix) {
    const char* mark = verdict == Verdict::Ok ? "ok      " : verdict == Verdict::Note ? "note    " : "failed  ";
    out_ << mark << name << ": " << text << "\n";
    if (!fix.empty()) out_ << "        fix: " << fix << "\n";
    if (verdict == Verdict::Failed && firstFailure_.empty()) firstFailure_ = name;
}

namespace {

constexpr const char* kDoctorHelp =
    "Checks each step from the COM number to a device that answers and prints it\n"
    "as ok or failed, with the fix: on Linux the mapping (QUARN_COM<N>, the ports\n"
    "file or /dev/ttyS<N-1>), the path, whether it is a tty, the permission and its\n"
    "group, other processes that hold it, the line settings it takes and the port\n"
    "mode; on Windows the COM name, the open with the system's message and the\n"
    "settings; then whether the device answers RequestStatus and\n"
    "RequestROMStatus. Default port 1. Exit status 0 when every step is ok.";

int runDoctor(const Options& options, std::ostream& out, std::ostream& err) {
    const int port = options.port ? *options.port : kSimulatorPort;
    std::string error;
    // The device must be mapped before the first step, because the steps and the open look the
    // port up by its number. A refused mapping is a usage error and goes to err before any step is
    // printed.
    if (!options.device.empty() && !mapDevice(port, options.device, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitUsage;
    }
    out << "doctor: COM" << port << "\n";
    DoctorReport report(out);
    // True does not mean that each step was ok: the Linux line settings step can fail and still
    // let the device be asked. That is why report.failed() is tested afterwards on both paths.
    if (checkSystemSteps(options, port, report)) {
        portMode(options, port, report);
        deviceSteps(options, port, report);
    }
    if (report.failed()) {
        out << "verdict: failed at " << report.firstFailure() << "\n";
        return kExitFailure;
    }
    out << "verdict: ok, COM" << port << " reaches a device that answers\n";
    return kExitSuccess;
}

}  // namespace

void addDoctorCommand(CLI::App& tool, CommandRun& chosen) {
    addCommand(tool, chosen, "doctor", "check each step from COM port to device, with the fix for what fails",
               runDoctor)
        ->footer(kDoctorHelp);
}

}  // namespace quarnctl
