/*
 * Resolves the address of OpenCom to the file it was loaded from, records that file's real path
 * and identity, then checks it against the file the environment names, if any.
 */
#include "loaded_library.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "QuarnDll.h"

namespace quarn::bench {

namespace {

// The colon keeps pairs distinct: device 1, inode 23 gives "1:23", device 12, inode 3 gives
// "12:3".
std::string identity(const struct stat& file) {
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

}  // namespace

bool noteLoadedLibrary(std::string& why) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenCom), &info) == 0 || info.dli_fname == nullptr) {
        why = "dladdr finds no library for OpenCom";
        return false;
    }
    struct stat loaded {};
    char real[PATH_MAX];
    if (stat(info.dli_fname, &loaded) != 0 || realpath(info.dli_fname, real) == nullptr) {
        why = std::string("cannot stat the loaded library ") + info.dli_fname;
        return false;
    }
    benchmark::AddCustomContext("quarn_library", real);
    benchmark::AddCustomContext("quarn_library_id", identity(loaded));
    const char* wanted = std::getenv("QUARN_BENCH_LIBRARY");
    // An empty variable counts as unset.
    if (wanted == nullptr || *wanted == '\0') return true;
    struct stat expected {};
    if (stat(wanted, &expected) != 0) {
        why = std::string("QUARN_BENCH_LIBRARY: cannot stat ") + wanted;
        return false;
    }
    // stat follows symbolic links, so a link to the loaded file passes, while an identical copy
    // elsewhere does not.
    if (identity(expected) != identity(loaded)) {
        why = std::string("loaded ") + real + ", not QUARN_BENCH_LIBRARY " + wanted;
        return false;
    }
    return true;
}

}  // namespace quarn::bench
