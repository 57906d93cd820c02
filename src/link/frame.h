// Frames on the line: STX, body, ETX and an XOR block check (BCC); the
// simulator and the trace decoder share them. The reception that takes a
// reply frame off the line is in link/reception.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t ETX = 0x03;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t NAK = 0x15;

// The size of the line's working areas: the reception reads at most this
// many bytes at a time and gathers what follows STX (payload, ETX and BCC)
// in an area of the same size; most commands take their reply into one, and
// no reply area is larger.
constexpr std::uint16_t kLineArea = 512;
constexpr std::size_t kMaxReplyPayload = kLineArea - 2;  // 510

// XOR of the first `length` bytes; 0 for a length of 0 or less. Inline, so
// that the simulator and the trace decoder check frames with the same code.
inline std::uint8_t xorCheck(const std::uint8_t* data, std::int32_t length) {
    std::uint8_t check = 0;
    for (std::int32_t i = 0; i < length; ++i) check ^= data[i];
    return check;
}

}  // namespace quarn
