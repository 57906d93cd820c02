// Waiting on the line for "input, or this long without any": the one wait
// behind the frame-end settle and the recovery after an unanswered exchange.
#pragma once

#include <cstdint>

namespace quarn {

class ComPort;

// A frame end found where a read stops counts only after the line has been
// quiet this long (overlapped mode). The floor covers USB serial adapters,
// which hand bytes on in chunks up to 16 ms apart; slower lines wait four
// character times. The wait counts ticks and may end up to one tick early,
// so the character times get one tick more.
constexpr std::uint32_t kSettleFloorMs = 20;
constexpr std::uint32_t kSettleCharacters = 4;
constexpr std::uint32_t kBitsPerCharacter = 11;  // start, 8 data, parity, stop
constexpr std::uint32_t settleTimeMs(std::uint32_t baudRate) {
    if (baudRate == 0) return kSettleFloorMs;
    const std::uint64_t bits = static_cast<std::uint64_t>(kSettleCharacters) * kBitsPerCharacter * 1000u;
    const auto characters = static_cast<std::uint32_t>((bits + baudRate - 1) / baudRate) + 1;
    return characters > kSettleFloorMs ? characters : kSettleFloorMs;
}

// After an exchange that ended without its reply, input is dropped until the
// line has been quiet this long, so that an answer up to this late is not
// taken for the next call's.
constexpr std::uint32_t kRecoveryQuietMs = 300;

// Reads at most `maxCount` bytes into `destination` as soon as any are
// waiting, blocking in the operating system until then; returns 0 once
// `quietMs` have passed without input.
std::uint32_t readUnlessQuiet(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t quietMs);

}  // namespace quarn
