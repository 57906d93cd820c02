// Which port numbers the library opens, and in which mode: kept apart from
// the platform layer so that the tools can tell the mode without it.
#pragma once

#include <cstdint>

namespace quarn {

// Port numbers up to this one are opened in overlapped mode, the others in
// plain (blocking) mode.
constexpr std::uint8_t kLastOverlappedPort = 2;
constexpr std::uint8_t kLastPortNumber = 10;

}  // namespace quarn
