// SHA-256 as 64 lowercase hexadecimal digits, of bytes in memory or of a
// file read in chunks, so that a large list is never held whole: Nettle's
// on POSIX (sha256_posix.cpp), the system's BCrypt on Windows
// (sha256_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quarnctl::issue {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* bytes, std::size_t count);
    // The digest of everything given so far ("" where the system has no
    // SHA-256); ends the use.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256Hex(const std::string& bytes);

// False when the file cannot be read.
bool sha256OfFile(const std::string& path, std::string& hex);

// A digest's bytes as lowercase hexadecimal digits.
std::string hexDigest(const std::uint8_t* digest, std::size_t size);

}  // namespace quarnctl::issue
