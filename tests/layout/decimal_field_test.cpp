// Numbers as decimal fields, and bytes as hexadecimal text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "QuarnDll.h"
#include "layout/decimal_field.h"

namespace quarn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks two conversions to text byte by byte: a table of values and expected fields drives the
// numberToDigits test, while the BCDToString cases call the library directly. Output buffers start
// filled with a marker, so any stray write shows.
struct DigitsCase {
    std::int32_t value;
    Bytes field;
};

class DecimalField : public ::testing::TestWithParam<DigitsCase> {};

TEST_P(DecimalField, WritesOnlyItsCharacters) {
    std::uint8_t out[6];
    std::fill(std::begin(out), std::end(out), 0xEE);
    const std::int32_t count = numberToDigits(GetParam().value, out);
    ASSERT_EQ(count, static_cast<std::int32_t>(GetParam().field.size()));
    Bytes expected = GetParam().field;
    // The longest field is four characters, so at least two marker bytes must survive behind it.
    expected.resize(sizeof out, 0xEE);
    EXPECT_EQ(Bytes(std::begin(out), std::end(out)), expected);
}

INSTANTIATE_TEST_SUITE_P(ByAlgorithm, DecimalField,
                         ::testing::Values(DigitsCase{0, {'0'}}, DigitsCase{7, {'7'}}, DigitsCase{479, {'4', '7', '9'}},
                                           DigitsCase{9999, {'9', '9', '9', '9'}}, DigitsCase{10000, {}},
                                           DigitsCase{INT_MAX, {}}, DigitsCase{-1, {0x2F}},
                                           DigitsCase{-12, {0x2F, 0x2E}}, DigitsCase{-10, {0x2F, 0x30}},
                                           DigitsCase{-9999, {0x27, 0x27, 0x27, 0x27}}, DigitsCase{-10000, {}},
                                           DigitsCase{INT_MIN, {}}));

TEST(BCDToString, RendersHighNibbleFirstInUppercase) {
    const unsigned char data[] = {0x00, 0x1F, 0xA5, 0xFF};
    // Two spare characters show that no terminating zero is written.
    char out[10];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(BCDToString(data, 4, out), 8);
    EXPECT_EQ(std::string(out, sizeof out), "001FA5FF##");
}

// A length of -1 returns -2 but must leave the buffer alone.
TEST(BCDToString, WritesNothingForNoLengthAndReturnsTwiceIt) {
    const unsigned char data[] = {0x12};
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(BCDToString(data, 0, out), 0);
    EXPECT_EQ(BCDToString(data, -1, out), -2);
    EXPECT_EQ(std::string(out, sizeof out), "####");
}

TEST(BCDToString, NullOutputTakesNothingAndKeepsTheResult) {
    const unsigned char data[] = {0x12, 0x34};
    EXPECT_EQ(BCDToString(data, 2, nullptr), 4);
}

}  // namespace
}  // namespace quarn
