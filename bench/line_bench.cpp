// The library on a real pty with the simulated device on the master side:
// round trips beside a plain termios baseline, the sweep over payload size,
// the paced line beside its floor, PImg, and the cost of every command (heap
// allocations, CPU time, system calls). A call that fails, or a command that
// allocates after OpenCom, fails the run.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "alloc_counter.h"
#include "baseline_link.h"
#include "bench_support.h"
#include "command_calls.h"
#include "device_line.h"
#include "line_floor.h"
#include "loaded_library.h"
#include "os_handoff.h"
#include "link/line_quiet.h"
#include "syscall_counter.h"

namespace {

using namespace quarn::bench;

constexpr int kTimeout = 5000;
// The port's speed where the device answers at once: it sets the settle time.
constexpr std::uint32_t kUnpacedBaud = 9600;
constexpr unsigned kBitsPerCharacter = 10;  // as the simulator paces

enum class Mode { Overlapped, Plain, Baseline };

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::Overlapped: return "overlapped";
        case Mode::Plain: return "plain";
        case Mode::Baseline: return "baseline";
    }
    return "";
}

// COM1 is opened in overlapped mode, COM3 in plain mode.
int portNumber(Mode mode) { return mode == Mode::Plain ? 3 : 1; }

std::vector<std::uint8_t> commandFrame(std::uint8_t code, const std::vector<std::uint8_t>& params) {
    std::vector<std::uint8_t> frame;
    frame.reserve(params.size() + 4);
    frame.push_back(0x02);
    frame.push_back(code);
    for (std::uint8_t byte : params) frame.push_back(byte);
    frame.push_back(0x03);
    std::uint8_t bcc = 0;
    for (std::size_t i = 1; i < frame.size(); ++i) bcc ^= frame[i];
    frame.push_back(bcc);
    return frame;
}

// One of the calls measured: the export and the frame it puts on the line.
struct Exchange {
    std::string name;
    int patternLength;  // SettingTwoByteExtnChar only; -1 for the others
    std::vector<std::uint8_t> frame;
    bool query = false;  // its reply's payload goes to the caller
    int call(int timeout) const {
        // One status and reply area per calling thread.
        thread_local int status = 0;
        thread_local unsigned char reply[512];
        if (name == "CardFrontSide") return CardFrontSide(&status, timeout);
        if (name == "RequestStatus") return RequestStatus(reply, &status, timeout);
        if (name == "SettingPrintChar") return SettingPrintChar(0, 100, 200, kPrintText, &status, timeout);
        return twoByteExtnChar(patternLength, timeout);
    }
    static constexpr const char* kPrintText = "Card 0042";
};

Exchange cardFrontSide() { return {"CardFrontSide", -1, commandFrame(0x53, {})}; }
Exchange requestStatus() { return {"RequestStatus", -1, commandFrame(0x59, {}), true}; }
// Direction 0 at (100, 200): "0,100,200," and the text.
Exchange settingPrintChar() {
    const std::string params = std::string("0,100,200,") + Exchange::kPrintText;
    return {"SettingPrintChar", -1, commandFrame(0x41, std::vector<std::uint8_t>(params.begin(), params.end()))};
}
Exchange twoByte(int patternLength) {
    std::vector<std::uint8_t> params{'1', ',', 'M', ','};
    params.insert(params.end(), patternBytes(), patternBytes() + patternLength);
    return {"SettingTwoByteExtnChar" + std::to_string(patternLength), patternLength, commandFrame(0x44, params)};
}

// The library's port on the device line, open for the life of the object.
class LibraryPort {
public:
    LibraryPort(Mode mode, const DeviceLine& line) : number_(portNumber(mode)) {
        const std::string variable = "QUARN_COM" + std::to_string(number_);
        setenv(variable.c_str(), line.slavePath().c_str(), 1);
        open_ = OpenCom(number_, 8, 0, 2, line.baud() == 0 ? kUnpacedBaud : line.baud()) == 0;
    }
    ~LibraryPort() {
        if (open_) CloseCom(number_);
    }
    bool open() const { return open_; }

private:
    int number_;
    bool open_;
};

