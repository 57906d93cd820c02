// The doctor's system steps on Windows: the COM name, whether another
// program holds the port, the open with the system's message, and the
// settings the port takes.
#include <windows.h>

#include "doctor/doctor.h"
#include "os/comm_settings_win32.h"
#include "os/port_held.h"
#include "system_message.h"

namespace quarnctl {

using quarn::sim::systemMessage;

bool checkSystemSteps(const Options& options, int port, DoctorReport& report) {
    const std::string name = "COM" + std::to_string(port);
    const std::string path = "\\\\.\\" + name;
    char target[512] = "";
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
        report.step(Verdict::Note, "COM name", name + " is not listed as a device (" + systemMessage(GetLastError()) +
                                                   "); the open below tells whether it exists");
    else
        report.step(Verdict::Ok, "COM name", name + " is " + target);

    const std::string held = heldReason(port);
    if (!held.empty()) {
        report.step(Verdict::Failed, "held by another process", held, "another program has the port open: close it");
        return false;
    }
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        report.step(Verdict::Failed, "open", path + ": " + systemMessage(error),
                    error == ERROR_FILE_NOT_FOUND
                        ? "no such port: look up the adapter's COM number in the Device Manager"
                        : "check the device and its driver");
        return false;
    }
    report.step(Verdict::Ok, "open", path + " opens");

    const SettingsCheck settings = checkSettings(h, options.baud, port > kLastOverlappedPort);
    switch (settings.kind) {
    case SettingsCheck::Kind::Taken: report.step(Verdict::Ok, "settings", settings.text); break;
    case SettingsCheck::Kind::Unreadable:
        report.step(Verdict::Failed, "settings", settings.text, "this is not a serial port");
        break;
    case SettingsCheck::Kind::ParityRefused:
        report.step(Verdict::Failed, "settings", settings.text,
                    "give the port even parity (under Wine on a pty: see \"Even parity under Wine\" in "
                    "docs/troubleshooting.md)");
        break;
    case SettingsCheck::Kind::Refused:
        // Plain mode sets 8N1 whatever is refused.
        if (port > kLastOverlappedPort)
            report.step(Verdict::Note, "settings", settings.text);
        else
            report.step(Verdict::Failed, "settings", settings.text, "use another --baud");
        break;
    }
    CloseHandle(h);
    return !report.failed();
}

}  // namespace quarnctl
