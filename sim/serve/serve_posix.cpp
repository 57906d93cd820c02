// quarn-sim's line on POSIX systems: a new pty (with --link, a symlink to
// it) or a serial device (--tty).
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "serve/host_watch.h"
#include "serve/line_server.h"
#include "serve/pty.h"
#include "serve/serving.h"

namespace quarn::sim {

namespace {

// The server that onSignal stops; null except around run().
LineServer* g_server = nullptr;

extern "C" void onSignal(int) {
    if (g_server != nullptr) g_server->stop();
}

void installSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of ending the
    // process before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
}

// Replaces an old symlink at `link`, but nothing else.
bool makeLink(const std::string& target, const std::string& link) {
    struct stat st {};
    // lstat looks at the link itself, so one whose old pty is gone is still found; stat would
    // follow it and fail.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "quarn-sim: %s exists and is not a symlink\n", link.c_str());
            return false;
        }
        // symlink does not overwrite, so the old link has to go first.
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::perror(("quarn-sim: symlink " + link).c_str());
        return false;
    }
    return true;
}

}  // namespace

int serveLine(const Options& options, Served& served) {
    if (!options.port.empty()) {
        std::fprintf(stderr, "quarn-sim: --port is for Windows; here use --tty DEVICE or a pty\n");
        return 2;
    }
    PtyPair pty;
    int fd = -1;
    if (!options.tty.empty()) {
        fd = openTty(options.tty, options.ttySpeed, options.ttyParity);
        std::printf("%s\n", options.tty.c_str());
    } else {
        pty = openPty();
        fd = pty.master;
        // The link is made before the path is printed, so a program waiting for that line can use
        // either name.
        if (!options.link.empty() && !makeLink(pty.slavePath, options.link)) {
            closePty(pty);
            return 1;
        }
        std::printf("%s\n", pty.slavePath.c_str());
    }
    // stdout is buffered when it is a pipe, and a reader there needs the path while the server
    // runs.
    std::fflush(stdout);

    TracePrinter printer(options);

    {
        LineServer server(served.responder(), served.mutex, fd);
        std::unique_ptr<HostWatch> watch;
        if (options.tty.empty()) {
            watch = std::make_unique<HostWatch>(pty);
            server.alsoWatch(watch->fd(), [&] { watch->handle(); });
        }
        if (!options.quiet) {
            server.onHostBytes([&](const std::uint8_t* d, std::size_t n) { printer.host(d, n); });
            server.onDeviceBytes([&](const std::uint8_t* d, std::size_t n) { printer.device(d, n); });
        }
        // Set before the handlers go in, so that the first signal finds the server.
        g_server = &server;
        installSignals();
        server.run();
        g_server = nullptr;
    }
    if (!options.quiet) printer.finish();

    if (!options.link.empty()) unlink(options.link.c_str());
    // The server leaves fd open. For a pty it is pty.master, which closePty closes together with
    // the slave.
    if (options.tty.empty())
        closePty(pty);
    else
        close(fd);
    return 0;
}

}  // namespace quarn::sim
