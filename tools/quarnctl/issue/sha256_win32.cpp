#include <windows.h>

#include <bcrypt.h>

#include <cstdint>

#include "sha256.h"

namespace quarnctl::issue {

// BCrypt's SHA-256, one call a digest; "" only where the system has none.
std::string sha256Hex(const std::string& bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
    std::uint8_t digest[32];
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool made = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // BCryptHashData takes at most 4 GiB at a time.
    for (std::size_t at = 0; made && at < bytes.size(); at += 0x40000000) {
        const std::size_t n = bytes.size() - at < 0x40000000 ? bytes.size() - at : 0x40000000;
        made = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                              static_cast<ULONG>(n), 0) == 0;
    }
    made = made && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return made ? hexDigest(digest, sizeof digest) : "";
}

}  // namespace quarnctl::issue
