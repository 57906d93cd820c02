// The doctor's system steps on Windows: the COM name, the open with the
// system's message, and the settings the port takes.
#include <windows.h>

#include "doctor/doctor.h"
#include "system_message.h"

namespace quarnctl {

using quarn::sim::systemMessage;

// Goes from the name to the open to the settings, and closes the handle on every way out once the
// port is open. False keeps runDoctor from opening the port through the library.
bool checkSystemSteps(const Options& options, int port, DoctorReport& report) {
    const std::string name = "COM" + std::to_string(port);
    const std::string path = "\\\\.\\" + name;
    char target[512] = "";
    // A name that is not listed is a Note and no failure, because the open decides.
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
        report.step(Verdict::Note, "COM name", name + " is not listed as a device (" + systemMessage(GetLastError()) +
                                                   "); the open below tells whether it exists");
    else
        report.step(Verdict::Ok, "COM name", name + " is " + target);

    // Serial ports must be opened without sharing, hence the 0. A port that another program has
    // open gives ERROR_ACCESS_DENIED.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        report.step(Verdict::Failed, "open", path + ": " + systemMessage(error),
                    error == ERROR_ACCESS_DENIED ? "another program has the port open: close it"
                    : error == ERROR_FILE_NOT_FOUND
                        ? "no such port: look up the adapter's COM number in the Device Manager"
                        : "check the device and its driver");
        return false;
    }
    report.step(Verdict::Ok, "open", path + " opens");

    DCB dcb{};
    // The DCB calls require the structure's size to be filled in first.
    dcb.DCBlength = sizeof dcb;
    const bool plain = port > kLastOverlappedPort;
    if (!GetCommState(h, &dcb)) {
        report.step(Verdict::Failed, "settings", "GetCommState: " + systemMessage(GetLastError()),
                    "this is not a serial port");
        CloseHandle(h);
        return false;
    }
    // Starts from the port's present settings, so the fields not set below, flow control among
    // them, keep their values.
    DCB wanted = dcb;
    wanted.BaudRate = options.baud;
    wanted.ByteSize = 8;
    wanted.Parity = plain ? NOPARITY : EVENPARITY;
    wanted.StopBits = ONESTOPBIT;
    const std::string format = std::to_string(options.baud) + (plain ? " 8N1" : " 8E1");
    if (!SetCommState(h, &wanted)) {
        // The message is built before the next SetCommState can replace the last error.
        const std::string refusal = "the port refuses " + format + " (" + systemMessage(GetLastError()) + ")";
        // Whether the speed or the parity is refused: the same speed without
        // parity. A pty under Wine takes 8N1 but refuses a second 8E1.
        DCB withoutParity = wanted;
        withoutParity.fParity = FALSE;
        withoutParity.Parity = NOPARITY;
        // The plain mode ignores refused settings, so a refusal there is a Note. For even parity
        // the second try separates the causes: if the same speed passes without parity, the parity
        // is at fault, otherwise the advice is another speed.
        if (plain)
            report.step(Verdict::Note, "settings", refusal);
        else if (SetCommState(h, &withoutParity))
            report.step(Verdict::Failed, "settings", refusal + " but takes 8N1: it refuses even parity",
                        "give the port even parity (under Wine on a pty: see \"Even parity under Wine\" in "
                        "docs/troubleshooting.md)");
        else
            report.step(Verdict::Failed, "settings", refusal, "use another --baud");
    } else
        report.step(Verdict::Ok, "settings", "the port takes " + format);
    // Puts the old settings back whichever trial was taken.
    SetCommState(h, &dcb);
    CloseHandle(h);
    // A failed settings step therefore ends the walk here, while Notes let it go on.
    return !report.failed();
}

}  // namespace quarnctl
