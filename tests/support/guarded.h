// Caller memory with guard bytes on both sides: a write past the area, or
// into an area that must stay untouched, shows in the guards or the fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::testing {

class Guarded {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kFill = 0xA5;

    explicit Guarded(std::size_t size) : size_(size), bytes_(kGuard + size + kGuard, kFill) {}

    std::uint8_t* data() { return bytes_.data() + kGuard; }
    char* chars() { return reinterpret_cast<char*>(data()); }
    std::size_t size() const { return size_; }

    // No byte before or behind the area was written.
    bool guardsIntact() const { return filled(0, kGuard) && filled(kGuard + size_, kGuard); }
    // Nothing at all was written.
    bool untouched() const { return filled(0, bytes_.size()); }
    // Bytes of the area from `from` on were not written.
    bool untouchedFrom(std::size_t from) const { return filled(kGuard + from, size_ - from); }

private:
    bool filled(std::size_t at, std::size_t count) const {
        for (std::size_t i = at; i < at + count; ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }

    std::size_t size_;
    std::vector<std::uint8_t> bytes_;
};

// What an output argument holds before a call that must not write it: a
// value no reply gives.
constexpr int kUntouched = 0x5A5A5A5A;

// A status word between guards, filled with kUntouched.
class GuardedStatus {
public:
    static constexpr int kUnwritten = kUntouched;

    GuardedStatus() { reset(); }
    void reset() { words_[0] = words_[1] = words_[2] = kUnwritten; }
    int* get() { return &words_[1]; }
    int value() const { return words_[1]; }
    bool written() const { return words_[1] != kUnwritten; }
    bool guardsIntact() const { return words_[0] == kUnwritten && words_[2] == kUnwritten; }

private:
    int words_[3];
};

}  // namespace quarn::testing
