#include "sha256.h"

#include <fstream>

#include <nettle/sha2.h>

namespace quarnctl::issue {

struct Sha256::Context {
    sha256_ctx nettle;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { sha256_init(&context_->nettle); }

Sha256::~Sha256() = default;

void Sha256::update(const char* bytes, std::size_t count) {
    sha256_update(&context_->nettle, count, reinterpret_cast<const std::uint8_t*>(bytes));
}

std::string Sha256::hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_->nettle, sizeof digest, digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string sha256Hex(const std::string& bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.hex();
}

bool sha256OfFile(const std::string& path, std::string& hex) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    Sha256 sha;
    char chunk[64 * 1024];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) sha.update(chunk, static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return false;
    hex = sha.hex();
    return true;
}

}  // namespace quarnctl::issue