// Length of the reply frame the device sends for `frame` (STX to BCC), as
// the library receives it, or 0.
std::size_t replyFrameLength(const std::vector<std::uint8_t>& frame) {
    static unsigned char payload[512];
    const int n = SendCommand(frame.data(), static_cast<int>(frame.size()), kTimeout, payload);
    return n > 0 && n < 0x9000 ? static_cast<std::size_t>(n) + 3 : 0;
}

// Counts what the measured loop costs on this thread.
class CostMeter {
public:
    CostMeter() : allocations_(allocationsOnThisThread()), syscalls_(counter_.read()) {}
    void report(benchmark::State& state) {
        const double calls = static_cast<double>(state.iterations());
        allocations_ = allocationsOnThisThread() - allocations_;
        state.counters["allocs_per_call"] = static_cast<double>(allocations_) / calls;
        if (counter_.available())
            state.counters["syscalls_per_call"] = static_cast<double>(counter_.read() - syscalls_) / calls;
    }
    std::uint64_t allocations() const { return allocations_; }
    // Runs `between` outside the figures: what it costs is not the calls'.
    template <typename Between>
    void leaveOut(Between between) {
        const std::uint64_t allocations = allocationsOnThisThread();
        const std::uint64_t syscalls = counter_.read();
        between();
        allocations_ += allocationsOnThisThread() - allocations;
        // Each reading of the counter is a system call of its own: the second
        // is in the difference, the first one not.
        syscalls_ += counter_.read() - syscalls + (counter_.available() ? 1 : 0);
    }

private:
    SyscallCounter counter_;
    std::uint64_t allocations_;
    std::uint64_t syscalls_;
};

// Before a sample on a paced line, untimed: waits until the previous call's
// ACK has crossed, so that the sample is the one exchange its floor counts,
// and then for a point of the millisecond tick that moves on by a fixed step
// from sample to sample. The reception's waits end on the tick; calls made
// one right behind the other all start just behind the tick where the one
// before ended, so their times would show one point of the tick, up to a
// whole tick off the typical call.
void startOnQuietLine(std::uint32_t baud, std::size_t sample) {
    constexpr double kGoldenStep = 0.6180339887;  // spreads any number of samples evenly
    const auto crossed = Clock::now() + std::chrono::microseconds(
                                            static_cast<std::int64_t>(2000 * msPerByte(baud, kBitsPerCharacter)));
    const auto tick = std::chrono::ceil<std::chrono::milliseconds>(crossed.time_since_epoch());
    const double phase = std::fmod(static_cast<double>(sample) * kGoldenStep, 1.0);
    std::this_thread::sleep_until(Clock::time_point(tick) +
                                  std::chrono::microseconds(static_cast<std::int64_t>(phase * 1000)));
}

// Samples taken one after another, in runs of this many: a paced figure is
// the median of its runs' medians, which one run's spread does not tip over.
constexpr std::size_t kSamplesPerRun = 5;

// Sets ratio, the median over the runs of each run's median against
// `floorUs`, beside the lowest and the highest and the count of runs.
void reportRunRatios(benchmark::State& state, const std::vector<double>& inOrder, double floorUs) {
    std::vector<double> ratios;
    for (std::size_t at = 0; at + kSamplesPerRun <= inOrder.size(); at += kSamplesPerRun) {
        Samples run(kSamplesPerRun);
        for (std::size_t i = at; i < at + kSamplesPerRun; ++i) run.add(inOrder[i]);
        ratios.push_back(run.percentile(50) / floorUs);
    }
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[(ratios.size() - 1) / 2];
    state.counters["ratio_lowest"] = ratios.front();
    state.counters["ratio_highest"] = ratios.back();
    state.counters["runs"] = static_cast<double>(ratios.size());
}

