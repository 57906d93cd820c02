// The fields of a frame's parameters as the device reads them: decimal
// fields, comma-separated runs, and the layouts of the frames whose fields
// take more than a fixed position to find. The trace's descriptions and the
// card preview both read frames through these, so that they agree on where
// each field stands. Like the command table (commands.h) they are written
// from the device's side, apart from the library's frame code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn::sim {

// Inline: the trace reader asks them of every character of a trace.
inline bool isDecimalDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hexDigitValue(std::uint8_t b) {
    if (isDecimalDigit(b)) return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// The positions of the first `wanted` commas among the first `end` bytes.
std::vector<std::size_t> commaPositions(const std::uint8_t* p, std::size_t end, std::size_t wanted);

// The value of a decimal field: up to four characters, each 0x30 plus a
// digit, below "0" for the digits of a negative value. None when empty (a
// value of five digits is sent so), longer, or with another byte.
std::optional<int> decimalValue(const std::uint8_t* p, std::size_t n);

// A run of parameter bytes: `at` bytes in, `length` long.
struct Field {
    std::size_t at = 0;
    std::size_t length = 0;
};

// "d,x,y,last" of the print-text and stored-image frames: the direction
// byte, the x and y fields, and the text or the image number's field.
struct PlacementFields {
    std::uint8_t direction = 0;
    Field x;
    Field y;
    Field last;
};
std::optional<PlacementFields> placementFields(const std::uint8_t* p, std::size_t n);

// "first,[second,]line" of an image line frame: the line is the last
// kImageLineLength bytes, and the second number is there when the head
// before the line holds exactly two commas, the last just before the line.
struct ImageLineFields {
    Field first;
    std::optional<Field> second;
    Field line;
};
std::optional<ImageLineFields> imageLineFields(const std::uint8_t* p, std::size_t n);

// "x,[y,]option,data" of an expanded image frame: y is there when digits
// and a comma stand before "option,". Without "option," there is no option
// and `data` holds all that follows x (and y). None without a comma after x.
struct ExpandFields {
    Field x;
    std::optional<Field> y;
    std::optional<std::uint8_t> option;
    Field data;
};
std::optional<ExpandFields> expandFields(const std::uint8_t* p, std::size_t n);

// "kind,code,pattern" of the external character frames: the kind byte,
// the code byte and the dot pattern.
struct CharacterFields {
    std::uint8_t kind = 0;
    std::uint8_t code = 0;
    Field pattern;
};
std::optional<CharacterFields> characterFields(const std::uint8_t* p, std::size_t n);

// The value of a character code byte: "0" to "9" for 0 to 9, then "K" to
// "P" for 10 to 15. None for any other byte.
std::optional<int> characterCodeValue(std::uint8_t b);

}  // namespace quarn::sim
