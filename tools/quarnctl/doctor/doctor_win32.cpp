// The doctor's system steps on Windows: the COM name, whether another
// program holds the port, the open with the system's message, and the
// settings the port takes.
#include <windows.h>

#include "doctor/doctor.h"
#include "os/comm_settings_win32.h"
#include "os/port_held.h"
#include "windows/system_message.h"

namespace quarnctl {

namespace {

using quarn::sim::systemMessage;

// What the steps find out and hand on, from the COM name to the open port.
struct PortContext {
    PortContext(const Options& o, int n, DoctorReport& r)
        : options(o), port(n), report(r), name("COM" + std::to_string(n)), path("\\\\.\\" + name) {}
    // The handle was opened without sharing, so it must be closed before deviceSteps opens the
    // same port through the library.
    ~PortContext() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    PortContext(const PortContext&) = delete;
    PortContext& operator=(const PortContext&) = delete;

    const Options& options;
    const int port;
    DoctorReport& report;
    const std::string name;  // COM3
    const std::string path;  // \\.\COM3
    // CreateFileA reports failure with this value and not with null, so it also marks a port not
    // yet opened.
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// A step reports itself and says whether the ones after it can be tested.
using Step = bool (*)(PortContext& c);

// Returns true in both cases, because an unlisted name is only a Note and openStep settles the
// question. QueryDosDeviceA can return several strings one after another; the text shows the
// first, which is the current mapping.
bool comNameStep(PortContext& c) {
    char target[512] = "";
    if (QueryDosDeviceA(c.name.c_str(), target, sizeof target) == 0)
        c.report.step(Verdict::Note, "COM name",
                      c.name + " is not listed as a device (" + systemMessage(GetLastError()) +
                          "); the open below tells whether it exists");
    else
        c.report.step(Verdict::Ok, "COM name", c.name + " is " + target);
    return true;
}

// Prints nothing when the port is free. It runs ahead of the open so that a held port is reported
// with heldReason's text and not just with the system's message.
bool heldStep(PortContext& c) {
    const std::string held = heldReason(c.port);
    if (held.empty()) return true;
    c.report.step(Verdict::Failed, "held by another process", held, "another program has the port open: close it");
    return false;
}

bool openStep(PortContext& c) {
    // Communication ports require share mode 0 and OPEN_EXISTING. Without the overlapped flag this
    // handle is synchronous for each port number, whichever mode the library itself uses.
    c.handle = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        c.report.step(Verdict::Failed, "open", c.path + ": " + systemMessage(error),
                      error == ERROR_FILE_NOT_FOUND
                          ? "no such port: look up the adapter's COM number in the Device Manager"
                          : "check the device and its driver");
        return false;
    }
    c.report.step(Verdict::Ok, "open", c.path + " opens");
    return true;
}

bool settingsStep(PortContext& c) {
    const bool plain = c.port > kLastOverlappedPort;
    // Port 2 is checked for overlapped mode and port 3 for plain mode, as portMode describes them.
    const SettingsCheck settings = checkSettings(c.handle, c.options.baud, plain);
    // A refusal here ends the walk, so the device is not queried, except for Refused in plain
    // mode, which becomes a Note.
    switch (settings.kind) {
        case SettingsCheck::Kind::Taken: c.report.step(Verdict::Ok, "settings", settings.text); return true;
        case SettingsCheck::Kind::Unreadable:
            c.report.step(Verdict::Failed, "settings", settings.text, "this is not a serial port");
            return false;
        case SettingsCheck::Kind::ParityRefused:
            c.report.step(Verdict::Failed, "settings", settings.text,
                          "give the port even parity (under Wine on a pty: see \"Even parity under Wine\" in "
                          "docs/troubleshooting.md)");
            return false;
        case SettingsCheck::Kind::Refused:
            // Plain mode sets 8N1 whatever is refused.
            if (plain) {
                c.report.step(Verdict::Note, "settings", settings.text);
                return true;
            }
            c.report.step(Verdict::Failed, "settings", settings.text, "use another --baud");
            return false;
    }
    // Each case above returns, so this is reached only if kind holds a value that no case names.
    return false;
}

// openStep must precede settingsStep, which uses the handle it leaves in the context.
constexpr Step kSystemSteps[] = {comNameStep, heldStep, openStep, settingsStep};

}  // namespace

bool checkSystemSteps(const Options& options, int port, DoctorReport& report) {
    PortContext context(options, port, report);
    for (Step step : kSystemSteps)
        if (!step(context)) return false;
    return true;
}

}  // namespace quarnctl
