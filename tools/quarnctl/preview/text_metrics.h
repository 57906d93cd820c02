// The size of a printed text in dots, as the device lays it out: every
// character 8 dots wide and 16 high. The preview draws with these and the
// issue checks measure with them, so the two cannot disagree.
#pragma once

#include <cstddef>

namespace quarn::sim {

constexpr int kTextHeight = 16;
constexpr int kCharWidth = 8;

constexpr int textWidthDots(std::size_t characters) { return static_cast<int>(characters) * kCharWidth; }

}  // namespace quarn::sim
