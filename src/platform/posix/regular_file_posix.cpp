#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarn {

RegularFile::~RegularFile() { close(); }

bool RegularFile::open(const char* path, std::uint64_t maxSize) {
    close();
    // Non-blocking, so that a FIFO without a writer opens at once and is
    // then refused by its type, like a device or a directory.
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > maxSize) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

std::size_t RegularFile::read(std::uint8_t* into, std::size_t length) {
    std::size_t done = 0;
    while (handle_ >= 0 && done < length) {
        const ssize_t n = ::read(static_cast<int>(handle_), into + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool RegularFile::close() {
    if (handle_ < 0) return true;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    return ::close(fd) == 0;
}

}  // namespace quarn
