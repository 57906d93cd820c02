// Helpers shared by the benchmark binaries: a record of failures that turns
// into the exit status, and per-call samples with their median and p99.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn::bench {

// Marks the benchmark failed and remembers it for the exit status: Google
// Benchmark itself exits 0 after a skipped-with-error benchmark.
void fail(benchmark::State& state, const std::string& why);
int failures();

// Initialises Google Benchmark (after taking out the flag --smoke, which
// sets smoke()), runs the benchmarks registered by `registerAll`, and
// returns nonzero when any benchmark failed.
int runMain(int argc, char** argv, void (*registerAll)());
bool smoke();

// Durations of single calls, kept in an area reserved up front so that
// recording one never allocates on the measured path.
class Samples {
public:
    explicit Samples(std::size_t capacity) { values_.reserve(capacity); }
    void add(double microseconds) {
        if (values_.size() < values_.capacity()) values_.push_back(microseconds);
    }
    std::size_t size() const { return values_.size(); }
    const std::vector<double>& values() const { return values_; }
    // Nearest-rank percentile, p in [0, 100].
    double percentile(double p) {
        if (values_.empty()) return 0;
        std::sort(values_.begin(), values_.end());
        std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values_.size()) + 0.999999);
        if (rank < 1) rank = 1;
        return values_[std::min(rank, values_.size()) - 1];
    }
    // Samples of at least `microseconds`.
    std::size_t countAtLeast(double microseconds) const {
        return static_cast<std::size_t>(
            std::count_if(values_.begin(), values_.end(), [=](double v) { return v >= microseconds; }));
    }
    // Sets the counters samples, median_us, p99_us and paused_samples (those
    // long enough to hold a 50 ms gathering pause).
    void report(benchmark::State& state) {
        state.counters["samples"] = static_cast<double>(size());
        state.counters["median_us"] = percentile(50);
        state.counters["p99_us"] = percentile(99);
        state.counters["paused_samples"] = static_cast<double>(countAtLeast(49000));
    }

private:
    std::vector<double> values_;
};

using Clock = std::chrono::steady_clock;

inline double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace quarn::bench
