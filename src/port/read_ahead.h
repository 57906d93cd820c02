// Input already taken off the port and not yet handed to a reader. An
// overlapped read that finds more waiting than it was asked for takes all of
// it at once and holds the rest here; the next reads get it first, in the
// order it came, before the port's own input.
#pragma once

#include <cstdint>
#include <cstring>

namespace quarn {

// Room for input read ahead.
constexpr std::uint32_t kReadAheadSize = 1024;

class ReadAhead {
public:
    std::uint32_t count() const { return end_ - start_; }

    // Hands out up to `maxCount` of the bytes held; returns how many.
    std::uint32_t take(std::uint8_t* destination, std::uint32_t maxCount) {
        const std::uint32_t n = maxCount < count() ? maxCount : count();
        if (n == 0) return 0;
        std::memcpy(destination, bytes_ + start_, n);
        start_ += n;
        if (start_ == end_) drop();
        return n;
    }

    // Where a read of the port puts the input to hold (room for
    // kReadAheadSize bytes); `filled(n)` then holds the n bytes it put there
    // in place of anything held before.
    std::uint8_t* fillArea() { return bytes_; }
    void filled(std::uint32_t n) {
        start_ = 0;
        end_ = n < kReadAheadSize ? n : kReadAheadSize;
    }

    // Forgets what is held, as a purge of the port forgets its own input.
    void drop() { start_ = end_ = 0; }

private:
    // The bytes held are bytes_[start_, end_).
    std::uint8_t bytes_[kReadAheadSize]{};
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
};

}  // namespace quarn
