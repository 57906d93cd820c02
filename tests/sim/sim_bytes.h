// Byte helpers for the simulator tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "device.h"
#include "frame_scanner.h"

namespace quarn::sim::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// STX, the body, ETX and BCC: a frame of either direction.
inline Bytes framed(const Bytes& body) {
    Bytes f{0x02};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0x03);
    f.push_back(blockCheck(f.data() + 1, f.size() - 1));
    return f;
}

inline Bytes command(std::uint8_t code, const std::string& params = "") { return framed(cat({{code}, bytes(params)})); }

// Everything the chunks carry, in order.
inline Bytes flatten(const std::vector<Chunk>& chunks) {
    Bytes all;
    for (const Chunk& c : chunks) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

inline std::vector<Chunk> feed(Device& device, const Bytes& piece) { return device.receive(piece.data(), piece.size()); }
inline Bytes answer(Device& device, const Bytes& piece) { return flatten(feed(device, piece)); }

constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t DLE = 0x10;

}  // namespace quarn::sim::testing
