// The debug texts go to a debugger as Windows gives them, and, with
// QUARN_DEBUG set, also where it says, as on Linux: 1 is standard error,
// any other value a file the text is appended to; unset, empty or 0, no
// further. Each text goes out in one write with a line break after it, so
// that texts of several processes stay apart. kernel32 alone.
#include "platform/platform.h"

#include <windows.h>

namespace quarn::os {

namespace {

constexpr ::DWORD kTextLimit = 1024;

// Where QUARN_DEBUG sends the texts; INVALID_HANDLE_VALUE for nowhere.
// `opened` tells that the handle is a file opened here, to be closed.
::HANDLE debugTarget(bool& opened) {
    opened = false;
    char value[MAX_PATH];
    const ::DWORD n = ::GetEnvironmentVariableA("QUARN_DEBUG", value, sizeof value);
    if (n == 0 || n >= sizeof value || (n == 1 && value[0] == '0')) return INVALID_HANDLE_VALUE;
    if (n == 1 && value[0] == '1') {
        const ::HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);  // null without a console
        return error ? error : INVALID_HANDLE_VALUE;
    }
    opened = true;
    return ::CreateFileA(value, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void OutputDebugStringA(const char* text) {
    if (!text) return;
    ::OutputDebugStringA(text);
    bool opened = false;
    const ::HANDLE target = debugTarget(opened);
    if (target == INVALID_HANDLE_VALUE) return;
    while (*text == '\n' || *text == '\r') ++text;  // the texts begin with a line break for a debugger
    char line[kTextLimit + 2];
    ::DWORD length = 0;
    while (length < kTextLimit && text[length] != '\0') {
        line[length] = text[length];
        ++length;
    }
    line[length++] = '\r';
    line[length++] = '\n';
    ::DWORD written = 0;
    ::WriteFile(target, line, length, &written, nullptr);
    if (opened) ::CloseHandle(target);
}

}  // namespace quarn::os
