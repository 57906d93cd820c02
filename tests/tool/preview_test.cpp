// The card preview: each item of a hand-made device state at its place on
// the picture, in its direction, with its dots.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "preview/preview.h"

namespace quarn::sim {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

std::vector<std::uint8_t> bytes(const std::string& s, std::size_t count, std::uint8_t value) {
    std::vector<std::uint8_t> out = bytes(s);
    out.insert(out.end(), count, value);
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

struct Point {
    double x;
    double y;
};

// Where the item's own (0, 0) lands on the surface, by its transform
// "translate(a b) rotate(r) translate(c d)".
Point originOf(const std::string& svg, const std::string& item) {
    std::regex pattern(item +
                       R"re([^>]*transform="translate\((\S+) (\S+)\) rotate\((\S+)\) translate\((\S+) (\S+)\)")re");
    std::smatch m;
    if (!std::regex_search(svg, m, pattern)) {
        ADD_FAILURE() << "no item " << item;
        return {-1, -1};
    }
    const double a = std::stod(m[1]), b = std::stod(m[2]), turn = std::stod(m[3]) * M_PI / 180.0;
    const double c = std::stod(m[4]), d = std::stod(m[5]);
    return {std::round(a + c * std::cos(turn) - d * std::sin(turn)),
            std::round(b + c * std::sin(turn) + d * std::cos(turn))};
}

State layout() {
    State s;
    auto item = [&](const std::string& params, std::uint8_t code) {
        s.printItems.push_back(params);
        s.printItemCodes.push_back(code);
    };
    item("0,16,24,QUARN", 0x41);
    item("1,80,24,VALID", 0x41);
    item("2,10,20,<&>", 0x41);
    item("3,5,6,Z", 0x41);
    item("0,200,96,5", 0x42);
    item("0,1,2,1999", 0x41);  // digits as a text, not an image number
    const std::string dots = repeat("F0", 40);
    s.imageLines.push_back(bytes("400,0," + dots));
    s.imageLines.push_back(bytes("/,3," + dots));            // PImg's first number -1
    s.imageLines.push_back(bytes("7," + repeat("00", 40)));  // no second number: 7 plus its place, 2
    s.expandedImages.push_back(bytes("360,32,1,", 16, 0xFF));
    s.expandedImages.push_back(bytes("100,1,\xAA\x55"));  // y left out
    s.externalChars.push_back(bytes("0,K,", 16, 0x18));
    s.externalCharCodes.push_back(0x45);
    s.externalChars.push_back(bytes("1,M,", 32, 0x81));
    s.externalCharCodes.push_back(0x44);
    s.barData.push_back(bytes("4012,8888"));
    return s;
}

TEST(CardPreview, TextsAtTheirPlacesInEachDirection) {
    const std::string svg = renderPreviewSvg(layout());
    struct Case {
        const char* item;
        Point surface;
    };
    // Directions turn the item's frame about the top left, top right,
    // bottom right and bottom left corners of the 320 x 480 surface.
    const Case cases[] = {
        {R"(class="text" data-direction="0" data-x="16" data-y="24")", {16, 24}},
        {R"(class="text" data-direction="1" data-x="80" data-y="24")", {320 - 24, 80}},
        {R"(class="text" data-direction="2" data-x="10" data-y="20")", {320 - 10, 480 - 20}},
        {R"(class="text" data-direction="3" data-x="5" data-y="6")", {6, 480 - 5}},
        {R"(class="stored-image" data-direction="0" data-x="200" data-y="96" data-image="5")", {200, 96}},
    };
    for (const Case& c : cases) {
        Point p = originOf(svg, c.item);
        EXPECT_EQ(p.x, c.surface.x) << c.item;
        EXPECT_EQ(p.y, c.surface.y) << c.item;
    }
    EXPECT_NE(svg.find(">QUARN</text>"), std::string::npos);
    EXPECT_NE(svg.find(">&lt;&amp;&gt;</text>"), std::string::npos) << "text is escaped";
    EXPECT_NE(svg.find(">1999</text>"), std::string::npos) << "an A frame of digits is a text";
    EXPECT_EQ(occurrences(svg, "class=\"text\""), 5u);
    EXPECT_EQ(occurrences(svg, "class=\"stored-image\""), 1u);
    EXPECT_NE(svg.find("5 texts, 1 stored image, 3 image lines, 2 expanded images, 2 external characters, 1 bar data"),
              std::string::npos);
}

TEST(CardPreview, ImageLinesAndExpandedImagesAsDots) {
    const std::string svg = renderPreviewSvg(layout());
    // F0 repeated: four dots on, four off, from the left edge of the row.
    EXPECT_NE(
        svg.find(
            R"(<g class="image-line" data-row="400"><rect x="0" y="400" width="4" height="1"/><rect x="8" y="400")"),
        std::string::npos);
    EXPECT_NE(svg.find(R"(data-row="3"><rect x="0" y="3")"), std::string::npos);
    EXPECT_NE(svg.find(R"(data-row="9"></g>)"), std::string::npos) << "first 7 plus its place 2, all blank";
    EXPECT_EQ(occurrences(svg, "<rect x=\"312\" y=\"400\" width=\"4\""), 1u) << "the row's last byte";

    // 16 bytes from byte column 32 fill the 8 bytes left of row 360 and of 361.
    EXPECT_NE(svg.find(R"(class="expanded-image" data-x="360" data-y="32" data-option="49")"), std::string::npos);
    EXPECT_NE(svg.find(R"(<rect x="256" y="360" width="64" height="1"/><rect x="256" y="361" width="64" height="1"/>)"),
              std::string::npos);
    EXPECT_NE(svg.find(R"(class="expanded-image" data-x="100" data-y="0" data-option="49")"), std::string::npos);
    EXPECT_NE(svg.find(R"(<rect x="0" y="100" width="1" height="1"/><rect x="2" y="100")"), std::string::npos) << "AA";

    // A first number of five digits is sent empty; with no second number the
    // line is read as the trace reads it: row 0 plus its place.
    State emptyFirst;
    emptyFirst.imageLines.push_back(bytes("," + repeat("80", 40)));
    const std::string one = renderPreviewSvg(emptyFirst);
    EXPECT_NE(one.find(R"(<g class="image-line" data-row="0"><rect x="0" y="0" width="1" height="1"/>)"),
              std::string::npos);
    EXPECT_EQ(one.find("could not be read"), std::string::npos);
}

TEST(CardPreview, ExternalCharactersAndBarDataBesideTheSurface) {
    const std::string svg = renderPreviewSvg(layout());
    EXPECT_NE(svg.find(R"(class="external-char" data-kind="0" data-code="10" data-width="8")"), std::string::npos);
    EXPECT_NE(svg.find(R"(class="external-char" data-kind="1" data-code="12" data-width="16")"), std::string::npos);
    // 0x18: the middle two of eight dots, three picture units a dot.
    EXPECT_NE(svg.find(R"(<rect x="9" y="0" width="6" height="3"/>)"), std::string::npos);
    EXPECT_NE(svg.find("4012 | 8888"), std::string::npos);
    EXPECT_EQ(svg.find("could not be read"), std::string::npos);

    State broken;
    broken.printItems.push_back("garbage");
    broken.printItemCodes.push_back(0x41);
    broken.imageLines.push_back(bytes("short"));
    EXPECT_NE(renderPreviewSvg(broken).find("2 item(s) could not be read"), std::string::npos);
}

}  // namespace
}  // namespace quarn::sim
