// The length of one line of external image data on the line, in
// hexadecimal characters: the library sends such lines, the simulator and
// quarnctl take and make them.
#pragma once

#include <cstddef>

namespace quarn {

constexpr std::size_t kImageLineLength = 80;

}  // namespace quarn
