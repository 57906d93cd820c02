// Serves the simulated device on a fresh pty, answering at once, for hosts
// outside this process (the DLL under Wine). Makes LINK a symbolic link to
// the pty's slave and serves until SIGTERM or SIGINT.
//
//   quarn_bench_device LINK
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "device_line.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LINK\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the serving thread starts, so that only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    quarn::bench::DeviceLine line(0);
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
