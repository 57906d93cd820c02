// The floor of the pty itself: the bytes of one exchange done with plain
// blocking termios reads and writes and nothing else. It knows the length of
// the reply frame in advance, so it neither polls nor pauses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn::bench {

class BaselineLink {
public:
    // Opens `path` (a pty slave) raw, 8N1, blocking reads of at least 1 byte.
    explicit BaselineLink(const char* path);
    ~BaselineLink();
    BaselineLink(const BaselineLink&) = delete;
    BaselineLink& operator=(const BaselineLink&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Writes `frame`, reads the one answer byte and `replyFrameLength` bytes
    // of reply frame into `reply`, and answers ACK. Returns false on any
    // failure or when the answer byte is not ACK.
    bool roundTrip(const std::uint8_t* frame, std::size_t frameLength, std::uint8_t* reply,
                   std::size_t replyFrameLength);

private:
    int fd_ = -1;
};

}  // namespace quarn::bench
