// SHA-256 as 64 lowercase hexadecimal digits (Nettle's), of bytes in memory
// or of a file read in chunks, so that a large list is never held whole.
#pragma once

#include <cstddef>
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
    std::string hex();  // the digest of everything given so far; ends the use

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256Hex(const std::string& bytes);

// False when the file cannot be read.
bool sha256OfFile(const std::string& path, std::string& hex);

}  // namespace quarnctl::issue
