// Frame building: every device command called through its export over a line
// that is memory (memory_line.cpp), so that a call costs only the library's
// own work: testing the arguments, building the frame and its BCC, and the
// exchange's bookkeeping. The device checks every frame it is sent; a call
// that fails, or that allocates on the heap, fails the benchmark.
#include <cstdio>
#include <string>

#include "QuarnDll.h"
#include "alloc_counter.h"
#include "bench_support.h"
#include "command_calls.h"

namespace {

using namespace quarn::bench;

constexpr int kTimeout = 1000;

void commandCall(benchmark::State& state, const CommandCall* command) {
    if (OpenCom(1, 8, 0, 2, 9600) != 0) {
        fail(state, "OpenCom failed on the memory line");
        return;
    }
    int result = command->call(kTimeout);  // warm-up outside the count
    const std::uint64_t allocationsBefore = allocationsOnThisThread();
    for (auto _ : state) {
        result = command->call(kTimeout);
        benchmark::DoNotOptimize(result);
    }
    const std::uint64_t allocations = allocationsOnThisThread() - allocationsBefore;
    CloseCom(1);
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations),
                                                           benchmark::Counter::kAvgIterations);
    if (!succeeded(result))
        fail(state, std::string(command->name) + " returned " + std::to_string(result));
    else if (allocations != 0)
        fail(state, std::to_string(allocations) + " heap allocations on the command path");
}

void xorCheck(benchmark::State& state) {
    static unsigned char bytes[1032];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i);
    const int length = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(XorCheck(bytes, length));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

void registerAll() {
    std::size_t count = 0;
    const CommandCall* commands = commandCalls(&count);
    for (std::size_t i = 0; i < count; ++i) {
        auto* b = benchmark::RegisterBenchmark((std::string("Frame/") + commands[i].name).c_str(), commandCall,
                                               &commands[i]);
        if (smoke()) b->Iterations(20);
    }
    auto* b = benchmark::RegisterBenchmark("XorCheck", xorCheck)->Arg(4)->Arg(1032);
    if (smoke()) b->Iterations(20);
}

}  // namespace

int main(int argc, char** argv) { return runMain(argc, argv, registerAll); }
