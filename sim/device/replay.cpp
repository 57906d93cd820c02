/*
 * Turns a recorded trace into a list of steps, each a host event with the device output read after
 * it, then walks that list as a live host writes. Live input and trace go through scanners with
 * the same size limit, so both split into events by the same rules. The cursor next_ only moves
 * forward: a step once used or passed over is not answered again.
 */
#include "device/replay.h"

#include "device/device.h"

namespace quarn::sim {

namespace {

bool isFrame(const LineEvent& e) { return e.kind == LineEvent::Kind::Frame || e.kind == LineEvent::Kind::Overflow; }

}  // namespace

Replay::Replay(const std::vector<TracedTransfer>& transfers) : scanner_(kMaxCommandFrame) {
    FrameScanner host(kMaxCommandFrame);
    std::uint32_t lastMs = 0;
    for (const TracedTransfer& t : transfers) {
        // A frame left half read in the previous part must not join the bytes of this one.
        if (t.partStart) host = FrameScanner(kMaxCommandFrame);
        if (t.written) {
            if (t.failed) continue;
            for (LineEvent& event : host.feed(t.bytes.data(), t.bytes.size())) {
                if (event.kind == LineEvent::Kind::Stray) continue;
                steps_.push_back({std::move(event), {}});
                lastMs = t.ms;
            }
        } else if (!steps_.empty()) {
            // Delays chain from one transfer to the next: a frame at 100 ms with reads at 112 and
            // 130 gives 12 and 18. A time that runs backwards gives 0, since the unsigned
            // difference would wrap.
            const std::uint32_t delay = t.ms >= lastMs ? t.ms - lastMs : 0;
            steps_.back().answer.push_back({delay, t.bytes});
            lastMs = t.ms;
        }
    }
}

// A frame takes the next step that is a frame; ACK, NAK or DLE the next
// step with that byte before the next frame. Anything else matches nothing.
std::size_t Replay::findNext(const LineEvent& event) const {
    for (std::size_t i = next_; i < steps_.size(); ++i) {
        const LineEvent& traced = steps_[i].hostEvent;
        if (isFrame(event)) {
            if (isFrame(traced)) return i;
            continue;
        }
        // An ACK that the trace lacks here must not skip over a command still to come.
        if (isFrame(traced)) break;
        if (traced.kind == event.kind && traced.bytes == event.bytes) return i;
    }
    return steps_.size();
}

std::vector<Chunk> Replay::receive(const std::uint8_t* data, std::size_t length) {
    std::vector<Chunk> out;
    for (const LineEvent& event : scanner_.feed(data, length)) {
        if (event.kind == LineEvent::Kind::Stray) continue;
        const std::size_t at = findNext(event);
        if (at == steps_.size()) {
            if (isFrame(event)) ++unmatched_;
            continue;
        }
        next_ = at + 1;
        out.insert(out.end(), steps_[at].answer.begin(), steps_[at].answer.end());
    }
    return out;
}

std::size_t Replay::framesLeft() const {
    std::size_t n = 0;
    for (std::size_t i = next_; i < steps_.size(); ++i) n += isFrame(steps_[i].hostEvent);
    return n;
}

}  // namespace quarn::sim
