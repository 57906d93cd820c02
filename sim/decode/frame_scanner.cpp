#include "decode/frame_scanner.h"

#include "link/frame.h"

namespace quarn::sim {

std::uint8_t blockCheck(const std::uint8_t* data, std::size_t length) {
    return xorCheck(data, static_cast<std::int32_t>(length));
}

std::vector<LineEvent> FrameScanner::feed(const std::uint8_t* data, std::size_t length) {
    std::vector<LineEvent> events;
    std::vector<std::uint8_t> stray;
    auto endStray = [&] {
        if (stray.empty()) return;
        events.push_back({LineEvent::Kind::Stray, stray});
        stray.clear();
    };

    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = data[i];
        if (inFrame_) {
            gathered_.push_back(b);
            if (gathered_.size() > maxFrame_) {
                events.push_back({LineEvent::Kind::Overflow, gathered_});
                gathered_.clear();
                inFrame_ = false;
            }
            continue;
        }
        if (b == STX) {
            endStray();
            inFrame_ = true;
            gathered_.clear();
        } else if (b == ACK || b == NAK || b == DLE) {
            endStray();
            events.push_back({LineEvent::Kind::Control, {b}});
        } else {
            stray.push_back(b);
        }
    }
    endStray();

    const std::size_t g = gathered_.size();
    if (inFrame_ && g >= 2 && gathered_[g - 2] == ETX) {
        LineEvent frame{LineEvent::Kind::Frame, std::vector<std::uint8_t>(gathered_.begin(), gathered_.end() - 2)};
        frame.check = gathered_[g - 1];
        frame.expected = blockCheck(gathered_.data(), g - 1);
        events.push_back(std::move(frame));
        gathered_.clear();
        inFrame_ = false;
    }
    return events;
}

}  // namespace quarn::sim
