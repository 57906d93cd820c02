// quarnctl as its users meet it: a console call beside the library call it
// makes, against the same simulated device served the same way, taken in
// turns; the start-up of `quarnctl --version`; and `quarnctl decode` of a
// 100 MB trace with its peak memory beside that of a 10 MB one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "bench_support.h"
#include "device/device.h"
#include "serve/line_server.h"
#include "serve/pty.h"

// Runs quarnctl as a child process and times it from outside by wall clock. spawn starts a child;
// finish closes its pipe, reaps it and yields its exit status and peak memory. The console
// benchmarks keep one child alive, learn its port and token from its first line of output, and
// post to it over HTTP in turn with direct library calls on a second device served inside this
// process. The start-up and decode benchmarks time whole runs through medianRun. Each benchmark
// gathers its samples within a single iteration and reports them as counters.
extern char** environ;

namespace quarn::bench {
namespace {

// The quarnctl measured: this build's, or another (QUARN_BENCH_QUARNCTL)
// to set an earlier revision's figures beside these.
std::string quarnctl() {
    const char* other = std::getenv("QUARN_BENCH_QUARNCTL");
    return other && *other ? other : QUARNCTL_PROGRAM;
}

// A child process with its standard output on a pipe (or /dev/null).
struct Child {
    pid_t pid = -1;
    int out = -1;
};

// The first argument must be a path, since posix_spawn does not search PATH. Where a pipe is
// wanted but cannot be made, output goes to /dev/null and `out` stays -1, so a later read from it
// fails at once. The caller owns the pipe's read end until finish closes it.
Child spawn(const std::vector<std::string>& args, bool readOutput) {
    Child child;
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readOutput && pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end: while it is open, a read never sees end of
    // file, and waiting for the line of a child that died early would block for good.
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

// Waits for the child; its exit status, and its peak memory in KB.
int finish(Child& child, long* maxRssKb = nullptr) {
    // Closed before the wait, so that a child blocked on a full pipe gets a write error instead of
    // keeping both sides waiting.
    if (child.out >= 0) close(child.out);
    int status = 0;
    rusage usage{};
    if (child.pid > 0 && wait4(child.pid, &status, 0, &usage) < 0) return -1;
    if (maxRssKb) *maxRssKb = usage.ru_maxrss;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "console: http://127.0.0.1:PORT/?token=TOKEN": the port and the token.
bool readConsoleUrl(int fd, int& port, std::string& token) {
    // Reads byte by byte up to the first newline, or to end of file if the child exits before
    // that.
    std::string text;
    char c;
    while (text.find('\n') == std::string::npos && read(fd, &c, 1) == 1) text += c;
    const std::size_t colon = text.find("127.0.0.1:");
    const std::size_t mark = text.find("?token=");
    if (colon == std::string::npos || mark == std::string::npos) return false;
    // The offsets are the lengths of the two search strings, 10 and 7. With port 8080 and token
    // "ab", `colon` is 16 and `mark` 31: the port is parsed from 26 up to the slash, and the token
    // starts at 38 and is 40 - 31 - 7 = 2 characters long.
    port = std::atoi(text.c_str() + colon + 10);
    token = text.substr(mark + 7, text.find_first_of("\r\n", mark) - mark - 7);
    return port > 0;
}

// One HTTP request on a connection of its own; the response's status.
int httpPost(int port, const std::string& token, const std::string& path, const std::string& body) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // "Connection: close" is what ends the read loop below: it runs until the server closes the
    // connection, so the time of a call covers the complete response.
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Quarn-Token: " + token + "\r\nContent-Type: application/json\r\n" +
                                "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body;
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    std::string response;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // The status follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; a
    // response that starts otherwise, or an empty one, gives -1.
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : -1;
}

// The simulated device on a pty served by the simulator's line server, as
// the console serves its built-in one, for the library's own calls.
class ServedDevice {
public:
    // The thread starts in the body, when all members it works on have been constructed.
    ServedDevice() : pty_(sim::openPty()), server_(device_, mutex_, pty_.master) {
        thread_ = std::thread([this] { server_.run(); });
    }
    // The order matters: the server's thread must have ended before the pty it serves is closed.
    ~ServedDevice() {
        server_.stop();
        thread_.join();
        sim::closePty(pty_);
    }
    const std::string& path() const { return pty_.slavePath; }

private:
    // Members are initialised in the order declared here, so the pty, device and mutex must stay
    // ahead of server_, which is built from them.
    sim::PtyPair pty_;
    sim::Device device_;
    std::mutex mutex_;
    sim::LineServer server_;
    std::thread thread_;
};

// Console call and library call in turns, the same command each time.
void consoleCall(benchmark::State& state, const char* name, int (*call)(unsigned char*, int*, int)) {
    Child console = spawn({quarnctl(), "console"}, true);
    int port = 0;
    std::string token;
    if (console.pid < 0 || !readConsoleUrl(console.out, port, token)) {
        finish(console);
        return fail(state, "the console did not start");
    }
    ServedDevice device;
    // Points COM1 at the served pty; it has to be set before OpenCom opens that port.
    setenv("QUARN_COM1", device.path().c_str(), 1);
    if (OpenCom(1, 8, 0, 2, 115200) != 0) return fail(state, "OpenCom on the served device failed");
    const std::size_t rounds = smoke() ? 5 : 300;
    Samples viaConsole(rounds), direct(rounds);
    const std::string body = std::string("{\"name\": \"") + name + "\"}";
    for (auto _ : state) {
        // Taking turns spreads a slow change in the machine's load over both series alike.
        for (std::size_t i = 0; i < rounds; ++i) {
            unsigned char data[512];
            int status = 0;
            Clock::time_point start = Clock::now();
            const int result = call(data, &status, 3000);
            direct.add(microsecondsSince(start));
            start = Clock::now();
            const int http = httpPost(port, token, "/api/call", body);
            viaConsole.add(microsecondsSince(start));
            // A call succeeds with a result from 0 to just below QUARN_LINK_DONE and HTTP status
            // 200; the first miss ends the benchmark.
            if (result < 0 || result >= QUARN_LINK_DONE || http != 200)
                return fail(state, std::string(name) + " failed: result " + std::to_string(result) + ", HTTP " +
                                       std::to_string(http));
        }
    }
    CloseCom(1);
    // The request must come before finish, which blocks until the console has exited.
    httpPost(port, token, "/api/shutdown", "{}");
    finish(console);
    const double consoleUs = viaConsole.percentile(50), libraryUs = direct.percentile(50);
    state.counters["console_median_us"] = consoleUs;
    state.counters["library_median_us"] = libraryUs;
    state.counters["console_p99_us"] = viaConsole.percentile(99);
    // The difference of the two medians, not the median of the differences: 900 and 650 give 250.
    state.counters["added_us"] = consoleUs - libraryUs;
}

// These two give the library calls the one signature consoleCall takes; CardFrontSide has no data
// to return, so its buffer goes unused.
int requestStatus(unsigned char* data, int* status, int timeout) { return RequestStatus(data, status, timeout); }
int cardFrontSide(unsigned char*, int* status, int timeout) { return CardFrontSide(status, timeout); }

// Runs `args` `runs` times; median wall time in microseconds, or -1.
double medianRun(const std::vector<std::string>& args, std::size_t runs, long* maxRssKb = nullptr) {
    Samples samples(runs);
    for (std::size_t i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        Child child = spawn(args, false);
        // Each run overwrites the peak memory, so the caller gets that of the last run, not the
        // highest. The first non-zero exit status abandons the series.
        if (finish(child, maxRssKb) != 0) return -1;
        samples.add(microsecondsSince(start));
    }
    return samples.percentile(50);
}

void startUp(benchmark::State& state) {
    const std::size_t runs = smoke() ? 3 : 200;
    double version = 0, nothing = 0;
    for (auto _ : state) {
        version = medianRun({quarnctl(), "--version"}, runs);
        nothing = medianRun({"/bin/true"}, runs);
    }
    if (version < 0 || nothing < 0) return fail(state, "quarnctl --version failed");
    state.counters["version_median_us"] = version;
    state.counters["true_median_us"] = nothing;  // the cost of starting any program
}

// A trace of `megabytes` MB: exchanges as the library traces them, a
// long image frame among short commands and queries.
std::string writeTrace(std::size_t megabytes) {
    // A writable array, because mkstemp replaces the X's in place. Only the name is kept: the
    // descriptor is closed and the stream opens the file again. The caller must remove the file;
    // an empty path means it could not be created.
    char path[] = "/tmp/quarn-bench-trace-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    std::string image = "W 02 4A";
    // Each byte adds three characters, so the line comes to 7 + 1200 + 6 = 1213 and makes up most
    // of an exchange's size.
    for (int i = 0; i < 400; ++i) image += " 5A";
    image += " 03 1B";
    const std::vector<std::string> exchange = {"W 02 5F 03 5C", "R 06",          "R 02", "R 5F 00 03 5C",
                                               "W 06",          "W 02 59 03 5A", "R 06", "R 02 59 00 30 30 30 30 03 5A",
                                               "W 06",          image,           "R 06", "R 02 4A 00 03 49",
                                               "W 06"};
    std::ofstream out(path);
    out << "# QuarnDll line trace 1: ms W|R bytes\n";
    std::uint32_t ms = 0;
    // The size is checked between exchanges, so the trace ends with a whole one and runs slightly
    // over: for 2 MB it stops at the first exchange that reaches 2097152 bytes, header not
    // counted.
    for (std::size_t written = 0; written < megabytes << 20;) {
        for (const std::string& line : exchange) {
            const std::string text = std::to_string(ms++) + " " + line + "\n";
            out << text;
            written += text.size();
        }
    }
    return path;
}

void decode(benchmark::State& state) {
    // 100 and 10 MB in a full run; in a smoke run 2 / 10 is 0, which leaves the small trace with
    // its header line alone.
    const std::size_t large = smoke() ? 2 : 100, small = large / 10;
    const std::string largeTrace = writeTrace(large), smallTrace = writeTrace(small);
    long largeRss = 0, smallRss = 0;
    double largeUs = 0;
    for (auto _ : state) {
        largeUs = medianRun({quarnctl(), "decode", largeTrace}, smoke() ? 1 : 3, &largeRss);
        medianRun({quarnctl(), "decode", smallTrace}, 1, &smallRss);
    }
    // Removed before the result is checked, so a failed decode leaves no trace files behind.
    std::remove(largeTrace.c_str());
    std::remove(smallTrace.c_str());
    if (largeUs < 0) return fail(state, "quarnctl decode failed");
    state.counters["trace_mb"] = static_cast<double>(large);
    state.counters["decode_s"] = largeUs / 1e6;
    state.counters["max_rss_kb"] = static_cast<double>(largeRss);
    // Set beside max_rss_kb, this shows whether memory grows with the length of the trace.
    state.counters["max_rss_kb_tenth"] = static_cast<double>(smallRss);
}

// One iteration each, because the functions repeat the work themselves; otherwise the benchmark
// library would choose its own count and repeat the entire series.
void registerAll() {
    benchmark::RegisterBenchmark("Console/RequestStatus", consoleCall, "RequestStatus", requestStatus)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Console/CardFrontSide", consoleCall, "CardFrontSide", cardFrontSide)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/Version", startUp)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decode/Trace", decode)->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace quarn::bench

int main(int argc, char** argv) { return quarn::bench::runMain(argc, argv, quarn::bench::registerAll); }
