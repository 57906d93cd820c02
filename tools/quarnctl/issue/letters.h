// The letters of a list's UTF-8 text against the printer's characters
// (printable ASCII, space to ~), and the transliteration a template may ask
// for: one table, the same on every platform.
#pragma once

#include <string>

namespace quarnctl::issue {

// The first character of `text` the printer lacks, as its UTF-8 bytes (a
// byte that starts no UTF-8 character as itself); "" when all are printable.
std::string firstUnprintable(const std::string& text);

// `text` with each letter of the table replaced by its ASCII (ü -> u,
// é -> e, Ł -> L, ß -> ss, Æ -> AE); other characters stay as they are.
std::string transliterated(const std::string& text);

}  // namespace quarnctl::issue
