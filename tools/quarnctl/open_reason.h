// Opening a port through the library as an application would, with the
// reason for a failure: OpenCom returns only -1, and the library tells why
// through its debug channel, which QUARN_DEBUG sends to a file for the call.
#pragma once

#include <cstdint>
#include <string>

namespace quarnctl {

// OpenCom(port, 8, 0, 2, baud)'s result; `reason` holds the library's debug
// text of a failed open ("" where it gave none).
int openComWithReason(int port, std::uint32_t baud, std::string& reason);

}  // namespace quarnctl
