// A file read from its start to its end, opened only when it is a regular
// file of a bounded size: a FIFO, a device or a directory is refused at
// once, and opening one never blocks. Each platform has its own
// (regular_file_posix.cpp, regular_file_win32.cpp, the latter kernel32
// alone), beside the platform layer like the trace's file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // False when `path` cannot be opened for reading, is no regular file,
    // or holds more than `maxSize` bytes.
    bool open(const char* path, std::uint64_t maxSize);
    // Reads up to `length` bytes into `into`; fewer only at the end of the
    // file or when a read fails.
    std::size_t read(std::uint8_t* into, std::size_t length);
    // Closes the file; false when closing failed.
    bool close();

private:
    std::intptr_t handle_ = -1;  // the descriptor, or the HANDLE; -1 when closed
};

}  // namespace quarn
