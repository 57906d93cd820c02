// Frames on the line: STX, body, ETX and an XOR block check (BCC), and the
// reception that takes one reply frame off the line.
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

// Pause of the gathering after a read that did not finish the frame.
constexpr std::uint32_t kGatherPauseMs = 50;

// Reception results besides a payload length.
constexpr std::int32_t kReceiveTimedOut = -1;
constexpr std::int32_t kReceiveBadFrame = -2;

// XOR of the first `length` bytes; 0 for a length of 0 or less. Inline, so
// that the simulator and the trace decoder check frames with the same code.
inline std::uint8_t xorCheck(const std::uint8_t* data, std::int32_t length) {
    std::uint8_t check = 0;
    for (std::int32_t i = 0; i < length; ++i) check ^= data[i];
    return check;
}

class ComPort;

// What the caller makes of a reply's payload. A command reads only its echo
// and status byte, so a reply of exactly those two bytes whose block check
// is right can be taken the moment it is complete; any other reply waits for
// the line to settle, since bytes that come later could change what the
// caller gets.
enum class ReplyUse { StatusOnly, Payload };

// Takes one reply frame off the line of `port`. Returns the payload length
// after copying the payload (at most kMaxReplyPayload bytes) to `payload`,
// kReceiveTimedOut when more than `timeout` ms pass, kReceiveBadFrame for a
// wrong BCC or a frame that would overflow the frame area. Bytes behind the
// frame taken (a repeat of it, or stray bytes) are dropped.
std::int32_t receiveReply(ComPort& port, std::uint8_t* payload, std::int32_t timeout, ReplyUse use);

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
