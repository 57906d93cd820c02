// The random source on POSIX systems: /dev/urandom.
#include <cstdio>

#include "os/random_token.h"

namespace quarnctl {

bool systemRandom(unsigned char* bytes, std::size_t length) {
    std::FILE* source = std::fopen("/dev/urandom", "rb");
    if (!source) return false;
    const bool complete = std::fread(bytes, 1, length, source) == length;
    std::fclose(source);
    return complete;
}

}  // namespace quarnctl