// Sets floor_ms, what the exchange takes on a line at `baud`, and the run
// ratios of the samples (in the order taken) against it.
void reportAgainstFloor(benchmark::State& state, Mode mode, const Exchange& exchange, std::uint32_t baud,
                        std::size_t replyLength, const std::vector<double>& inOrder) {
    LineTiming timing{msPerByte(baud, kBitsPerCharacter), mode == Mode::Plain};
    timing.settleMs = settlesReply(exchange.query, replyLength) ? quarn::settleTimeMs(baud) : 0;
    const double floor = exchangeFloorMs(timing, exchange.frame.size(), replyLength);
    state.counters["floor_ms"] = floor;
    reportRunRatios(state, inOrder, floor * 1000.0);
}

void reportFrameBytes(benchmark::State& state, const Exchange& exchange, std::size_t replyLength) {
    state.counters["frame_bytes"] = static_cast<double>(exchange.frame.size());
    state.counters["reply_bytes"] = static_cast<double>(replyLength);
}

// The library's round trips on its open port; on a paced line each starts
// on a quiet line, outside the figures.
void libraryRoundTrips(benchmark::State& state, Mode mode, const Exchange& exchange, std::uint32_t baud,
                       std::size_t replyLength) {
    Samples samples(static_cast<std::size_t>(state.max_iterations));
    int result = 0;
    CostMeter cost;
    for (auto _ : state) {
        if (baud != 0) cost.leaveOut([&] { startOnQuietLine(baud, samples.size()); });
        const Clock::time_point start = Clock::now();
        result = exchange.call(kTimeout);
        samples.add(microsecondsSince(start));
        if (!succeeded(result)) break;
    }
    if (!succeeded(result)) return fail(state, exchange.name + " returned " + std::to_string(result));
    cost.report(state);
    if (cost.allocations() != 0) return fail(state, "heap allocations on the command path");
    const std::vector<double> inOrder = samples.values();  // report() sorts them
    samples.report(state);
    if (baud != 0) reportAgainstFloor(state, mode, exchange, baud, replyLength, inOrder);
    reportFrameBytes(state, exchange, replyLength);
}

// The same round trips through the plain termios baseline.
void baselineRoundTrips(benchmark::State& state, const DeviceLine& line, const Exchange& exchange,
                        std::size_t replyLength) {
    BaselineLink link(line.slavePath().c_str());
    if (!link.isOpen()) return fail(state, "baseline cannot open " + line.slavePath());
    std::vector<std::uint8_t> reply(replyLength);
    Samples samples(static_cast<std::size_t>(state.max_iterations));
    bool ok = true;
    SyscallCounter counter;
    const std::uint64_t syscalls = counter.read();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ok = link.roundTrip(exchange.frame.data(), exchange.frame.size(), reply.data(), replyLength);
        samples.add(microsecondsSince(start));
        if (!ok) break;
    }
    if (!ok) return fail(state, "baseline round trip failed");
    if (counter.available())
        state.counters["syscalls_per_call"] = static_cast<double>(counter.read() - syscalls) /
                                              static_cast<double>(state.iterations());
    samples.report(state);
    reportFrameBytes(state, exchange, replyLength);
}

// Round trips of one exchange through the library (or the baseline), with
// median and p99; on a paced line also the floor and measured/floor. The
// baseline learns the reply's length from the library, whose port is
// closed again before the baseline opens the line.
void roundTrip(benchmark::State& state, Mode mode, Exchange exchange, std::uint32_t baud) {
    DeviceLine line(baud);
    std::size_t replyLength = 0;
    {
        LibraryPort port(mode == Mode::Baseline ? Mode::Overlapped : mode, line);
        if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
        replyLength = replyFrameLength(exchange.frame);
        if (replyLength == 0) return fail(state, "no reply to " + exchange.name);
        if (mode != Mode::Baseline) return libraryRoundTrips(state, mode, exchange, baud, replyLength);
    }
    baselineRoundTrips(state, line, exchange, replyLength);
}

