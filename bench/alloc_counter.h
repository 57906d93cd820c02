// Counts heap allocations made on the calling thread, so that a benchmark can
// tell how many a command costs while the simulator's thread allocates freely.
#pragma once

#include <cstdint>

namespace quarn::bench {

// Allocations (malloc family and operator new) made by this thread so far.
std::uint64_t allocationsOnThisThread();

// True when C allocations are counted too; false in sanitizer builds, where
// only operator new is counted because the sanitizer owns malloc.
bool countsMalloc();

}  // namespace quarn::bench
