// The console as quarnctl issue uses it: whether the output is one (for
// the progress bar), and Ctrl-C caught as a request to stop after the
// current card. console_posix.cpp (SIGINT) and console_win32.cpp
// (SetConsoleCtrlHandler) give them.
#pragma once

#include <atomic>

namespace quarnctl {

// Whether standard output is a terminal or a console window.
bool outputIsConsole();

// While it lives, Ctrl-C sets `stop` instead of ending the process; the
// default comes back when it ends. One at a time.
class InterruptCatcher {
public:
    explicit InterruptCatcher(std::atomic<bool>& stop);
    ~InterruptCatcher();
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

}  // namespace quarnctl
