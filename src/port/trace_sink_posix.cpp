/*
 * Appends trace text to the file named by QUARN_TRACE, through one descriptor that open must have
 * obtained before append is called.
 */
#include "port/trace_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quarn::trace_sink {

namespace {
int g_fd = -1;  // kept open until the process ends
}

bool open() {
    const char* path = std::getenv("QUARN_TRACE");
    if (!path || !*path) return false;
    do {
        g_fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (g_fd < 0 && errno == EINTR);
    return g_fd >= 0;
}

void append(const char* text, std::uint32_t length) {
    while (length > 0) {
        const ssize_t n = ::write(g_fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // After a short write, say 10 of 30 bytes, the next round writes the remaining 20.
        text += n;
        length -= static_cast<std::uint32_t>(n);
    }
}

}  // namespace quarn::trace_sink
