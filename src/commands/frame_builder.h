// Assembles one command frame in a caller-owned area of fixed size: STX, the
// command code, parameter bytes, ETX and the BCC. Nothing is ever written
// past the area; a frame that does not fit is marked and refused by finish().
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class FrameBuilder {
public:
    // `capacity` must be at least 4 (the frame of a command without parameters).
    FrameBuilder(std::uint8_t* area, std::size_t capacity, std::uint8_t code);

    void put(std::uint8_t byte);
    // A negative count, or bytes missing (null) for a positive one, marks the
    // frame as unfit: such a length cannot describe caller bytes.
    void put(const std::uint8_t* bytes, std::int32_t count);
    void comma() { put(kComma); }

    // Appends ETX and the BCC. False when any part did not fit, or a length
    // was invalid; the frame must then not be sent.
    bool finish();

    const std::uint8_t* data() const { return area_; }
    std::size_t length() const { return used_; }
    std::uint8_t code() const { return area_[1]; }

    static constexpr std::uint8_t kComma = 0x2C;

private:
    // Parameter bytes end two bytes before the capacity: ETX and BCC follow.
    std::size_t room() const { return capacity_ - 2 - used_; }

    std::uint8_t* area_;
    std::size_t capacity_;
    std::size_t used_;
    bool unfit_;
};

// Bytes before the NUL of `text`, counting no further than `limit` (so a
// string without an end in sight is never scanned past it); 0 for null.
inline std::size_t textLength(const char* text, std::size_t limit) {
    std::size_t length = 0;
    if (text != nullptr)
        while (length < limit && text[length] != '\0') ++length;
    return length;
}

// The low 8 bits of a 32-bit argument, as the commands send codes and setting bytes.
inline std::uint8_t lowByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// The digit character 0x30 + value, kept to its low 8 bits whatever the value.
inline std::uint8_t digitChar(std::int32_t value) {
    return static_cast<std::uint8_t>(0x30u + static_cast<std::uint32_t>(value));
}

}  // namespace quarn
