/*
 * Runs Sha256 on Nettle, whose state sits in Context so that the header needs no Nettle include.
 */
#include <nettle/sha2.h>

#include "issue/sha256.h"

namespace quarnctl::issue {

struct Sha256::Context {
    sha256_ctx nettle;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { sha256_init(&context_->nettle); }

// Defined here because unique_ptr can delete Context only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(const char* bytes, std::size_t count) {
    sha256_update(&context_->nettle, count, reinterpret_cast<const std::uint8_t*>(bytes));
}

std::string Sha256::hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_->nettle, sizeof digest, digest);
    return hexDigest(digest, sizeof digest);
}

}  // namespace quarnctl::issue