// The library's overlapped round trip and the baseline's, taken in turns
// (each on a pty and device of its own), so that both see the same load of
// the machine: the medians of each and their ratio.
void sideBySide(benchmark::State& state, Exchange exchange) {
    DeviceLine libraryLine(0);
    DeviceLine baselineLine(0);
    LibraryPort port(Mode::Overlapped, libraryLine);
    if (!port.open()) return fail(state, "OpenCom failed on " + libraryLine.slavePath());
    const std::size_t replyLength = replyFrameLength(exchange.frame);
    if (replyLength == 0) return fail(state, "no reply to " + exchange.name);
    BaselineLink link(baselineLine.slavePath().c_str());
    if (!link.isOpen()) return fail(state, "baseline cannot open " + baselineLine.slavePath());
    std::vector<std::uint8_t> reply(replyLength);
    Samples library(static_cast<std::size_t>(state.max_iterations));
    Samples baseline(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const int result = exchange.call(kTimeout);
        library.add(microsecondsSince(start));
        if (!succeeded(result)) return fail(state, exchange.name + " returned " + std::to_string(result));
        start = Clock::now();
        if (!link.roundTrip(exchange.frame.data(), exchange.frame.size(), reply.data(), replyLength))
            return fail(state, "baseline round trip failed");
        baseline.add(microsecondsSince(start));
    }
    state.counters["samples"] = static_cast<double>(library.size());
    state.counters["library_median_us"] = library.percentile(50);
    state.counters["baseline_median_us"] = baseline.percentile(50);
    state.counters["ratio"] = library.percentile(50) / baseline.percentile(50);
    state.counters["settle_ms"] = settlesReply(exchange.query, replyLength) ? quarn::settleTimeMs(kUnpacedBaud) : 0;
}

// A scratch folder holding "d:/45.bmp", the file PImg reads, made current
// for the life of the object.
class ImageFolder {
public:
    explicit ImageFolder(std::size_t bytes) {
        char name[] = "/tmp/quarn-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        folder_ = name;
        const std::string sub = folder_ + "/d:";
        if (mkdir(sub.c_str(), 0700) != 0) return;
        std::FILE* file = std::fopen((sub + "/45.bmp").c_str(), "wb");
        if (file == nullptr) return;
        for (std::size_t i = 0; i < bytes; ++i) std::fputc(static_cast<int>(i * 13 % 256), file);
        std::fclose(file);
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr) return;
        previous_ = here;
        ready_ = chdir(folder_.c_str()) == 0;
    }
    ~ImageFolder() {
        if (ready_ && chdir(previous_.c_str()) != 0) std::perror("chdir");
        if (folder_.empty()) return;
        std::remove((folder_ + "/d:/45.bmp").c_str());
        rmdir((folder_ + "/d:").c_str());
        rmdir(folder_.c_str());
    }
    bool ready() const { return ready_; }

private:
    std::string folder_;
    std::string previous_;
    bool ready_ = false;
};

// Digits numberToDigits writes for a line counter.
std::size_t digits(std::size_t n) {
    std::size_t count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// PImg on a file of `fileBytes` bytes: the whole transfer per iteration,
// beside the floor of its line-by-line exchanges.
void pimg(benchmark::State& state, Mode mode, std::uint32_t baud, std::size_t fileBytes) {
    DeviceLine line(baud);
    LibraryPort port(mode, line);
    if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
    // The reply to an image line, as the device gives it.
    std::vector<std::uint8_t> params{'/', ',', '0', ','};
    params.insert(params.end(), 80, '0');
    const std::size_t replyLength = replyFrameLength(commandFrame(0x43, params));
    if (replyLength == 0) return fail(state, "no reply to an image line");
    ImageFolder folder(fileBytes);
    if (!folder.ready()) return fail(state, "cannot make the image file");

    Samples samples(static_cast<std::size_t>(state.max_iterations));
    std::size_t lines = 0;
    CostMeter cost;
    for (auto _ : state) {
        const std::size_t before = line.framesTaken();
        const Clock::time_point start = Clock::now();
        const int result = PImg();
        samples.add(microsecondsSince(start));
        lines = line.framesTaken() - before;
        if (result != 0) return fail(state, "PImg returned " + std::to_string(result));
    }
    cost.report(state);  // fopen allocates its stream: reported, not refused
    samples.report(state);
    state.counters["lines"] = static_cast<double>(lines);
    if (baud != 0) {
        LineTiming timing{msPerByte(baud, kBitsPerCharacter), mode == Mode::Plain};
        timing.settleMs = settlesReply(false, replyLength) ? quarn::settleTimeMs(baud) : 0;
        double floor = 0;
        for (std::size_t i = 0; i < lines; ++i) {
            // 02 43 "/" "," counter "," 80 bytes 03 BCC; the ACK that ended the
            // line before is still ahead of it on the wire.
            const std::size_t frameLength = 85 + 1 + digits(i) + 1;
            floor += exchangeFloorMs(timing, frameLength, replyLength, i == 0 ? 0 : 1);
        }
        state.counters["floor_ms"] = floor;
        state.counters["ratio"] = samples.percentile(50) / 1000.0 / floor;
    }
}

// One call of every device command over the pty, for its cost.
void commandCost(benchmark::State& state, const CommandCall* command) {
    DeviceLine line(0);
    LibraryPort port(Mode::Overlapped, line);
    if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
    int result = command->call(kTimeout);  // first call outside the count
    Samples samples(static_cast<std::size_t>(state.max_iterations));
    CostMeter cost;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        result = command->call(kTimeout);
        samples.add(microsecondsSince(start));
        if (!succeeded(result)) break;
    }
    if (!succeeded(result)) return fail(state, std::string(command->name) + " returned " + std::to_string(result));
    cost.report(state);
    if (cost.allocations() != 0) return fail(state, "heap allocations on the command path");
    samples.report(state);
}

