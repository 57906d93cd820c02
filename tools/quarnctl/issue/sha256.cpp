#include "sha256.h"

namespace quarnctl::issue {

std::string hexDigest(const std::uint8_t* digest, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

}  // namespace quarnctl::issue
