/*
 * Finds characters the printer lacks and swaps accented Latin letters for ASCII, in UTF-8 text
 * held as plain bytes. Both public functions go through the text from the front and have decode
 * measure the character at hand; transliterated then looks its code point up in the sorted table
 * through asciiFor. Malformed bytes do not stop the work: decode counts such a byte as a character
 * of length 1, which is passed on unchanged.
 */
#include "issue/letters.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quarnctl::issue {

namespace {

struct Letter {
    char32_t code;
    // One or two characters, so a replacement can differ in length: the two bytes of ü become one
    // u.
    const char* ascii;
};

// Latin letters of the European languages, by code point.
constexpr Letter kLetters[] = {
    {0xC0, "A"},  {0xC1, "A"},  {0xC2, "A"},   {0xC3, "A"},   {0xC4, "A"},  {0xC5, "A"},  {0xC6, "AE"}, {0xC7, "C"},
    {0xC8, "E"},  {0xC9, "E"},  {0xCA, "E"},   {0xCB, "E"},   {0xCC, "I"},  {0xCD, "I"},  {0xCE, "I"},  {0xCF, "I"},
    {0xD0, "D"},  {0xD1, "N"},  {0xD2, "O"},   {0xD3, "O"},   {0xD4, "O"},  {0xD5, "O"},  {0xD6, "O"},  {0xD8, "O"},
    {0xD9, "U"},  {0xDA, "U"},  {0xDB, "U"},   {0xDC, "U"},   {0xDD, "Y"},  {0xDE, "TH"}, {0xDF, "ss"}, {0xE0, "a"},
    {0xE1, "a"},  {0xE2, "a"},  {0xE3, "a"},   {0xE4, "a"},   {0xE5, "a"},  {0xE6, "ae"}, {0xE7, "c"},  {0xE8, "e"},
    {0xE9, "e"},  {0xEA, "e"},  {0xEB, "e"},   {0xEC, "i"},   {0xED, "i"},  {0xEE, "i"},  {0xEF, "i"},  {0xF0, "d"},
    {0xF1, "n"},  {0xF2, "o"},  {0xF3, "o"},   {0xF4, "o"},   {0xF5, "o"},  {0xF6, "o"},  {0xF8, "o"},  {0xF9, "u"},
    {0xFA, "u"},  {0xFB, "u"},  {0xFC, "u"},   {0xFD, "y"},   {0xFE, "th"}, {0xFF, "y"},  {0x100, "A"}, {0x101, "a"},
    {0x102, "A"}, {0x103, "a"}, {0x104, "A"},  {0x105, "a"},  {0x106, "C"}, {0x107, "c"}, {0x10C, "C"}, {0x10D, "c"},
    {0x10E, "D"}, {0x10F, "d"}, {0x110, "D"},  {0x111, "d"},  {0x112, "E"}, {0x113, "e"}, {0x116, "E"}, {0x117, "e"},
    {0x118, "E"}, {0x119, "e"}, {0x11A, "E"},  {0x11B, "e"},  {0x11E, "G"}, {0x11F, "g"}, {0x122, "G"}, {0x123, "g"},
    {0x12A, "I"}, {0x12B, "i"}, {0x12E, "I"},  {0x12F, "i"},  {0x130, "I"}, {0x131, "i"}, {0x136, "K"}, {0x137, "k"},
    {0x139, "L"}, {0x13A, "l"}, {0x13B, "L"},  {0x13C, "l"},  {0x13D, "L"}, {0x13E, "l"}, {0x141, "L"}, {0x142, "l"},
    {0x143, "N"}, {0x144, "n"}, {0x145, "N"},  {0x146, "n"},  {0x147, "N"}, {0x148, "n"}, {0x14C, "O"}, {0x14D, "o"},
    {0x150, "O"}, {0x151, "o"}, {0x152, "OE"}, {0x153, "oe"}, {0x154, "R"}, {0x155, "r"}, {0x158, "R"}, {0x159, "r"},
    {0x15A, "S"}, {0x15B, "s"}, {0x15E, "S"},  {0x15F, "s"},  {0x160, "S"}, {0x161, "s"}, {0x162, "T"}, {0x163, "t"},
    {0x164, "T"}, {0x165, "t"}, {0x16A, "U"},  {0x16B, "u"},  {0x16E, "U"}, {0x16F, "u"}, {0x170, "U"}, {0x171, "u"},
    {0x172, "U"}, {0x173, "u"}, {0x178, "Y"},  {0x179, "Z"},  {0x17A, "z"}, {0x17B, "Z"}, {0x17C, "z"}, {0x17D, "Z"},
    {0x17E, "z"}, {0x218, "S"}, {0x219, "s"},  {0x21A, "T"},  {0x21B, "t"},
};

bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The length of the UTF-8 character at text[at] and its code point; 1 and
// no code point for a byte that starts none.
std::size_t decode(const std::string& text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // 0x80 to 0xBF only continue a character, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII, so they count as length 1.
    const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    code = 0;
    // Bytes from 0xF8 up got length 3 above and are turned away here, as is a character cut off by
    // the end of the text.
    if (length == 1 || lead >= 0xF8 || at + length > text.size()) return 1;
    // The mask keeps the lead byte's share of the code: for ü, bytes C3 BC, 0xC3 & 0x1F is 3, and
    // 3 << 6 | 0x3C gives 0xFC, which the table turns into u.
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        // Only the lead byte is given up; transliterated decodes the bytes after it afresh.
        if ((c & 0xC0) != 0x80) return code = 0, 1;
        code = code << 6 | (c & 0x3F);
    }
    return length;
}

const char* asciiFor(char32_t code) {
    // The binary search needs kLetters in ascending order of code, so a new letter has to go in at
    // its place.
    const auto found = std::lower_bound(std::begin(kLetters), std::end(kLetters), code,
                                        [](const Letter& l, char32_t c) { return l.code < c; });
    return found != std::end(kLetters) && found->code == code ? found->ascii : nullptr;
}

}  // namespace

std::string firstUnprintable(const std::string& text) {
    // Steps of one byte are enough, since every byte passed over is ASCII.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (printable(static_cast<unsigned char>(text[at]))) continue;
        char32_t code;
        return text.substr(at, decode(text, at, code));
    }
    return "";
}

std::string transliterated(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code;
        const std::size_t length = decode(text, at, code);
        const char* ascii = length > 1 ? asciiFor(code) : nullptr;
        if (ascii)
            out += ascii;
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace quarnctl::issue
