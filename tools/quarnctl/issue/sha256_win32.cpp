/*
 * Runs Sha256 on BCrypt: the constructor opens the provider and then a hash, update feeds it and
 * hex finishes it. A failure on the way clears `good`, after which update does nothing and hex
 * gives "".
 */
#include <windows.h>

#include <bcrypt.h>

#include "issue/sha256.h"

namespace quarnctl::issue {

// BCrypt's SHA-256; a context that could not be made gives "".
struct Sha256::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool good = false;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    Context& c = *context_;
    c.good = BCryptOpenAlgorithmProvider(&c.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0 &&
             BCryptCreateHash(c.algorithm, &c.hash, nullptr, 0, nullptr, 0, 0) == 0;
}

Sha256::~Sha256() {
    // The hash goes before the provider it was made from; either is null where the constructor
    // stopped early.
    if (context_->hash) BCryptDestroyHash(context_->hash);
    if (context_->algorithm) BCryptCloseAlgorithmProvider(context_->algorithm, 0);
}

void Sha256::update(const char* bytes, std::size_t count) {
    // BCryptHashData takes at most 4 GiB at a time.
    for (std::size_t at = 0; context_->good && at < count; at += 0x40000000) {
        // Pieces of 1 GiB: a count of 0x50000000 goes in as 0x40000000 and then 0x10000000.
        const std::size_t n = count - at < 0x40000000 ? count - at : 0x40000000;
        context_->good = BCryptHashData(context_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes + at)),
                                        static_cast<ULONG>(n), 0) == 0;
    }
}

std::string Sha256::hex() {
    std::uint8_t digest[32];
    const bool made = context_->good && BCryptFinishHash(context_->hash, digest, sizeof digest, 0) == 0;
    // A finished hash takes no more data, so a second hex gives "".
    context_->good = false;
    return made ? hexDigest(digest, sizeof digest) : "";
}

}  // namespace quarnctl::issue
