/*
 * Turns bytes from systemRandom into a token, two lowercase hex digits a byte, so 0x0a gives "0a";
 * a failed source gives no token.
 */
#include "os/random_token.h"

#include <cstdio>

namespace quarnctl {

namespace {
constexpr std::size_t kTokenBytes = 32;
}

std::optional<std::string> randomToken() {
    unsigned char bytes[kTokenBytes];
    if (!systemRandom(bytes, sizeof bytes)) return std::nullopt;
    std::string token;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        token += pair;
    }
    return token;
}

}  // namespace quarnctl
