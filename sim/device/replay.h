// Plays a traced device back: each command frame the host sends is answered
// with the bytes the traced host read after the matching frame, in order and
// with the traced delays, so that a problem seen in the field can be
// reproduced at a desk. The host's ACK and NAK after a reply are matched too,
// so a resend that the trace shows comes only when it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/frame_scanner.h"
#include "device/responder.h"
#include "decode/trace_file.h"

namespace quarn::sim {

class Replay : public Responder {
public:
    explicit Replay(const std::vector<TracedTransfer>& transfers);

    std::vector<Chunk> receive(const std::uint8_t* data, std::size_t length) override;

    // Command frames of the trace not yet answered.
    std::size_t framesLeft() const;
    // Host frames that came after the trace's last one, answered with nothing.
    int unmatchedFrames() const { return unmatched_; }

private:
    struct Step {
        LineEvent hostEvent;        // what the traced host wrote
        std::vector<Chunk> answer;  // what it read until it wrote again, with the delays
    };
    std::size_t findNext(const LineEvent& event) const;

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int unmatched_ = 0;
    FrameScanner scanner_;
};

}  // namespace quarn::sim
