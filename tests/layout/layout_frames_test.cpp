// Print layout and image commands on the line: their frames for known
// arguments, the direction bounds, and every refusal with nothing sent.
#include <climits>
#include <string>

#include "line_cases.h"

namespace quarn::testing {
namespace {

// Drives the exported layout and image commands through tables of named calls, each a lambda that
// receives the status pointer. Accepted calls are compared with the complete frame on the line,
// refused ones with their result code. Placement limits have a fixture of their own, since text
// and stored images must agree on them, and a last test scripts device replies. The buffers below
// are shared, read-only input for the tables. This one is an 80-character image line; an even
// number of equal bytes cancels out in the XOR check byte, so only the bytes around it decide that
// value.
const Bytes kLine(80, 0x30);
const unsigned char* line() { return kLine.data(); }
// The frame's own start and end bytes and the field separator, used as data to show that a payload
// is sent as it is, with no escaping.
const Bytes kControls = hex("02 03 2C");
// Longer than the largest accepted data length, 1040, and than the just-too-long 1041, so those
// cases pass a length the buffer really holds. The INT_MAX cases claim far more than is here and
// must be refused before the data is read.
const Bytes kBytes(1100, 0xA5);
const unsigned char* bytes() { return kBytes.data(); }
// Longest text with one-digit fields: "0,0,0," takes 6 bytes and 6 + 1018 = 1024, the most that
// fields and text may fill together.
const std::string kText1018(1018, 'T');
// Longest text with three-digit coordinates: "1,100,300," takes 10 bytes and 10 + 1014 = 1024, the
// same total as above.
const std::string kText1014(1014, 'T');
const unsigned char kAA55[] = {0xAA, 0x55};

// Literal frames end in the XOR of everything after the leading 02, up to and including 03: for
// the empty text, 41 30 2C 30 2C 30 2C 03 gives 5E. Character codes 0 to 9 go out as digits, 10 to
// 15 as 0x41 plus the code, so 12 is 4D. A first image number above 9999 leaves its field empty
// but keeps the comma. A second number of -1 drops field and comma, while 0 is sent; Expand
// instead drops y when it is 0 or negative. Expand's option is one raw byte, so 0x131 goes out as
// 31.
INSTANTIATE_TEST_SUITE_P(
    Examples, FramesOnTheLine,
    ::testing::Values(
        FrameCase{"PrintChar text AB", [](int* s) { return SettingPrintChar(1, 25, 300, "AB", s, 1000); },
                  hex("02 41 31 2C 32 35 2C 33 30 30 2C 41 42 03 68")},
        FrameCase{"PrintChar empty text", [](int* s) { return SettingPrintChar(0, 0, 0, "", s, 1000); },
                  hex("02 41 30 2C 30 2C 30 2C 03 5E")},
        FrameCase{"PrintChar control bytes unchanged",
                  [](int* s) { return SettingPrintChar(0, 0, 0, "\x02\x03,", s, 1000); },
                  framed(hex("41 30 2C 30 2C 30 2C") + kControls)},
        FrameCase{"PrintChar longest text one digit each",
                  [](int* s) { return SettingPrintChar(0, 0, 0, kText1018.c_str(), s, 1000); },
                  framed(hex("41 30 2C 30 2C 30 2C") + Bytes(1018, 'T'))},
        FrameCase{"PrintChar longest text three digits each",
                  [](int* s) { return SettingPrintChar(1, 100, 300, kText1014.c_str(), s, 1000); },
                  framed(hex("41 31 2C 31 30 30 2C 33 30 30 2C") + Bytes(1014, 'T'))},
        FrameCase{"InterImage 0 10 20 5", [](int* s) { return SettingInterImage(0, 10, 20, 5, s, 1000); },
                  hex("02 42 30 2C 31 30 2C 32 30 2C 35 03 6B")},
        FrameCase{"InterImage longest", [](int* s) { return SettingInterImage(3, 479, 319, 1999, s, 1000); },
                  hex("02 42 33 2C 34 37 39 2C 33 31 39 2C 31 39 39 39 03 57")},
        FrameCase{"TwoByte kind 1 code 12",
                  [](int* s) { return SettingTwoByteExtnChar(1, 12, hex("00 FF").data(), 2, s, 1000); },
                  hex("02 44 31 2C 4D 2C 00 FF 03 C4")},
        FrameCase{"Single no pattern", [](int* s) { return SettingSingleByteExtnChar(0, 3, nullptr, 0, s, 1000); },
                  hex("02 45 30 2C 33 2C 03 45")},
        FrameCase{"code 9 is 9", [](int* s) { return SettingSingleByteExtnChar(0, 9, nullptr, 0, s, 1000); },
                  framed(hex("45 30 2C 39 2C"))},
        FrameCase{"code 10 is K", [](int* s) { return SettingSingleByteExtnChar(0, 10, nullptr, 0, s, 1000); },
                  framed(hex("45 30 2C 4B 2C"))},
        FrameCase{"code 15 is P", [](int* s) { return SettingSingleByteExtnChar(1, 15, nullptr, 0, s, 1000); },
                  framed(hex("45 31 2C 50 2C"))},
        FrameCase{"pattern control bytes unchanged",
                  [](int* s) { return SettingTwoByteExtnChar(0, 0, kControls.data(), 3, s, 1000); },
                  framed(hex("44 30 2C 30 2C") + kControls)},
        FrameCase{"pattern of 1024 bytes", [](int* s) { return SettingTwoByteExtnChar(0, 0, bytes(), 1024, s, 1000); },
                  framed(hex("44 30 2C 30 2C") + Bytes(1024, 0xA5))},
        FrameCase{"BarData two parts",
                  [](int* s) { return SettingBarData(hex("31 32").data(), 2, hex("34 35 36").data(), 3, s, 1000); },
                  hex("02 4E 31 32 2C 34 35 36 03 55")},
        FrameCase{"BarData empty parts", [](int* s) { return SettingBarData(nullptr, 0, nullptr, 0, s, 1000); },
                  hex("02 4E 2C 03 61")},
        FrameCase{"BarData control bytes unchanged",
                  [](int* s) { return SettingBarData(kControls.data(), 3, kControls.data(), 3, s, 1000); },
                  framed(hex("4E") + kControls + hex("2C") + kControls)},
        FrameCase{"BarData 83 bytes in all", [](int* s) { return SettingBarData(bytes(), 40, bytes(), 43, s, 1000); },
                  framed(hex("4E") + Bytes(40, 0xA5) + hex("2C") + Bytes(43, 0xA5))},
        FrameCase{"ExternalImage without second number",
                  [](int* s) { return SettingExternalImage(12, -1, line(), s, 1000); },
                  hex("02 43 31 32 2C") + kLine + hex("03 6F")},
        FrameCase{"ExternalImage with second number",
                  [](int* s) { return SettingExternalImage(12, 3, line(), s, 1000); },
                  hex("02 43 31 32 2C 33 2C") + kLine + hex("03 70")},
        FrameCase{"ExternalImage second number 0", [](int* s) { return SettingExternalImage(12, 0, line(), s, 1000); },
                  framed(hex("43 31 32 2C 30 2C") + kLine)},
        FrameCase{"ExternalImage five digit first number",
                  [](int* s) { return SettingExternalImage(12345, -1, line(), s, 1000); },
                  hex("02 43 2C") + kLine + hex("03 6C")},
        FrameCase{"ExternalImage longest is 94 bytes",
                  [](int* s) { return SettingExternalImage(9999, 9999, line(), s, 1000); },
                  framed(hex("43 39 39 39 39 2C 39 39 39 39 2C") + kLine)},
        FrameCase{"Expand y 0 left out 12 bytes",
                  [](int* s) { return SettingExternalImageExpand(100, 0, 0x31, 2, kAA55, s, 1000); },
                  hex("02 4D 31 30 30 2C 31 2C AA 55 03 B1")},
        FrameCase{"Expand y 5 sent 14 bytes",
                  [](int* s) { return SettingExternalImageExpand(100, 5, 0x31, 2, kAA55, s, 1000); },
                  hex("02 4D 31 30 30 2C 35 2C 31 2C AA 55 03 A8")},
        FrameCase{"Expand negative y left out",
                  [](int* s) { return SettingExternalImageExpand(0, -3, 0, 0, nullptr, s, 1000); },
                  hex("02 4D 30 2C 00 2C 03 7E")},
        FrameCase{"Expand option low byte",
                  [](int* s) { return SettingExternalImageExpand(100, 0, 0x131, 2, kAA55, s, 1000); },
                  hex("02 4D 31 30 30 2C 31 2C AA 55 03 B1")},
        FrameCase{"Expand most data without y",
                  [](int* s) { return SettingExternalImageExpand(0, 0, 0x31, 1040, bytes(), s, 1000); },
                  framed(hex("4D 30 2C 31 2C") + Bytes(1040, 0xA5))},
        FrameCase{"Expand most data with y",
                  [](int* s) { return SettingExternalImageExpand(479, 39, 0x31, 1035, bytes(), s, 1000); },
                  framed(hex("4D 34 37 39 2C 33 39 2C 31 2C") + Bytes(1035, 0xA5))}),
    caseName<FrameCase>);

// One placement and the result both commands must give for it; 0 means accepted, any other value
// is the refusal code.
struct PlacementCase {
    int direction, x, y, result;
};

// Joins the scripted line with a plain parameter interface, because OnTheLine is already a test
// fixture and TestWithParam would bring in a second one.
class PlacementBounds : public OnTheLine, public ::testing::WithParamInterface<PlacementCase> {};

// Runs the same direction, x and y through both commands, so a limit changed for only one of them
// fails here. Text and image number are valid throughout, leaving the placement as the only
// possible reason for a refusal.
TEST_P(PlacementBounds, AreTheSameForTextAndStoredImages) {
    const PlacementCase& c = GetParam();
    int status = kUntouched;
    EXPECT_EQ(SettingPrintChar(c.direction, c.x, c.y, "T", &status, kTimeout), c.result);
    EXPECT_EQ(SettingInterImage(c.direction, c.x, c.y, 7, &status, kTimeout), c.result);
    const std::vector<Bytes> frames = framesSent();
    // Both calls share one status variable and one line, so a single check after them covers both:
    // neither may have sent a byte or stored a status.
    if (c.result != 0) {
        EXPECT_TRUE(nothingSent());
        EXPECT_EQ(status, kUntouched);
        return;
    }
    // One frame for each of the two commands; the assertion also guards the indexing below.
    ASSERT_EQ(frames.size(), 2u);
    // Byte 0 is the start byte 02 and byte 1 the command, so the direction digit is at index 2:
    // direction 3 is sent as 0x33.
    for (const Bytes& frame : frames) EXPECT_EQ(frame[2], 0x30 + c.direction);
}

INSTANTIATE_TEST_SUITE_P(
    PerDirection, PlacementBounds,
    ::testing::Values(PlacementCase{0, 319, 479, 0}, PlacementCase{0, 320, 0, QUARN_CMD_ERR_X},
                      PlacementCase{0, 0, 480, QUARN_CMD_ERR_Y}, PlacementCase{2, 319, 479, 0},
                      PlacementCase{2, 320, 0, QUARN_CMD_ERR_X}, PlacementCase{2, 0, 480, QUARN_CMD_ERR_Y},
                      PlacementCase{1, 479, 319, 0}, PlacementCase{1, 480, 0, QUARN_CMD_ERR_X},
                      PlacementCase{1, 0, 320, QUARN_CMD_ERR_Y}, PlacementCase{3, 479, 319, 0},
                      PlacementCase{3, 480, 0, QUARN_CMD_ERR_X}, PlacementCase{3, 0, 320, QUARN_CMD_ERR_Y},
                      PlacementCase{1, 400, 0, 0}, PlacementCase{0, 400, 0, QUARN_CMD_ERR_X},
                      PlacementCase{4, -5, 0, QUARN_CMD_ERR_DIRECTION},
                      PlacementCase{-1, 0, 0, QUARN_CMD_ERR_DIRECTION},
                      PlacementCase{INT_MIN, 0, 0, QUARN_CMD_ERR_DIRECTION}, PlacementCase{0, -1, -1, QUARN_CMD_ERR_X},
                      PlacementCase{1, 0, -1, QUARN_CMD_ERR_Y}));

INSTANTIATE_TEST_SUITE_P(
    ChecksAndLengths, RefusedArguments,
    ::testing::Values(
        RefusalCase{"image 2000", [](int* s) { return SettingInterImage(0, 0, 0, 2000, s, 1000); },
                    QUARN_CMD_ERR_IMAGE_NO},
        RefusalCase{"image -1", [](int* s) { return SettingInterImage(0, 0, 0, -1, s, 1000); }, QUARN_CMD_ERR_IMAGE_NO},
        RefusalCase{"position before image", [](int* s) { return SettingInterImage(0, 0, 480, 2000, s, 1000); },
                    QUARN_CMD_ERR_Y},
        RefusalCase{"text 1019 with one digit fields",
                    [](int* s) { return SettingPrintChar(0, 0, 0, std::string(1019, 'T').c_str(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"text 1015 with three digit fields",
                    [](int* s) { return SettingPrintChar(1, 100, 300, std::string(1015, 'T').c_str(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"position before text length",
                    [](int* s) { return SettingPrintChar(0, 320, 0, std::string(5000, 'T').c_str(), s, 1000); },
                    QUARN_CMD_ERR_X},
        RefusalCase{"char code 16", [](int* s) { return SettingTwoByteExtnChar(0, 16, nullptr, 0, s, 1000); },
                    QUARN_CMD_ERR_CHAR_CODE},
        RefusalCase{"char code -1", [](int* s) { return SettingSingleByteExtnChar(1, -1, nullptr, 0, s, 1000); },
                    QUARN_CMD_ERR_CHAR_CODE},
        RefusalCase{"kind 2 before code", [](int* s) { return SettingTwoByteExtnChar(2, 99, nullptr, 0, s, 1000); },
                    QUARN_CMD_ERR_CHAR_KIND},
        RefusalCase{"kind -1", [](int* s) { return SettingSingleByteExtnChar(-1, 0, nullptr, 0, s, 1000); },
                    QUARN_CMD_ERR_CHAR_KIND},
        RefusalCase{"kind before length", [](int* s) { return SettingTwoByteExtnChar(2, 0, bytes(), -1, s, 1000); },
                    QUARN_CMD_ERR_CHAR_KIND},
        RefusalCase{"pattern 1025", [](int* s) { return SettingTwoByteExtnChar(0, 0, bytes(), 1025, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"pattern -1", [](int* s) { return SettingSingleByteExtnChar(0, 0, bytes(), -1, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"pattern INT_MAX", [](int* s) { return SettingTwoByteExtnChar(0, 0, bytes(), INT_MAX, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"pattern INT_MIN",
                    [](int* s) { return SettingSingleByteExtnChar(0, 0, bytes(), INT_MIN, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"pattern missing", [](int* s) { return SettingTwoByteExtnChar(0, 0, nullptr, 5, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"bar 84 in all", [](int* s) { return SettingBarData(bytes(), 40, bytes(), 44, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"bar first -1", [](int* s) { return SettingBarData(bytes(), -1, bytes(), 2, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"bar second -1", [](int* s) { return SettingBarData(bytes(), 2, bytes(), -1, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"bar INT_MAX twice",
                    [](int* s) { return SettingBarData(bytes(), INT_MAX, bytes(), INT_MAX, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"image line missing", [](int* s) { return SettingExternalImage(0, 0, nullptr, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"expand x 480", [](int* s) { return SettingExternalImageExpand(480, 0, 0, 0, nullptr, s, 1000); },
                    QUARN_CMD_ERR_X},
        RefusalCase{"expand x -1", [](int* s) { return SettingExternalImageExpand(-1, 0, 0, 0, nullptr, s, 1000); },
                    QUARN_CMD_ERR_X},
        RefusalCase{"expand y 40", [](int* s) { return SettingExternalImageExpand(479, 40, 0, 0, nullptr, s, 1000); },
                    QUARN_CMD_ERR_Y},
        RefusalCase{"expand x before y",
                    [](int* s) { return SettingExternalImageExpand(480, 40, 0, 0, nullptr, s, 1000); },
                    QUARN_CMD_ERR_X},
        RefusalCase{"expand y before length",
                    [](int* s) { return SettingExternalImageExpand(0, 40, 0, -1, nullptr, s, 1000); }, QUARN_CMD_ERR_Y},
        RefusalCase{"expand 1041 without y",
                    [](int* s) { return SettingExternalImageExpand(0, 0, 0, 1041, bytes(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"expand 1036 with y",
                    [](int* s) { return SettingExternalImageExpand(479, 39, 0, 1036, bytes(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"expand -1", [](int* s) { return SettingExternalImageExpand(0, 0, 0, -1, bytes(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"expand INT_MAX",
                    [](int* s) { return SettingExternalImageExpand(0, 0, 0, INT_MAX, bytes(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"expand INT_MIN",
                    [](int* s) { return SettingExternalImageExpand(0, 0, 0, INT_MIN, bytes(), s, 1000); },
                    QUARN_CMD_ERR_LENGTH}),
    caseName<RefusalCase>);

// Two commands stand in for the group: one reply is accepted although it is overlong, the other is
// refused because it does not belong to the command sent.
TEST_F(OnTheLine, LayoutCommandsShareTheReplyHandling) {
    int status = kUntouched;
    // The first byte repeats the command, 41 for SettingPrintChar; the second is the status.
    device.reply(hex("41 85 00 00 00 00 00 00 00 00 00 00"));  // longer than the 8-byte area
    EXPECT_EQ(SettingPrintChar(0, 0, 0, "T", &status, kTimeout), 0);
    // The status byte is read as signed: 0x85 is 133, and 133 - 256 = -123.
    EXPECT_EQ(status, -123);
    // SettingInterImage sends command 42, so a reply that starts with 41 answers another command
    // and its status must not be taken.
    device.reply(hex("41 00"));
    // Without this reset the -123 from the first call would still be here, and the last check
    // could not tell whether the refused reply had left the status alone.
    status = kUntouched;
    EXPECT_EQ(SettingInterImage(0, 0, 0, 0, &status, kTimeout), QUARN_CMD_ERR_REPLY);
    EXPECT_EQ(status, kUntouched);
}

}  // namespace
}  // namespace quarn::testing
