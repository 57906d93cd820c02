// The acknowledged command exchange: send a frame, wait for the device's
// answer byte, receive its reply frame, acknowledge it and hand the payload
// over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/reception.h"

namespace quarn {

class ComPort;

// Stale input is read into an area of this size and dropped before sending.
constexpr std::size_t kScratchAreaSize = 1024;
// Sendings of one frame, and bad replies in a row, before LINK_ERR_RETRY.
constexpr int kMaxSendings = 5;
constexpr int kMaxBadReplies = 5;

// Runs one exchange on `port`. Returns the payload length after copying the
// payload to `reply` (cut to `replyCapacity` bytes: the result is then the
// number copied), or a link ResultCode. `use` tells the reception what the
// caller reads of the reply.
std::int32_t exchange(ComPort& port, const std::uint8_t* frame, std::size_t frameLength, std::int32_t timeout,
                      std::uint8_t* reply, std::size_t replyCapacity, ReplyUse use);

// Sends one ACK or NAK: LINK_DONE, or LINK_ERR_PORT when the port's error
// state cannot be read or the write fails.
std::int32_t sendControlByte(ComPort& port, std::uint8_t byte);

}  // namespace quarn
