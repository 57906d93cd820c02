// Turning command-line words into the values an export takes: numbers,
// byte strings and NUL-terminated texts. A word that does not parse gives
// an error message and no value, so a bad argument stops the tool before
// anything reaches the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnctl {

// The value of a hexadecimal digit of either case; -1 for any other character.
int hexDigit(char c);

struct ParseError {
    std::string message;
};

// A signed 32-bit number: decimal with an optional sign, or 0x-hex
// (also with a sign), within -2147483648 to 2147483647.
std::optional<std::int32_t> parseInt(const std::string& word, ParseError& error);

// An unsigned 32-bit number: decimal or 0x-hex, 0 to 4294967295.
std::optional<std::uint32_t> parseUnsigned(const std::string& word, ParseError& error);

// A byte string:
//   hex:414243 or 0x414243  the bytes given in hex (spaces and colons between
//                           digit pairs are allowed),
//   @path                   the bytes of the file,
//   text:abc                the text after the prefix, as it stands,
//   anything else           the word's own bytes.
std::optional<std::vector<std::uint8_t>> parseBytes(const std::string& word, ParseError& error);

// A NUL-terminated text: written as a byte string, but holding no NUL byte
// (the library would stop at it).
std::optional<std::string> parseText(const std::string& word, ParseError& error);

}  // namespace quarnctl
