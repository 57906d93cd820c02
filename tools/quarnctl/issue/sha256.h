// SHA-256 of a file's bytes, as 64 lowercase hexadecimal digits: Nettle's on
// POSIX (sha256_posix.cpp), the system's BCrypt on Windows (sha256_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnctl::issue {

std::string sha256Hex(const std::string& bytes);

// A digest's bytes as lowercase hexadecimal digits.
std::string hexDigest(const std::uint8_t* digest, std::size_t size);

}  // namespace quarnctl::issue
