// The reception of one reply frame: the hunt for STX, the gathering of
// payload, ETX and BCC, the wait for the line to settle behind a frame end,
// and the block check that decides which end is the reply's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/frame.h"

namespace quarn {

// Pause of the gathering after a read that did not finish the frame.
constexpr std::uint32_t kGatherPauseMs = 50;

// Reception results besides a payload length.
constexpr std::int32_t kReceiveTimedOut = -1;
constexpr std::int32_t kReceiveBadFrame = -2;

class ComPort;

// What the caller makes of a reply's payload. A command reads only its echo
// and status byte, so a reply of exactly those two bytes whose block check
// is right can be taken the moment it is complete; any other reply waits for
// the line to settle, since bytes that come later could change what the
// caller gets.
enum class ReplyUse { StatusOnly, Payload };

// The payload of a command's reply: its echo and status byte.
constexpr std::size_t kStatusOnlyPayload = 2;

// Whether a reply whose frame end has a right block check is taken only once
// the line has settled behind it (overlapped mode); `payloadLength` counts
// the bytes between STX and ETX.
constexpr bool settlesBeforeTaken(ReplyUse use, std::size_t payloadLength) {
    return use != ReplyUse::StatusOnly || payloadLength != kStatusOnlyPayload;
}

// Input already taken off the line that the reception reads before the
// port's: the answer wait hands on what came behind the answer byte.
struct LineAhead {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

// The frame the exchange has just sent, STX to BCC.
struct SentFrame {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

// Takes one reply frame off the line of `port`. Returns the payload length
// after copying the payload (at most kMaxReplyPayload bytes) to `payload`,
// kReceiveTimedOut when more than `timeout` ms pass, kReceiveBadFrame for a
// wrong BCC or a frame that would overflow the frame area. Bytes behind the
// frame taken (a repeat of it, or stray bytes) are dropped. An exact copy of
// `sent` with more input behind it is the line's echo, never the reply.
std::int32_t receiveReply(ComPort& port, std::uint8_t* payload, std::int32_t timeout, ReplyUse use,
                          LineAhead ahead = {}, SentFrame sent = {});

}  // namespace quarn
