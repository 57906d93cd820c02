// A native peer for the Windows tests: opens a pseudo-terminal, makes a
// symbolic link to its slave side, prints the slave's path and echoes every
// byte that arrives back to the sender until it is stopped (SIGTERM/SIGINT). Wine maps a COM port
// to the link, so a program under Wine talks to this peer over a real pty.
//
//   pty-peer LINK
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

bool writeAll(int fd, const unsigned char* bytes, ssize_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, static_cast<size_t>(count));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        bytes += n;
        count -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LINK\n", argv[0]);
        return 2;
    }
    const char* link = argv[1];

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    const char* slaveName = ptsname(master);
    // Holding the slave open keeps the master readable while the program
    // under test closes and reopens the port (else reads give EIO).
    const int slave = open(slaveName, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::perror(slaveName);
        return 1;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    unlink(link);
    if (symlink(slaveName, link) != 0) {
        std::perror(link);
        return 1;
    }
    std::printf("%s\n", slaveName);
    std::fflush(stdout);

    unsigned char buffer[4096];
    while (!g_stop) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) continue;
        if (!writeAll(master, buffer, n)) break;
        // Shown by the test fixture when a test fails.
        std::printf("echoed %zd bytes\n", n);
        std::fflush(stdout);
    }
    unlink(link);
    close(slave);
    close(master);
    return 0;
}
