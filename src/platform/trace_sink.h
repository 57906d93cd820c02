// Where the line trace goes: the file named by QUARN_TRACE, opened for
// appending once. Each platform has its own (trace_sink_posix.cpp,
// trace_sink_win32.cpp, the latter kernel32 alone).
#pragma once

#include <cstdint>

namespace quarn::trace_sink {

// Opens the file QUARN_TRACE names; false when it is unset or empty, or the
// file cannot be opened.
bool open();
// Appends the bytes in one write, so that lines of processes sharing the
// file stay whole.
void append(const char* text, std::uint32_t length);

}  // namespace quarn::trace_sink
