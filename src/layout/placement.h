// Placing text and stored images on the print layout, at a position whose
// bounds depend on the print direction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class ComPort;

constexpr std::uint8_t kPrintCharCode = 0x41;   // "A"
constexpr std::uint8_t kInterImageCode = 0x42;  // "B"
constexpr std::size_t kPrintCharFrameArea = 1028;
constexpr std::int32_t kLastImageNumber = 1999;

// Tests direction (0 to 3), then x, then y against the bounds of the
// direction: 0 or CMD_ERR_DIRECTION, CMD_ERR_X, CMD_ERR_Y.
std::int32_t checkPlacement(std::int32_t direction, std::int32_t x, std::int32_t y);

// `text` is NUL-terminated (null counts as empty); a text longer than the
// frame area holds gives CMD_ERR_LENGTH.
std::int32_t settingPrintChar(ComPort& port, std::int32_t direction, std::int32_t x, std::int32_t y, const char* text,
                              std::int32_t* status, std::int32_t timeout);
std::int32_t settingInterImage(ComPort& port, std::int32_t direction, std::int32_t x, std::int32_t y,
                               std::int32_t imageNumber, std::int32_t* status, std::int32_t timeout);

}  // namespace quarn
