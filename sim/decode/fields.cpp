#include "decode/fields.h"

#include "layout/image_line.h"

namespace quarn::sim {

namespace {

Field between(std::size_t from, std::size_t to) { return {from, to - from}; }

}  // namespace

std::vector<std::size_t> commaPositions(const std::uint8_t* p, std::size_t end, std::size_t wanted) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < end && at.size() < wanted; ++i)
        if (p[i] == ',') at.push_back(i);
    return at;
}

std::optional<int> decimalValue(const std::uint8_t* p, std::size_t n) {
    if (n == 0 || n > 4) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int digit = static_cast<int>(p[i]) - 0x30;
        if (digit < -9 || digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<PlacementFields> placementFields(const std::uint8_t* p, std::size_t n) {
    const std::vector<std::size_t> c = commaPositions(p, n, 3);
    if (c.size() != 3 || c[0] != 1) return std::nullopt;
    return PlacementFields{p[0], between(c[0] + 1, c[1]), between(c[1] + 1, c[2]), between(c[2] + 1, n)};
}

std::optional<ImageLineFields> imageLineFields(const std::uint8_t* p, std::size_t n) {
    if (n < kImageLineLength + 1) return std::nullopt;
    const std::size_t head = n - kImageLineLength;  // "n1," or "n1,n2,"
    if (p[head - 1] != ',') return std::nullopt;
    ImageLineFields fields;
    fields.line = between(head, n);
    const std::vector<std::size_t> c = commaPositions(p, head, 3);
    if (c.size() == 2) {
        fields.first = between(0, c[0]);
        fields.second = between(c[0] + 1, c[1]);
    } else {
        fields.first = between(0, head - 1);
    }
    return fields;
}

std::optional<ExpandFields> expandFields(const std::uint8_t* p, std::size_t n) {
    const std::vector<std::size_t> c = commaPositions(p, n, 1);
    if (c.empty()) return std::nullopt;
    ExpandFields fields;
    fields.x = between(0, c[0]);
    std::size_t at = c[0] + 1;
    std::size_t j = at;
    while (j < n && isDecimalDigit(p[j])) ++j;
    if (j > at && j + 2 < n && p[j] == ',' && p[j + 2] == ',') {
        fields.y = between(at, j);
        at = j + 1;
    }
    if (at + 1 < n && p[at + 1] == ',') {
        fields.option = p[at];
        at += 2;
    }
    fields.data = between(at, n);
    return fields;
}

std::optional<CharacterFields> characterFields(const std::uint8_t* p, std::size_t n) {
    if (n < 4 || p[1] != ',' || p[3] != ',') return std::nullopt;
    return CharacterFields{p[0], p[2], between(4, n)};
}

std::optional<int> characterCodeValue(std::uint8_t b) {
    if (isDecimalDigit(b)) return b - '0';
    if (b >= 'K' && b <= 'P') return b - 'K' + 10;
    return std::nullopt;
}

}  // namespace quarn::sim
