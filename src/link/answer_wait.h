// The wait for the device's answer byte to a frame just sent, and what it
// tells apart in front of that answer: the line's copy of the host's own
// bytes, stale frames, noise and the tail of an earlier reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/frame.h"
#include "link/reception.h"

namespace quarn {

class ComPort;

// The answer byte, and the input read behind it, which belongs to the reply
// and is handed on to its reception.
struct Answered {
    std::uint8_t answer = 0;
    std::uint8_t behind[kLineArea];
    std::size_t behindCount = 0;
    LineAhead ahead() const { return {behind, behindCount}; }
};

// Waits for the answer to `frame`, just written: LINK_DONE with ACK, NAK or
// DLE in `answered`, or LINK_ERR_TIMEOUT once the exchange's time has run
// out (`timeout` counted from `start`).
std::int32_t awaitAnswer(ComPort& port, std::uint32_t start, std::int32_t timeout, const std::uint8_t* frame,
                         std::size_t frameLength, Answered& answered);

}  // namespace quarn
