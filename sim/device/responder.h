// The device's side of the line as a line server sees it: bytes in, timed
// chunks out. The simulated device and the replay of a trace both answer
// this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::sim {

// A piece of the device's output, sent `delayMs` after the previous piece
// (or after the input that caused it).
struct Chunk {
    std::uint32_t delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

class Responder {
public:
    virtual ~Responder() = default;
    // Takes one piece of host input; returns what goes out in answer, in order.
    virtual std::vector<Chunk> receive(const std::uint8_t* data, std::size_t length) = 0;
};

}  // namespace quarn::sim
