#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "QuarnDll.h"
#include "os/library_file.h"

namespace quarnctl {

LibraryFile loadedLibrary() {
    LibraryFile file;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenCom), &info) == 0 || info.dli_fname == nullptr) return file;
    char resolved[PATH_MAX];
    // The link libQuarnDll.so.1 leads to the file that carries the full version.
    file.path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const std::string name = file.path.substr(file.path.find_last_of('/') + 1);
    const std::size_t so = name.find(".so.");
    if (so != std::string::npos) file.version = name.substr(so + 4);
    return file;
}

}  // namespace quarnctl