// What the runs of threadedCalls add up to over the benchmark's iterations.
struct ThreadedTotals {
    double oneThreadUs = 0;
    double threadedUs = 0;
    double longestUs = 0;
    long mostCallsSpanned = 0;
};

// The threads of one run start together. `returned` counts the calls
// returned so far in the run, `mostSpanned` the most any one call saw return
// while it was under way, its own included.
struct ThreadRace {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<long> returned{0};
    std::atomic<long> mostSpanned{0};
};

// `calls` calls one after another from this thread: their wall time.
double oneThreadCalls(const Exchange& exchange, int calls, std::atomic<int>& failed) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i)
        if (!succeeded(exchange.call(kTimeout))) ++failed;
    return microsecondsSince(start);
}

// One thread's calls in a run, once all threads are ready, each timed into
// `durations`.
void callsInRace(const Exchange& exchange, int calls, ThreadRace& race, Samples& durations, std::atomic<int>& failed) {
    ++race.ready;
    while (!race.go.load()) std::this_thread::yield();
    for (int i = 0; i < calls; ++i) {
        const long before = race.returned.load();
        const Clock::time_point callStart = Clock::now();
        if (!succeeded(exchange.call(kTimeout))) ++failed;
        durations.add(microsecondsSince(callStart));
        const long spanned = race.returned.fetch_add(1) + 1 - before;
        long most = race.mostSpanned.load();
        while (spanned > most && !race.mostSpanned.compare_exchange_weak(most, spanned)) {
        }
    }
}

// `threads` threads calling at once, `callsPerThread` calls each: the run's
// wall time, longest call and most calls spanned into `totals`, every call's
// time into `all`.
void threadedRun(const Exchange& exchange, int threads, int callsPerThread, std::atomic<int>& failed,
                 ThreadedTotals& totals, Samples& all) {
    std::vector<Samples> durations;  // each with its own reserved area
    durations.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) durations.emplace_back(static_cast<std::size_t>(callsPerThread));
    ThreadRace race;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(
            [&, t] { callsInRace(exchange, callsPerThread, race, durations[static_cast<std::size_t>(t)], failed); });
    while (race.ready.load() < threads) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    race.go.store(true);
    for (std::thread& t : pool) t.join();
    totals.threadedUs += microsecondsSince(start);
    totals.mostCallsSpanned = std::max(totals.mostCallsSpanned, race.mostSpanned.load());
    for (Samples& d : durations) {
        totals.longestUs = std::max(totals.longestUs, d.percentile(100));
        for (double v : d.values()) all.add(v);
    }
}

