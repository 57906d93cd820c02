// Secrets from the operating system's random source.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quarnctl {

// Fills `bytes` from the system's random source (random_posix.cpp,
// random_win32.cpp); false when the source fails.
bool systemRandom(unsigned char* bytes, std::size_t length);

// 32 random bytes as 64 lowercase hex characters; none when the system's
// source fails (the console then refuses to start rather than use a weak one).
std::optional<std::string> randomToken();

}  // namespace quarnctl
