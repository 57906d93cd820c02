// Which libQuarnDll the benchmark binary runs: the file that holds OpenCom,
// found by dladdr, with its identity (device and inode). A run against the
// library of another revision names that file in QUARN_BENCH_LIBRARY, and
// the binary refuses to run on any other file.
#pragma once

#include <string>

namespace quarn::bench {

// Puts the library's path and identity into the benchmark's context
// (quarn_library, quarn_library_id); false, with the reason in `why`, when
// they cannot be found or QUARN_BENCH_LIBRARY names another file.
bool noteLoadedLibrary(std::string& why);

}  // namespace quarn::bench
