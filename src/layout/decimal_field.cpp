/*
 * Turns a number into ASCII digits in a small local buffer and appends them to a frame.
 */
#include "layout/decimal_field.h"

#include "commands/frame_builder.h"

namespace quarn {

// Digits come out lowest first, so they are collected in `made` and reversed: 305 is stored as
// "5", "0", "3" and written as "305". Zero still gives "0", as the loop stores before it tests.
std::int32_t numberToDigits(std::int32_t value, std::uint8_t* out) {
    std::uint8_t made[kDecimalFieldMax];
    std::int32_t count = 0;
    std::int32_t rest = value;
    while (count < kDecimalFieldMax) {
        const std::int32_t quotient = rest / 10;
        made[count++] = static_cast<std::uint8_t>(0x30 + rest % 10);
        rest = quotient;
        if (quotient == 0) break;
    }
    // For 12345, four rounds leave rest = 1, so the length is 0.
    if (rest != 0) return 0;
    for (std::int32_t i = 0; i < count; ++i) out[i] = made[count - 1 - i];
    return count;
}

void putDecimal(FrameBuilder& frame, std::int32_t value) {
    std::uint8_t digits[kDecimalFieldMax];
    frame.put(digits, numberToDigits(value, digits));
}

}  // namespace quarn
