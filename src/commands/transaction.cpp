/*
 * Finishes a command frame, runs it through the exchange and judges the reply held in a local
 * buffer. Both entry points send first and hand the exchange result to acceptReply, which passes a
 * result code through or checks the payload; only the query then copies data out.
 */
#include "commands/transaction.h"

#include <cstring>

#include "commands/frame_builder.h"
#include "link/exchange.h"
#include "link/result_codes.h"

namespace quarn {

namespace {

// Echo and status byte in front of a reply's data.
constexpr std::int32_t kReplyHeader = 2;

// Sends the finished frame and leaves the payload (cut to `replyArea`) in
// `reply`; the exchange result, or CMD_ERR_LENGTH for an unfit frame.
std::int32_t send(ComPort& port, FrameBuilder& frame, std::uint8_t* reply, std::size_t replyArea, std::int32_t timeout,
                  ReplyUse use) {
    if (!frame.finish()) return CMD_ERR_LENGTH;
    // The callers' reply buffers hold kLineArea bytes, so a larger area would let the exchange
    // write past them.
    if (replyArea > kLineArea) replyArea = kLineArea;
    return exchange(port, frame.data(), frame.length(), timeout, reply, replyArea, use);
}

}  // namespace

std::int32_t acceptReply(std::int32_t r, const std::uint8_t* reply, std::uint8_t code, std::int32_t* status) {
    if (isResultCode(r)) return r;
    // The length is tested first, so reply[0] is not read when too little arrived.
    if (r < kReplyHeader || reply[0] != code) return CMD_ERR_REPLY;
    // Sign extension turns a status byte of 0xFF into -1.
    if (status != nullptr) *status = static_cast<std::int8_t>(reply[1]);
    return 0;
}

std::int32_t runCommand(ComPort& port, FrameBuilder& frame, std::size_t replyArea, std::int32_t* status,
                        std::int32_t timeout) {
    std::uint8_t reply[kLineArea];
    return acceptReply(send(port, frame, reply, replyArea, timeout, ReplyUse::StatusOnly), reply, frame.code(), status);
}

std::int32_t runQuery(ComPort& port, FrameBuilder& frame, std::size_t replyArea, std::uint8_t* replyData,
                      std::int32_t* status, std::int32_t timeout) {
    std::uint8_t reply[kLineArea];
    const std::int32_t r = send(port, frame, reply, replyArea, timeout, ReplyUse::Payload);
    const std::int32_t accepted = acceptReply(r, reply, frame.code(), status);
    if (accepted != 0) return accepted;
    // A payload of 5 bytes gives 3; echo and status alone give 0.
    const std::int32_t count = r - kReplyHeader;
    if (count > 0 && replyData != nullptr)
        std::memcpy(replyData, reply + kReplyHeader, static_cast<std::size_t>(count));
    return count;
}

}  // namespace quarn
