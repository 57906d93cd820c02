// Splits one direction of the line into frames and the single bytes between
// them. Neither frame has a length field, and parameters may hold ETX, so a
// frame ends where a piece of input ends one byte behind an ETX: the sender
// writes each frame at once, and the host's own reception ends frames by the
// same rule. A piece that ends anywhere else leaves the frame open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::sim {

struct LineEvent {
    enum class Kind {
        Control,   // ACK, NAK or DLE outside a frame: `bytes` holds the one byte
        Stray,     // other bytes outside frames, in a run
        Frame,     // `bytes` holds the body between STX and ETX; check = BCC
        Overflow,  // a frame that grew past the bound without ending; `bytes` holds it
    };
    Kind kind;
    std::vector<std::uint8_t> bytes;
    std::uint8_t check = 0;     // Frame: the BCC that came
    std::uint8_t expected = 0;  // Frame: the BCC the body and ETX call for
    bool checkOk() const { return check == expected; }
};

class FrameScanner {
public:
    // `maxFrame`: bytes after STX that a frame may gather before it is given
    // up as an overflow.
    explicit FrameScanner(std::size_t maxFrame) : maxFrame_(maxFrame) {}

    // Takes one piece of input, as one read or one write carried it.
    std::vector<LineEvent> feed(const std::uint8_t* data, std::size_t length);

    bool inFrame() const { return inFrame_; }
    // Bytes of the open frame gathered so far.
    std::size_t pending() const { return gathered_.size(); }

private:
    std::size_t maxFrame_;
    bool inFrame_ = false;
    std::vector<std::uint8_t> gathered_;
};

// XOR of the bytes, the block check of both frame layouts: the library's
// xorCheck over a byte count.
std::uint8_t blockCheck(const std::uint8_t* data, std::size_t length);

}  // namespace quarn::sim
