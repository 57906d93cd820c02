// Numbers in frames: the decimal field, ASCII digits most significant first,
// with no sign, fill or terminator.
#pragma once

#include <cstdint>

namespace quarn {

class FrameBuilder;

// Room a decimal field needs: at most four characters.
constexpr int kDecimalFieldMax = 4;

// Writes the decimal field of `value` to the start of `out` and returns its
// length, 0 to 4. Up to four divisions by ten make the characters 0x30 + r
// (r the remainder, signed like the value, so negative values give
// characters below "0"); a value with five or more digits gives no
// characters and leaves `out` untouched.
std::int32_t numberToDigits(std::int32_t value, std::uint8_t* out);

// Puts the decimal field of `value` into `frame`.
void putDecimal(FrameBuilder& frame, std::int32_t value);

}  // namespace quarn
