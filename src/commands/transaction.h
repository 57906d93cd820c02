// One device command's conversation: the frame goes through the exchange on
// the open port, and the reply is judged by the rules common to every
// command (echo, status byte, result).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/frame.h"

namespace quarn {

// The reply area of the commands that take a short reply: the payload is
// received into 8 bytes, of which echo and status are read (and, for a
// query, the data behind them). The others take it into kLineArea.
constexpr std::uint16_t kShortReplyArea = 8;

class ComPort;
class FrameBuilder;

// Common reply handling of the exchange result `r` and the payload in
// `reply`: a ResultCode passes through; fewer than 2 bytes or a first byte
// other than `code` give CMD_ERR_REPLY; otherwise the second byte, as a
// signed byte widened, goes to `status` and the result is 0. `status` is
// written only on success (and not at all when null).
std::int32_t acceptReply(std::int32_t r, const std::uint8_t* reply, std::uint8_t code, std::int32_t* status);

// Finishes `frame` and runs it on `port` with a reply area of `replyArea`
// bytes. A frame that did not fit its area gives CMD_ERR_LENGTH and nothing
// is sent.
std::int32_t runCommand(ComPort& port, FrameBuilder& frame, std::size_t replyArea, std::int32_t* status,
                        std::int32_t timeout);

// As runCommand, then copies the data bytes (the payload behind echo and
// status) to `replyData` and returns their count. Nothing is written on
// failure.
std::int32_t runQuery(ComPort& port, FrameBuilder& frame, std::size_t replyArea, std::uint8_t* replyData,
                      std::int32_t* status, std::int32_t timeout);

}  // namespace quarn
