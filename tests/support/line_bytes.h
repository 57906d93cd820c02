// Bytes on the line for tests: hex text to bytes and back, joining, and
// whole frames with their block check (or a spoiled one).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quarn::testing {

using Bytes = std::vector<std::uint8_t>;

// "02 40 03 43" -> bytes.
inline Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string item;
    while (in >> item) bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    return bytes;
}

// Bytes as upper-case hexadecimal digits, two a byte, no blanks: "02A0".
inline std::string hexDigits(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}
inline std::string hexDigits(const std::vector<std::uint8_t>& data) { return hexDigits(data.data(), data.size()); }

// Text as the bytes of its characters.
inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
inline Bytes operator+(Bytes a, const Bytes& b) { return cat(std::move(a), b); }

// STX, body, ETX and the XOR of body and ETX: a frame on the line.
inline Bytes framed(const Bytes& body) {
    Bytes frame{0x02};
    std::uint8_t check = 0x03;
    for (std::uint8_t b : body) {
        frame.push_back(b);
        check ^= b;
    }
    frame.push_back(0x03);
    frame.push_back(check);
    return frame;
}

// The same frame with its block check spoiled.
inline Bytes badFrame(const Bytes& payload) {
    Bytes frame = framed(payload);
    frame.back() ^= 0xFF;
    return frame;
}

// n payload bytes without control characters: A, B, ... Z, A, ...
inline Bytes letters(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    return b;
}

}  // namespace quarn::testing
