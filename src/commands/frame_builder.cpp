/*
 * Fills the caller's area from the front and remembers any refused part in a flag, so that callers
 * can put every part and test once, at finish().
 */
#include "commands/frame_builder.h"

#include <cstring>

#include "link/frame.h"

namespace quarn {

FrameBuilder::FrameBuilder(std::uint8_t* area, std::size_t capacity, std::uint8_t code)
    : area_(area), capacity_(capacity), used_(2), unfit_(false) {
    area_[0] = STX;
    area_[1] = code;
}

void FrameBuilder::put(std::uint8_t byte) {
    if (room() == 0) {
        unfit_ = true;
        return;
    }
    area_[used_++] = byte;
}

void FrameBuilder::put(const std::uint8_t* bytes, std::int32_t count) {
    if (count == 0) return;
    // Compared as unsigned sizes, so no count can wrap the arithmetic.
    if (count < 0 || bytes == nullptr || static_cast<std::size_t>(count) > room()) {
        unfit_ = true;
        return;
    }
    std::memcpy(area_ + used_, bytes, static_cast<std::size_t>(count));
    used_ += static_cast<std::size_t>(count);
}

bool FrameBuilder::finish() {
    if (unfit_) return false;
    area_[used_++] = ETX;
    // The check runs from the command code through ETX, without STX: code 0x59 alone gives 0x59 ^
    // 0x03 = 0x5A.
    area_[used_] = xorCheck(area_ + 1, static_cast<std::int32_t>(used_ - 1));
    ++used_;
    return true;
}

}  // namespace quarn
