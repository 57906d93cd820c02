// Decoding what the tool itself holds of the line, for --trace with a real
// port: the frame SendCommand sends and the payload it receives.
#pragma once

#include <string>
#include <vector>

namespace quarnctl {

// Lines of the simulator's trace decoder for bytes the host sent (a frame)
// or received (a reply payload, shown as the frame it came in).
std::vector<std::string> decodeHostBytes(const std::vector<unsigned char>& bytes, bool fromHost);

}  // namespace quarnctl
