// Opening a port through the library as an application would, with the
// reason for a failure: OpenCom returns only -1, and the library tells why
// through its debug channel, which QUARN_DEBUG sends to a file for the call.
#pragma once

#include <cstdint>
#include <string>

namespace quarnctl {

// Sends the library's debug texts to a file of its own while it lives;
// text() gives what came and puts QUARN_DEBUG back as it was.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string text();

private:
    void end();
    std::string file_;
    std::string previous_;
    bool ended_ = false;
};

// OpenCom(port, 8, 0, 2, baud)'s result; `reason` holds the library's debug
// text of a failed open ("" where it gave none).
int openComWithReason(int port, std::uint32_t baud, std::string& reason);

}  // namespace quarnctl
