// Writing to the files QUARN_TRACE and QUARN_DEBUG name, which may be FIFOs:
// opening never waits for a reader, a write never waits for room, and a
// reader that left gives an ended write, never SIGPIPE. The library runs in
// the application's process and must not hang it inside a call nor kill it.
#pragma once

#include <cstddef>

namespace quarn::posix_sink {

// Opens `path` for appending, made if missing; -1 when it cannot be opened,
// with errno saying why (ENXIO: a FIFO that no one reads).
int openForAppend(const char* path);

enum class Written {
    Whole,
    Dropped,  // a FIFO without room for the bytes: they are left out
    Ended,    // the reader left, or the file failed: nothing more goes there
};

// Writes the bytes, in one write where the file takes them so. SIGPIPE is
// held back in the calling thread for the write and a pending one it caused
// is taken, so the process's own handling of SIGPIPE is never reached.
Written write(int fd, const char* text, std::size_t length);

}  // namespace quarn::posix_sink
