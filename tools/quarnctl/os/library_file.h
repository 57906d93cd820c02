// Which library file the tool runs with, for --version: the tool may find
// another build of the library than its own (LD_LIBRARY_PATH, a DLL beside
// it), and a report of a fault needs to name both.
#pragma once

#include <string>

namespace quarnctl {

struct LibraryFile {
    std::string path;     // "" when the system does not tell
    std::string version;  // "1.1.0"; "" when the file does not carry one
};

// The file the library's exports were loaded from. library_file_posix.cpp
// reads the version from the file name (libQuarnDll.so.1.1.0),
// library_file_win32.cpp from the DLL's version resource.
LibraryFile loadedLibrary();

}  // namespace quarnctl
