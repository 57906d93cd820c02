/*
 * Holds one append-only handle in g_file, set by open from the environment and used by append, so
 * a successful open must come first.
 */
#include "platform/trace_sink.h"

#include <windows.h>

namespace quarn::trace_sink {

namespace {
HANDLE g_file = INVALID_HANDLE_VALUE;  // kept open until the process ends
}

bool open() {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUARN_TRACE", path, sizeof path);
    // A path too long for the buffer gives the size needed instead of the length copied, so it is
    // refused like an unset one.
    if (n == 0 || n >= sizeof path) return false;
    g_file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return g_file != INVALID_HANDLE_VALUE;
}

void append(const char* text, std::uint32_t length) {
    DWORD written = 0;
    WriteFile(g_file, text, length, &written, nullptr);
}

}  // namespace quarn::trace_sink
