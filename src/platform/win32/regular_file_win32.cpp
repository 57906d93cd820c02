#include "platform/regular_file.h"

#include <windows.h>

namespace quarn {

namespace {
HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

RegularFile::~RegularFile() { close(); }

bool RegularFile::open(const char* path, std::uint64_t maxSize) {
    close();
    // A directory does not open without backup semantics; a pipe or a
    // device opens but is no disk file.
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > maxSize) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

std::size_t RegularFile::read(std::uint8_t* into, std::size_t length) {
    std::size_t done = 0;
    while (handle_ != -1 && done < length) {
        DWORD got = 0;
        if (!ReadFile(asHandle(handle_), into + done, static_cast<DWORD>(length - done), &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

bool RegularFile::close() {
    if (handle_ == -1) return true;
    const HANDLE file = asHandle(handle_);
    // Cleared before the close, so a failed close is not tried again by the destructor.
    handle_ = -1;
    return CloseHandle(file) != 0;
}

}  // namespace quarn
