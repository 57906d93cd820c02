// The millisecond clock of the waits: the tick counter, a pause on it, and
// the arithmetic of time-outs over the counter's wrap-around.
#pragma once

#include <cstdint>

namespace quarn {

// The operating system's millisecond tick counter.
std::uint32_t tick();
// Returns once `ms` milliseconds have passed on the tick counter, sleeping
// in between.
void pause(std::uint32_t ms);

// Ticks since `start` as a signed 32-bit difference, immune to wrap-around.
inline std::int32_t elapsedSince(std::uint32_t start, std::uint32_t now) {
    return static_cast<std::int32_t>(now - start);
}

// Milliseconds a wait begun at `start` may still block before `timeout` has
// run out (more than `timeout` elapsed); 0 once it has.
inline std::uint32_t timeLeft(std::uint32_t start, std::uint32_t now, std::int32_t timeout) {
    const std::int64_t left = std::int64_t{timeout} - elapsedSince(start, now) + 1;
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

}  // namespace quarn
