// Byte helpers for the simulator tests, over the tests' shared line bytes:
// command frames, and what the device answers to a piece.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device.h"
#include "line_bytes.h"
#include "link/frame.h"

namespace quarn::testing {

// The simulator's names, for the simulator tests.
using namespace quarn::sim;

inline Bytes command(std::uint8_t code, const std::string& params = "") { return framed(cat({{code}, bytes(params)})); }

// Everything the chunks carry, in order.
inline Bytes flatten(const std::vector<Chunk>& chunks) {
    Bytes all;
    for (const Chunk& c : chunks) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

inline std::vector<Chunk> feed(Device& device, const Bytes& piece) {
    return device.receive(piece.data(), piece.size());
}
inline Bytes answer(Device& device, const Bytes& piece) { return flatten(feed(device, piece)); }

}  // namespace quarn::testing
