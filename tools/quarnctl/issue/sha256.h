// SHA-256 of a file's bytes, as 64 lowercase hexadecimal digits (Nettle's).
#pragma once

#include <string>

namespace quarnctl::issue {

std::string sha256Hex(const std::string& bytes);

}  // namespace quarnctl::issue
