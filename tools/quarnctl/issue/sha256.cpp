/*
 * Hashes a string or a whole file by feeding Sha256 piece by piece, and writes digests out as
 * hexadecimal text.
 */
#include "issue/sha256.h"

#include <fstream>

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
    // The last read comes up short and fails, yet its gcount() bytes still belong to the file; a
    // read that gets none ends the loop.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        sha.update(chunk, static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return false;
    hex = sha.hex();
    return true;
}

}  // namespace quarnctl::issue
