/*
 * Asks Windows for the path of the loaded QuarnDll.dll, then reads that file's version resource; a
 * failure on the way returns what is known so far, so a path can come without a version.
 */
#include <windows.h>

#include <vector>

#include "os/library_file.h"

namespace quarnctl {

LibraryFile loadedLibrary() {
    LibraryFile file;
    HMODULE module = GetModuleHandleA("QuarnDll.dll");
    char path[MAX_PATH];
    if (module == nullptr || GetModuleFileNameA(module, path, sizeof path) == 0) return file;
    file.path = path;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoA(path, 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr)
        return file;
    // Each DWORD packs two parts: 0x00010002 and 0x00030004 give "1.2.3".
    file.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                   std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                   std::to_string(HIWORD(fixed->dwFileVersionLS));
    return file;
}

}  // namespace quarnctl
