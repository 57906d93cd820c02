// External character patterns and bar data: caller bytes sent unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class ComPort;

constexpr std::uint8_t kTwoByteExtnCharCode = 0x44;     // "D"
constexpr std::uint8_t kSingleByteExtnCharCode = 0x45;  // "E"
constexpr std::uint8_t kBarDataCode = 0x4E;             // "N"
// Room for a pattern of up to 1024 bytes, and for 83 bytes of bar data in all.
constexpr std::size_t kExtnCharFrameArea = 1032;
constexpr std::size_t kBarDataFrameArea = 88;

// The character of an external-character code: "0" to "9", then "K" to "P".
std::uint8_t charCodeChar(std::int32_t charCode);

// `code` is kTwoByteExtnCharCode or kSingleByteExtnCharCode. Tests the kind
// (0 or 1), then the code (0 to 15), then the pattern length (CMD_ERR_LENGTH
// below 0 or above 1024).
std::int32_t settingExtnChar(ComPort& port, std::uint8_t code, std::int32_t charKind, std::int32_t charCode,
                             const std::uint8_t* pattern, std::int32_t patternLength, std::int32_t* status,
                             std::int32_t timeout);

// Two byte strings joined by a comma; a negative length, or more than 83
// bytes in all, gives CMD_ERR_LENGTH.
std::int32_t settingBarData(ComPort& port, const std::uint8_t* firstPart, std::int32_t firstLength,
                            const std::uint8_t* secondPart, std::int32_t secondLength, std::int32_t* status,
                            std::int32_t timeout);

}  // namespace quarn
