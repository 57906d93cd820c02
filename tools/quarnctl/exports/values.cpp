#include "exports/values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "decode/fields.h"

namespace quarnctl {

namespace {

bool startsWith(const std::string& word, const char* prefix) {
    return word.compare(0, std::strlen(prefix), prefix) == 0;
}

// Magnitude of a number without its sign; fails on anything but digits of
// the base, an empty word or a value above `limit`.
std::optional<std::uint64_t> magnitude(const std::string& digits, int base, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (value > limit) return std::nullopt;
    }
    return value;
}

struct Number {
    bool negative = false;
    std::uint64_t value = 0;
};

std::optional<Number> parseNumber(const std::string& word, std::uint64_t limit, bool signAllowed) {
    std::string rest = word;
    Number number;
    if (signAllowed && !rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        number.negative = rest[0] == '-';
        rest.erase(0, 1);
    }
    int base = 10;
    if (startsWith(rest, "0x") || startsWith(rest, "0X")) {
        base = 16;
        rest.erase(0, 2);
    }
    std::optional<std::uint64_t> value = magnitude(rest, base, limit);
    if (!value) return std::nullopt;
    number.value = *value;
    return number;
}

std::optional<std::vector<std::uint8_t>> parseHex(const std::string& digits, const std::string& word,
                                                  ParseError& error) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : digits) {
        if (c == ' ' || c == ':') {
            if (high >= 0) {
                error.message = "'" + word + "' is not hex: a separator splits a byte";
                return std::nullopt;
            }
            continue;
        }
        int d = hexDigit(c);
        if (d < 0) {
            error.message = "'" + word + "' is not hex: '" + std::string(1, c) + "' is no hex digit";
            return std::nullopt;
        }
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) {
        error.message = "'" + word + "' is not hex: the digits do not make whole bytes";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::string& path, ParseError& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error.message = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error.message = "cannot read '" + path + "'";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

int hexDigit(char c) { return quarn::sim::hexDigitValue(static_cast<std::uint8_t>(c)); }

std::optional<std::int32_t> parseInt(const std::string& word, ParseError& error) {
    std::optional<Number> number = parseNumber(word, 0x80000000ull, true);
    if (number && (number->negative || number->value <= 0x7FFFFFFFull)) {
        std::int64_t value = number->negative ? -static_cast<std::int64_t>(number->value)
                                              : static_cast<std::int64_t>(number->value);
        return static_cast<std::int32_t>(value);
    }
    error.message = "'" + word + "' is not a number from -2147483648 to 2147483647 (decimal or 0x-hex)";
    return std::nullopt;
}

std::optional<std::uint32_t> parseUnsigned(const std::string& word, ParseError& error) {
    std::optional<Number> number = parseNumber(word, 0xFFFFFFFFull, false);
    if (number) return static_cast<std::uint32_t>(number->value);
    error.message = "'" + word + "' is not a number from 0 to 4294967295 (decimal or 0x-hex)";
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> parseBytes(const std::string& word, ParseError& error) {
    if (startsWith(word, "hex:")) return parseHex(word.substr(4), word, error);
    if (startsWith(word, "0x") || startsWith(word, "0X")) return parseHex(word.substr(2), word, error);
    if (startsWith(word, "@")) return readFile(word.substr(1), error);
    std::string text = startsWith(word, "text:") ? word.substr(5) : word;
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::optional<std::string> parseText(const std::string& word, ParseError& error) {
    std::optional<std::vector<std::uint8_t>> bytes = parseBytes(word, error);
    if (!bytes) return std::nullopt;
    for (std::uint8_t b : *bytes) {
        if (b == 0) {
            error.message = "'" + word + "' holds a NUL byte, which would end the text";
            return std::nullopt;
        }
    }
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace quarnctl
