// Serves the simulated device on a fresh pty, for hosts outside this process
// (the DLL under Wine): answering at once, after MS milliseconds (--think)
// or never (--silent). Makes LINK a symbolic link to the pty's slave and
// serves until SIGTERM or SIGINT.
//
//   quarn_bench_device LINK [--think MS | --silent]
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_line.h"

int main(int argc, char** argv) {
    quarn::sim::Behaviour behaviour;
    const bool think = argc == 4 && std::strcmp(argv[2], "--think") == 0;
    const bool silent = argc == 3 && std::strcmp(argv[2], "--silent") == 0;
    if (argc != 2 && !think && !silent) {
        std::fprintf(stderr, "usage: %s LINK [--think MS | --silent]\n", argv[0]);
        return 2;
    }
    if (think) behaviour.thinkMs = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    behaviour.silent = silent;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the serving thread starts, so that only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    quarn::bench::DeviceLine line(0, behaviour);
    unlink(argv[1]);
    if (symlink(line.slavePath().c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s\n", line.slavePath().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    unlink(argv[1]);
    return 0;
}
