#include <windows.h>

#include "os/console.h"

namespace quarnctl {

namespace {

std::atomic<bool>* stopFlag = nullptr;

// Called on a thread of the system's: Ctrl-C and Ctrl-Break only ask the run
// to stop; closing the window or logging off keep their default.
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (stopFlag) *stopFlag = true;
    return TRUE;
}

}  // namespace

bool outputIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

InterruptCatcher::InterruptCatcher(std::atomic<bool>& stop) {
    stopFlag = &stop;
    SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptCatcher::~InterruptCatcher() {
    SetConsoleCtrlHandler(onControl, FALSE);
    stopFlag = nullptr;
}

}  // namespace quarnctl
