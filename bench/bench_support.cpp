/*
 * Takes a benchmark binary from its arguments to its exit status. The benchmarks report through
 * fail(), and its tally decides between 0 and 1 after the run; an argument unknown to Google
 * Benchmark gives 2.
 */
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "alloc_counter.h"

namespace quarn::bench {

namespace {
int failureCount = 0;
bool smokeRun = false;
// A zero from the allocation counter means something only if the counter
// sees the allocations it is meant to see.
bool allocationCounterWorks() {
    const std::uint64_t before = allocationsOnThisThread();
    auto object = std::make_unique<int>(1);
    benchmark::DoNotOptimize(object.get());
    bool works = allocationsOnThisThread() == before + 1;
    if (countsMalloc()) {
        // The volatile pointer keeps the compiler from dropping a malloc and free pair whose block
        // is never used.
        void* volatile block = std::malloc(16);
        std::free(block);
        works = works && allocationsOnThisThread() == before + 2;
    }
    return works;
}

}  // namespace

void fail(benchmark::State& state, const std::string& why) {
    ++failureCount;
    state.SkipWithError(why.c_str());
}

int failures() { return failureCount; }
bool smoke() { return smokeRun; }

int runMain(int argc, char** argv, void (*registerAll)()) {
    // Compacts argv in place: {prog, --smoke, --x} becomes {prog, --x} with argc 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smokeRun = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!allocationCounterWorks()) {
        std::fprintf(stderr, "the allocation counter does not see allocations\n");
        return 1;
    }
    // Comes after the flag loop because registration reads smoke() to choose iteration counts.
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failures() == 0 ? 0 : 1;
}

}  // namespace quarn::bench