void reportThreaded(benchmark::State& state, const ThreadedTotals& totals, Samples& all, int threads, int calls,
                    std::uint32_t thinkMs) {
    const double runs = static_cast<double>(state.iterations());
    const double perRun = static_cast<double>(calls);
    state.counters["threads"] = threads;
    state.counters["calls"] = perRun * runs;
    state.counters["one_thread_calls_per_s"] = perRun * runs / (totals.oneThreadUs / 1e6);
    state.counters["threads_calls_per_s"] = perRun * runs / (totals.threadedUs / 1e6);
    state.counters["ratio"] = totals.oneThreadUs / totals.threadedUs;
    state.counters["one_thread_call_us"] = totals.oneThreadUs / (perRun * runs);
    state.counters["longest_call_us"] = totals.longestUs;
    const double callTime = totals.threadedUs / (perRun * runs);
    state.counters["longest_call_in_calls"] = totals.longestUs / callTime;
    state.counters["p99_call_in_calls"] = all.percentile(99) / callTime;
    state.counters["most_calls_spanned"] = static_cast<double>(totals.mostCallsSpanned);
    state.counters["think_ms"] = thinkMs;
}

// CardFrontSide in overlapped mode, the device answering after `thinkMs`
// (0: at once): the calls from one thread, then as many again from
// `threads` threads at once on the same port. Counters: the calls per second of each run and their ratio, and
// the longest single call of the threaded run in calls' time (that run's
// wall time per call) and the p99, and the most calls that returned while
// one call was under way: the lock lets threads in in turn, so a call waits
// for the calls of the other threads ahead of it, 8 calls with its own (9
// where the call that had just left counts its return after this one began).
// Beside them, unless `handOffs` is 0, what one hand-off between threads
// costs when the next thread sleeps in the operating system, and the ratio
// that one such hand-off per call leaves at best: one thread's call time
// over that time plus the hand-off.
void threadedCalls(benchmark::State& state, int threads, int callsPerThread, int handOffs, std::uint32_t thinkMs) {
    quarn::sim::Behaviour behaviour;
    behaviour.thinkMs = thinkMs;
    DeviceLine line(0, behaviour);
    LibraryPort port(Mode::Overlapped, line);
    if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
    const Exchange exchange = cardFrontSide();
    const int calls = threads * callsPerThread;
    std::atomic<int> failed{0};
    ThreadedTotals totals;
    Samples all(static_cast<std::size_t>(state.max_iterations * calls));
    for (auto _ : state) {
        totals.oneThreadUs += oneThreadCalls(exchange, calls, failed);
        threadedRun(exchange, threads, callsPerThread, failed, totals, all);
    }
    if (failed.load() != 0) return fail(state, std::to_string(failed.load()) + " calls failed");
    reportThreaded(state, totals, all, threads, calls, thinkMs);
    if (handOffs == 0) return;
    const double handOffUs = medianOsHandOffUs(handOffs);
    const double oneThreadCallUs = totals.oneThreadUs /
                                   (static_cast<double>(calls) * static_cast<double>(state.iterations()));
    state.counters["os_handoff_us"] = handOffUs;
    state.counters["blocking_handoff_bound"] = oneThreadCallUs / (oneThreadCallUs + handOffUs);
}

