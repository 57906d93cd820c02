// The random source on Windows: the system's preferred generator (bcrypt).
#include <windows.h>

#include <bcrypt.h>

#include "os/random_token.h"

namespace quarnctl {

bool systemRandom(unsigned char* bytes, std::size_t length) {
    return BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace quarnctl
