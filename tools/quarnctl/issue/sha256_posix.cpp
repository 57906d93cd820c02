#include "sha256.h"

#include <nettle/sha2.h>

namespace quarnctl::issue {

std::string sha256Hex(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    return hexDigest(digest, sizeof digest);
}

}  // namespace quarnctl::issue
