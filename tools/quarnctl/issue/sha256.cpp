/*
 * Hashes a whole string with Nettle in one update and writes the digest as hex, the high half of
 * each byte first, so the byte 0x3f becomes "3f".
 */
#include "sha256.h"

#include <nettle/sha2.h>

namespace quarnctl::issue {

std::string sha256Hex(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

}  // namespace quarnctl::issue
