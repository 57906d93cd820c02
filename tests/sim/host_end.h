// The host's end of a pty in the simulator tests: raw, with reads bounded
// by a short deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim_bytes.h"

namespace quarn::testing {

class HostEnd {
public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. A failed open leaves
    // -1, which ok() reports.
    explicit HostEnd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            // Without raw mode the terminal layer could echo, translate or hold back bytes such as
            // 03.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~HostEnd() {
        if (fd_ >= 0) close(fd_);
    }
    HostEnd(const HostEnd&) = delete;
    HostEnd& operator=(const HostEnd&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool write(const Bytes& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes came or `limitMs` passed.
    Bytes read(std::size_t count, int limitMs = 1000) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || !(p.revents & POLLIN)) break;
            std::uint8_t buffer[1024];
            const ssize_t n = ::read(fd_, buffer,
                                     count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

private:
    int fd_;
};

}  // namespace quarn::testing
