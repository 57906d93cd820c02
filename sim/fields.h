// The comma-separated fields of a frame's parameters, as the command table
// and the card preview both read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::sim {

// The positions of the first `wanted` commas among the first `end` bytes.
inline std::vector<std::size_t> commaPositions(const std::uint8_t* p, std::size_t end, std::size_t wanted) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < end && at.size() < wanted; ++i)
        if (p[i] == ',') at.push_back(i);
    return at;
}

}  // namespace quarn::sim
