#include "platform/trace_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/posix_sink.h"

namespace quarn::trace_sink {

namespace {
int g_fd = -1;  // kept open until the process ends, or until its reader leaves

// Tells the debug channel why the trace is missing or ends.
void explain(const char* path, const char* why) {
    char text[1024];
    os::wsprintfA(text, "\nQuarnDll line trace: %s %s", path, why);
    os::OutputDebugStringA(text);
}
}  // namespace

bool open() {
    const char* path = std::getenv("QUARN_TRACE");
    if (!path || !*path) return false;
    g_fd = posix_sink::openForAppend(path);
    if (g_fd < 0 && errno == ENXIO) explain(path, "is a FIFO that no one reads: no trace is written");
    return g_fd >= 0;
}

void append(const char* text, std::uint32_t length) {
    if (g_fd < 0) return;
    if (posix_sink::write(g_fd, text, length) != posix_sink::Written::Ended) return;
    ::close(g_fd);
    g_fd = -1;
    if (const char* path = std::getenv("QUARN_TRACE")) explain(path, "took no more (its reader left): the trace ends");
}

}  // namespace quarn::trace_sink
