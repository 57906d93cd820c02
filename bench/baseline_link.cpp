/*
 * Moves one exchange over a raw tty with blocking calls. The constructor leaves fd_ either
 * configured or at -1, and roundTrip needs it open. The two helpers loop until the full count has
 * moved, so short reads and writes never reach roundTrip.
 */
#include "baseline_link.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::bench {

namespace {

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::read(fd, bytes, count);
        // An interrupted call moved nothing and is repeated with the same range; a return of 0
        // ends the transfer as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

BaselineLink::BaselineLink(const char* path) {
    fd_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) {
        ::close(fd_);
        // Back to -1, so that isOpen() reports the failure and the destructor does not close the
        // descriptor twice.
        fd_ = -1;
        return;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    // No timer: a device that stays silent holds roundTrip in read() without limit.
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &tio);
}

BaselineLink::~BaselineLink() {
    if (fd_ >= 0) ::close(fd_);
}

bool BaselineLink::roundTrip(const std::uint8_t* frame, std::size_t frameLength, std::uint8_t* reply,
                             std::size_t replyFrameLength) {
    constexpr std::uint8_t kAck = 0x06;
    std::uint8_t answer = 0;
    if (!writeAll(fd_, frame, frameLength)) return false;
    if (!readAll(fd_, &answer, 1) || answer != kAck) return false;
    if (!readAll(fd_, reply, replyFrameLength)) return false;
    return writeAll(fd_, &kAck, 1);
}

}  // namespace quarn::bench
