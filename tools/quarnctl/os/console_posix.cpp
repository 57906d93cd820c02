/*
 * Routes SIGINT into a caller's flag through one file-wide pointer, and tests standard output for
 * a terminal.
 */
#include <unistd.h>

#include <csignal>

#include "os/console.h"

namespace quarnctl {

namespace {

std::atomic<bool>* stopFlag = nullptr;

extern "C" void onInterrupt(int) {
    if (stopFlag) *stopFlag = true;
}

}  // namespace

bool outputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

InterruptCatcher::InterruptCatcher(std::atomic<bool>& stop) {
    // Set before the handler goes in, so an early Ctrl-C is not lost.
    stopFlag = &stop;
    std::signal(SIGINT, onInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
    std::signal(SIGINT, SIG_DFL);
    stopFlag = nullptr;
}

}  // namespace quarnctl