// CardFrontSide against a device that leaves one call unanswered (600 ms
// timeout) and then answers every frame at once: `calls` calls follow with
// `timeout`. Counters: the first call's time after the unanswered one, the
// median of the others, and how many of them failed; medians over the rounds.
void recovery(benchmark::State& state, Mode mode, int timeout, int calls) {
    DeviceLine line(0);
    LibraryPort port(mode, line);
    if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
    quarn::sim::Behaviour silent;
    silent.silent = true;
    Samples first(static_cast<std::size_t>(state.max_iterations));
    Samples then(static_cast<std::size_t>(state.max_iterations * calls));
    int failedAfter = 0;
    int status = 0;
    for (auto _ : state) {
        line.setBehaviour(silent);
        const int unanswered = CardFrontSide(&status, 600);
        if (unanswered != QUARN_LINK_ERR_TIMEOUT)
            return fail(state, "the unanswered call returned " + std::to_string(unanswered));
        line.setBehaviour({});
        for (int i = 0; i < calls; ++i) {
            const Clock::time_point start = Clock::now();
            const int result = CardFrontSide(&status, timeout);
            (i == 0 ? first : then).add(microsecondsSince(start));
            if (!succeeded(result)) ++failedAfter;
        }
    }
    state.counters["first_after_us"] = first.percentile(50);
    state.counters["then_us"] = then.percentile(50);
    state.counters["failed_after"] = failedAfter;
    state.counters["calls_after"] = static_cast<double>(state.iterations() * calls);
    state.counters["timeout_ms"] = timeout;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CardFrontSide in overlapped mode against a device that answers after
// `thinkMs` (or never, when negative): the processor time the caller's
// thread spends while it waits, beside the wall time; for an answer, how
// long after it the call returned.
void waitCost(benchmark::State& state, int thinkMs, int timeout) {
    quarn::sim::Behaviour behaviour;
    behaviour.silent = thinkMs < 0;
    behaviour.thinkMs = thinkMs < 0 ? 0 : static_cast<std::uint32_t>(thinkMs);
    DeviceLine line(0, behaviour);
    LibraryPort port(Mode::Overlapped, line);
    if (!port.open()) return fail(state, "OpenCom failed on " + line.slavePath());
    const int expected = thinkMs < 0 ? QUARN_LINK_ERR_TIMEOUT : 0;
    double cpu = 0, wall = 0, latest = 0;
    for (auto _ : state) {
        int status = 0;
        const double cpuStart = threadCpuMs();
        const Clock::time_point start = Clock::now();
        const int result = CardFrontSide(&status, timeout);
        const double took = microsecondsSince(start) / 1000.0;
        cpu += threadCpuMs() - cpuStart;
        wall += took;
        if (thinkMs >= 0 && took - thinkMs > latest) latest = took - thinkMs;
        if (result != expected) return fail(state, "CardFrontSide returned " + std::to_string(result));
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall / calls;
    state.counters["cpu_ms"] = cpu / calls;
    state.counters["cpu_share"] = cpu / wall;
    if (thinkMs >= 0) state.counters["latency_max_ms"] = latest;
}

// Each benchmark runs a fixed number of iterations on the wall clock.
void runFor(benchmark::internal::Benchmark* benchmark, std::int64_t iterations, benchmark::TimeUnit unit) {
    benchmark->Iterations(iterations)->UseRealTime()->Unit(unit);
}

void add(const std::string& name, std::int64_t iterations, void (*fn)(benchmark::State&, Mode, Exchange, std::uint32_t),
         Mode mode, const Exchange& exchange, std::uint32_t baud) {
    runFor(benchmark::RegisterBenchmark(name.c_str(), fn, mode, exchange, baud), iterations, benchmark::kMicrosecond);
}

const Mode kModes[] = {Mode::Overlapped, Mode::Plain, Mode::Baseline};

std::vector<Exchange> measuredExchanges() { return {cardFrontSide(), requestStatus(), twoByte(1024)}; }

// Round trips, the simulator answering at once; then the library and the
// baseline in turns.
void registerUnpaced(bool quick) {
    for (Mode mode : kModes) {
        const std::int64_t n = mode == Mode::Plain ? (quick ? 2 : 30) : (quick ? 20 : 2000);
        for (const Exchange& e : measuredExchanges())
            add(std::string("RoundTrip/") + modeName(mode) + "/" + e.name, n, roundTrip, mode, e, 0);
    }
    for (const Exchange& e : {cardFrontSide(), settingPrintChar(), requestStatus()})
        runFor(benchmark::RegisterBenchmark(("SideBySide/overlapped/" + e.name).c_str(), sideBySide, e),
               quick ? 20 : 2000, benchmark::kMicrosecond);
}

// Round trip against payload size.
void registerPayloadSweep() {
    for (int length : {0, 16, 64, 128, 256, 512, 768, 1024}) {
        for (Mode mode : kModes) {
            const std::int64_t n = mode == Mode::Plain ? 10 : 500;
            add(std::string("Payload/") + modeName(mode) + "/" + std::to_string(length), n, roundTrip, mode,
                twoByte(length), 0);
        }
        add("Payload/paced115200/overlapped/" + std::to_string(length), 5, roundTrip, Mode::Overlapped, twoByte(length),
            115200);
    }
}

// The paced line: round trips beside their floor, and PImg.
void registerPaced(bool quick) {
    for (std::uint32_t baud : {9600u, 115200u}) {
        if (quick && baud != 115200) continue;
        for (Mode mode : {Mode::Overlapped, Mode::Plain}) {
            const std::string prefix = "Paced/" + std::to_string(baud) + "/" + modeName(mode) + "/";
            for (const Exchange& e : measuredExchanges()) {
                if (quick && e.name != "CardFrontSide") continue;
                // The verdicts against the floor at 9600 baud: several runs.
                const bool verdict = baud == 9600 && mode == Mode::Overlapped && e.patternLength != 1024;
                const std::int64_t n = quick ? 1 : static_cast<std::int64_t>(kSamplesPerRun) * (verdict ? 7 : 1);
                add(prefix + e.name, n, roundTrip, mode, e, baud);
            }
            if (quick && mode == Mode::Plain) continue;
            const std::size_t fileBytes = quick ? 80 : 4000;
            runFor(benchmark::RegisterBenchmark((prefix + "PImg").c_str(), pimg, mode, baud, fileBytes), 1,
                   benchmark::kMillisecond);
        }
    }
}

// Processor time while waiting (a silent device, a late answer); eight
// threads on one port beside one thread: the device answering at once (with
// the bare hand-off beside it), and after 1 ms as a device that works on
// each frame.
void registerWaitsAndThreads(bool quick) {
    runFor(benchmark::RegisterBenchmark("Wait/silent/overlapped/CardFrontSide", waitCost, -1, quick ? 300 : 3000),
           quick ? 1 : 3, benchmark::kMillisecond);
    runFor(benchmark::RegisterBenchmark("Wait/late/overlapped/CardFrontSide", waitCost, quick ? 50 : 500, 5000),
           quick ? 1 : 10, benchmark::kMillisecond);
    runFor(benchmark::RegisterBenchmark("Threads/8/overlapped/CardFrontSide", threadedCalls, 8, quick ? 2 : 25,
                                        quick ? 20 : 2000, 0u),
           quick ? 1 : 10, benchmark::kMillisecond);
    runFor(benchmark::RegisterBenchmark("Threads/8/overlapped/CardFrontSide/think1ms", threadedCalls, 8, quick ? 2 : 25,
                                        0, 1u),
           quick ? 1 : 10, benchmark::kMillisecond);
}

// The calls after an unanswered one, in both modes.
void registerRecovery(bool quick) {
    for (Mode mode : {Mode::Overlapped, Mode::Plain}) {
        for (int timeout : {1000, 3000}) {
            if (quick && timeout != 1000) continue;
            runFor(benchmark::RegisterBenchmark(
                       ("Recovery/" + std::string(modeName(mode)) + "/" + std::to_string(timeout)).c_str(), recovery,
                       mode, timeout, quick ? 1 : 3),
                   quick ? 1 : 3, benchmark::kMillisecond);
        }
    }
}

// Cost of every command.
void registerCosts(bool quick) {
    std::size_t count = 0;
    const CommandCall* commands = commandCalls(&count);
    for (std::size_t i = 0; i < count; ++i)
        runFor(benchmark::RegisterBenchmark((std::string("Cost/") + commands[i].name).c_str(), commandCost,
                                            &commands[i]),
               quick ? 3 : 200, benchmark::kMicrosecond);
}

// In the order they run.
void registerAll() {
    const bool quick = smoke();
    registerUnpaced(quick);
    if (!quick) registerPayloadSweep();
    registerPaced(quick);
    registerWaitsAndThreads(quick);
    registerRecovery(quick);
    registerCosts(quick);
}

}  // namespace

int main(int argc, char** argv) {
    std::string why;
    if (!noteLoadedLibrary(why)) {
        std::fprintf(stderr, "quarn_bench_line: %s\n", why.c_str());
        return 1;
    }
    return runMain(argc, argv, registerAll);
}
