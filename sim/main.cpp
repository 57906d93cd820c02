// quarn-sim: the device simulator on a pty or a serial device, printing the
// decoded traffic of the line.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_watch.h"
#include "line_server.h"
#include "options.h"
#include "pty.h"
#include "trace.h"

namespace {

using namespace quarn::sim;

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
    std::signal(SIGPIPE, SIG_IGN);
}

// Replaces an old symlink at `link`, but nothing else.
bool makeLink(const std::string& target, const std::string& link) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "quarn-sim: %s exists and is not a symlink\n", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::perror(("quarn-sim: symlink " + link).c_str());
        return false;
    }
    return true;
}

class TracePrinter {
public:
    explicit TracePrinter(const TraceOptions& options)
        : host_(Direction::HostToDevice, options), device_(Direction::DeviceToHost, options) {}

    void host(const std::uint8_t* data, std::size_t length) { print(host_.feed(data, length)); }
    void device(const std::uint8_t* data, std::size_t length) { print(device_.feed(data, length)); }
    void finish() {
        print(host_.finish());
        print(device_.finish());
    }

private:
    void print(const std::vector<std::string>& lines) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        for (const std::string& line : lines) {
            std::printf("%9.3f %s\n", seconds, line.c_str());
            std::fflush(stdout);
        }
    }

    TraceDecoder host_;
    TraceDecoder device_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int serve(const Options& options) {
    Device device;
    device.behaviour() = options.behaviour;
    device.state().statusByte = options.statusByte;
    device.state().trackCodes = options.trackCodes;
    std::mutex mutex;

    PtyPair pty;
    int fd = -1;
    if (!options.tty.empty()) {
        fd = openTty(options.tty, options.ttySpeed, options.ttyParity);
        std::printf("%s\n", options.tty.c_str());
    } else {
        pty = openPty();
        fd = pty.master;
        if (!options.link.empty() && !makeLink(pty.slavePath, options.link)) {
            closePty(pty);
            return 1;
        }
        std::printf("%s\n", pty.slavePath.c_str());
    }
    std::fflush(stdout);

    TraceOptions traceOptions;
    traceOptions.showBytes = options.showBytes;
    traceOptions.trackCodes = options.trackCodes;
    TracePrinter printer(traceOptions);

    {
        LineServer server(device, mutex, fd);
        std::unique_ptr<HostWatch> watch;
        if (options.tty.empty()) {
            watch = std::make_unique<HostWatch>(pty);
            server.alsoWatch(watch->fd(), [&] { watch->handle(); });
        }
        if (!options.quiet) {
            server.onHostBytes([&](const std::uint8_t* d, std::size_t n) { printer.host(d, n); });
            server.onDeviceBytes([&](const std::uint8_t* d, std::size_t n) { printer.device(d, n); });
        }
        g_server = &server;
        installSignals();
        server.run();
        g_server = nullptr;
    }
    if (!options.quiet) printer.finish();

    if (!options.link.empty()) unlink(options.link.c_str());
    if (options.tty.empty())
        closePty(pty);
    else
        close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "quarn-sim: %s\n\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        return serve(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarn-sim: %s\n", e.what());
        return 1;
    }
}
