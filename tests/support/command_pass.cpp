/*
 * Builds four tables of calls to the exports and runs them against whatever device the caller has
 * connected. steps() hands out a group's table; runSteps() makes each call with a freshly filled
 * Io, then compares the return value, the status, the buffer and the frames that received()
 * gained. Steps of a group share the device's state, so their order is part of what they expect.
 * Step::call is a plain function pointer, so the lambdas capture nothing and take their data from
 * constants and function statics.
 */
#include "command_pass.h"

#include <cstring>

namespace quarn::e2e {

namespace {

using quarn::testing::operator+;
// Lets a literal stand before a pattern, as in "D1,M," + kTwoBytePattern. Bytes is a std::vector,
// so argument-dependent lookup searches only std; the using-declaration above is what makes the
// vector-to-vector operator visible beside this one.
Bytes operator+(const std::string& a, const Bytes& b) { return bytes(a) + b; }

const unsigned char* ptr(const Bytes& b) { return b.data(); }
int len(const Bytes& b) { return static_cast<int>(b.size()); }

const std::string kRom = "QSIM-ROM 1.00";

// Caller data with the frame's own control bytes and separators in it: they
// must reach the device unchanged.
const Bytes& trackData() {
    static const Bytes data = [] {
        Bytes d(72);
        // The run goes from 0x20 to 0x67 and so already holds a comma, 0x2C at index 12. STX and
        // ETX then replace 0x25 and 0x26.
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0x20 + i);
        d[5] = 0x02;
        d[6] = 0x03;
        return d;
    }();
    return data;
}
// Holds 0x00, a comma and the line's control bytes, so a callee that stops at any of them instead
// of using the length shows up in the frame.
const Bytes kTwoBytePattern = {0x00, 0xFF, 0x02, 0x2C, 0x03, 0x10, 0x15, 0x06, 0x80, 0x7F};
const Bytes kSingleBytePattern = {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00};
const Bytes kBarFirst = bytes("490123456789");
const Bytes kBarSecond = bytes("ABC");
const Bytes& imageLine(int which) {
    // Both lines are 80 characters long. SettingExternalImage is given no length, so a shorter
    // line would not do; `which` must be 0 or 1.
    static const Bytes lines[2] = {
        bytes(std::string(40, '0') + std::string(40, 'F')),
        bytes("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF")};
    return lines[which];
}
const Bytes kExpandData = {0xAA, 0x55, 0x03, 0x2C, 0x00};
const Bytes kExpandData2 = {0x01, 0x02, 0x03};
// As much as one frame holds with x of three digits and no y: a frame of
// 1048 bytes. No 0x03 in it, so that no piece of the line can end the frame
// early at the device.
const Bytes& expandFull() {
    static const Bytes data = [] {
        Bytes d(1038);
        // Values cycle through 0x20 to 0xEF, which keeps them clear of the control bytes. The size
        // follows from the frame: STX, the 7 characters "M479,0,", 1038 data bytes, ETX and the
        // check make 1048.
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(0x20 + i % 0xD0);
        return d;
    }();
    return data;
}
const Bytes kHandFrameData = bytes("abc");

// A frame built by hand with XorCheck through the export under test.
int sendByHand(const Exports& x, Io& io, std::uint8_t code, const Bytes& params) {
    Bytes frame{0x02, code};
    frame.insert(frame.end(), params.begin(), params.end());
    frame.push_back(0x03);
    // The check covers everything after STX, ETX included, so it is taken once ETX is in place.
    // For code 0x58 without parameters it is 0x58 ^ 0x03 = 0x5B.
    frame.push_back(static_cast<std::uint8_t>(invoke(x.XorCheck, frame.data() + 1, len(frame) - 1)));
    // SendCommand has no status argument. The reply payload comes back whole in io.data, code and
    // raw status byte first, and the return value is its length: 2 + 13 = 15 for the ROM text.
    return invoke(x.SendCommand, ptr(frame), len(frame), io.timeout, io.data);
}

// Commands that return 0 and give back only a status. Arguments above 0xFF check that just the low
// byte travels: 0x112 is expected as 0x12 and 0x178 as 0x78. Small numbers travel as digits, so
// ErasePrintDischarge310 with 1, 0, 1 becomes "F1,0,1".
std::vector<Step> fixedFrameSteps() {
    return {
        {"ReSet",
         [](const Exports& x, Io& io) { return invoke(x.ReSet, &io.status, io.timeout); },
         0,
         {bytes("_")},
         true,
         {}},
        {"ClrBuf",
         [](const Exports& x, Io& io) { return invoke(x.ClrBuf, &io.status, io.timeout); },
         0,
         {bytes("I")},
         true,
         {}},
        {"ClrPrtExpBuf",
         [](const Exports& x, Io& io) { return invoke(x.ClrPrtExpBuf, &io.status, io.timeout); },
         0,
         {bytes("@")},
         true,
         {}},
        {"CommunicationSetting 0x112 0x34",
         [](const Exports& x, Io& io) { return invoke(x.CommunicationSetting, 0x112, 0x34, &io.status, io.timeout); },
         0,
         {{0x90, 0x12, 0x34}},
         true,
         {}},
        {"VariousSetting 0x56 0x178",
         [](const Exports& x, Io& io) { return invoke(x.VariousSetting, 0x56, 0x178, &io.status, io.timeout); },
         0,
         {{0x91, 0x56, 0x78}},
         true,
         {}},
        {"LEDBuzzerControl \"012\"",
         [](const Exports& x, Io& io) { return invoke(x.LEDBuzzerControl, "012", &io.status, io.timeout); },
         0,
         {bytes("Z012")},
         true,
         {}},
        {"ClrBtnEnableOrDisable 1",
         [](const Exports& x, Io& io) { return invoke(x.ClrBtnEnableOrDisable, 1, &io.status, io.timeout); },
         0,
         {bytes("[1")},
         true,
         {}},
        {"Cleaning",
         [](const Exports& x, Io& io) { return invoke(x.Cleaning, &io.status, io.timeout); },
         0,
         {bytes("R")},
         true,
         {}},
        {"CardFrontSide",
         [](const Exports& x, Io& io) { return invoke(x.CardFrontSide, &io.status, io.timeout); },
         0,
         {bytes("S")},
         true,
         {}},
        {"CancelRemoval",
         [](const Exports& x, Io& io) { return invoke(x.CancelRemoval, &io.status, io.timeout); },
         0,
         {bytes("U")},
         true,
         {}},
        {"ErasePrintDischarge310 1 0 1",
         [](const Exports& x, Io& io) { return invoke(x.ErasePrintDischarge310, 1, 0, 1, &io.status, io.timeout); },
         0,
         {bytes("F1,0,1")},
         true,
         {}},
        {"CardRearSide",
         [](const Exports& x, Io& io) { return invoke(x.CardRearSide, &io.status, io.timeout); },
         0,
         {bytes("Q")},
         true,
         {}},
        {"ErasePrintDischarge300 0",
         [](const Exports& x, Io& io) { return invoke(x.ErasePrintDischarge300, 0, &io.status, io.timeout); },
         0,
         {bytes("F0")},
         true,
         {}},
        {"CancelInsertion",
         [](const Exports& x, Io& io) { return invoke(x.CancelInsertion, &io.status, io.timeout); },
         0,
         {bytes("T")},
         true,
         {}},
        {"PrintDischarge 1",
         [](const Exports& x, Io& io) { return invoke(x.PrintDischarge, 1, &io.status, io.timeout); },
         0,
         {bytes("G1")},
         true,
         {}},
        {"EraseDischarge 0",
         [](const Exports& x, Io& io) { return invoke(x.EraseDischarge, 0, &io.status, io.timeout); },
         0,
         {bytes("H0")},
         true,
         {}},
        {"DischargeCard 1",
         [](const Exports& x, Io& io) { return invoke(x.DischargeCard, 1, &io.status, io.timeout); },
         0,
         {bytes("P1")},
         true,
         {}},
    };
}

// Here the return value is the number of data bytes, 4 for the status text and 13 for the ROM
// text. The order matters: the status turns from "0000" to "1000" after CardFrontSide, and the
// counts at the end depend on the card steps before them. Another step that moves a card or prints
// would change those counts.
std::vector<Step> queryAndTrackSteps() {
    return {
        {"RequestStatus, no card",
         [](const Exports& x, Io& io) { return invoke(x.RequestStatus, io.data, &io.status, io.timeout); },
         4,
         {bytes("Y")},
         true,
         bytes("0000")},
        {"RequestROMStatus",
         [](const Exports& x, Io& io) { return invoke(x.RequestROMStatus, io.data, &io.status, io.timeout); },
         static_cast<int>(kRom.size()),
         {bytes("X")},
         true,
         bytes(kRom)},
        {"Read 0x158",
         [](const Exports& x, Io& io) { return invoke(x.Read, 0x158, io.data, &io.status, io.timeout); },
         static_cast<int>(kRom.size()),
         {bytes("X")},
         true,
         bytes(kRom)},
        {"CardFrontSide",
         [](const Exports& x, Io& io) { return invoke(x.CardFrontSide, &io.status, io.timeout); },
         0,
         {bytes("S")},
         true,
         {}},
        {"RequestStatus, card inside",
         [](const Exports& x, Io& io) { return invoke(x.RequestStatus, io.data, &io.status, io.timeout); },
         4,
         {bytes("Y")},
         true,
         bytes("1000")},
        {"SettingTrackBuf 0x131, 72 bytes",
         [](const Exports& x, Io& io) {
             // The low byte of 0x131 is itself the frame's code, 0x31, and the data follows with
             // no separator.
             return invoke(x.SettingTrackBuf, 0x131, ptr(trackData()), len(trackData()), &io.status, io.timeout);
         },
         0,
         {Bytes{0x31} + trackData()},
         true,
         {}},
        {"WriteTrack 0x31 7",
         [](const Exports& x, Io& io) { return invoke(x.WriteTrack, 0x31, 7, &io.status, io.timeout); },
         0,
         {bytes("17")},
         true,
         {}},
        {"PrintDischarge 0",
         [](const Exports& x, Io& io) { return invoke(x.PrintDischarge, 0, &io.status, io.timeout); },
         0,
         {bytes("G0")},
         true,
         {}},
        {"RequestTransportCount",
         [](const Exports& x, Io& io) { return invoke(x.RequestTransportCount, io.data, &io.status, io.timeout); },
         8,
         {{0x95}},
         true,
         bytes("00000002")},
        {"RequestPrintCount",
         [](const Exports& x, Io& io) { return invoke(x.RequestPrintCount, io.data, &io.status, io.timeout); },
         8,
         {{0x96}},
         true,
         bytes("00000001")},
    };
}

// PImg's lines: first number -1 ("/"), the line counter, 40 file bytes as
// hexadecimal characters, the short last line filled with zeros.
std::vector<Bytes> imageFileLines() {
    Bytes file = imageFile();
    // 100 bytes fill two lines of 40 and half of a third, so padding to 120 gives three full
    // lines. `file` is a copy; imageFile() keeps its 100 bytes.
    file.resize(120, 0x00);
    std::vector<Bytes> lines;
    for (int n = 0; n < 3; ++n)
        lines.push_back(bytes("C/," + std::to_string(n) + "," + quarn::testing::hexDigits(file.data() + 40 * n, 40)));
    return lines;
}

// Numbers travel in decimal without padding, separated by commas, and raw data follows the last
// comma. Where an argument is expected as a letter, as a single byte or not at all, the step below
// says so.
std::vector<Step> cardLayoutSteps() {
    return {
        {"SettingPrintChar 1 25 300 \"AB\"",
         [](const Exports& x, Io& io) { return invoke(x.SettingPrintChar, 1, 25, 300, "AB", &io.status, io.timeout); },
         0,
         {bytes("A1,25,300,AB")},
         true,
         {}},
        {"SettingPrintChar 0 319 0 \"No. 0042\"",
         [](const Exports& x, Io& io) {
             return invoke(x.SettingPrintChar, 0, 319, 0, "No. 0042", &io.status, io.timeout);
         },
         0,
         {bytes("A0,319,0,No. 0042")},
         true,
         {}},
        {"SettingInterImage 3 479 319 1999",
         [](const Exports& x, Io& io) {
             // 479, 319 and 1999 do not fit in a byte and must arrive in full, unlike the
             // arguments cut to their low byte elsewhere.
             return invoke(x.SettingInterImage, 3, 479, 319, 1999, &io.status, io.timeout);
         },
         0,
         {bytes("B3,479,319,1999")},
         true,
         {}},
        {"SettingTwoByteExtnChar 1 12",
         [](const Exports& x, Io& io) {
             // The 12 is expected as "M", the letter 12 places after "A", while the single-byte
             // step after this one sends its 3 as a digit.
             return invoke(x.SettingTwoByteExtnChar, 1, 12, ptr(kTwoBytePattern), len(kTwoBytePattern), &io.status,
                           io.timeout);
         },
         0,
         {"D1,M," + kTwoBytePattern},
         true,
         {}},
        {"SettingSingleByteExtnChar 0 3",
         [](const Exports& x, Io& io) {
             // The pattern ends in 0x00, which must be sent too: the length decides, not a
             // terminator.
             return invoke(x.SettingSingleByteExtnChar, 0, 3, ptr(kSingleBytePattern), len(kSingleBytePattern),
                           &io.status, io.timeout);
         },
         0,
         {"E0,3," + kSingleBytePattern},
         true,
         {}},
        {"SettingBarData",
         [](const Exports& x, Io& io) {
             // Two areas with their own lengths are joined by one comma: "N490123456789,ABC".
             return invoke(x.SettingBarData, ptr(kBarFirst), len(kBarFirst), ptr(kBarSecond), len(kBarSecond),
                           &io.status, io.timeout);
         },
         0,
         {"N" + kBarFirst + bytes(",") + kBarSecond},
         true,
         {}},
        {"SettingExternalImage 12 3",
         [](const Exports& x, Io& io) {
             return invoke(x.SettingExternalImage, 12, 3, ptr(imageLine(0)), &io.status, io.timeout);
         },
         0,
         {"C12,3," + imageLine(0)},
         true,
         {}},
        {"SettingExternalImage 7 -1",
         [](const Exports& x, Io& io) {
             // With -1 the second number and its comma are left out: "C7," is followed directly by
             // the line.
             return invoke(x.SettingExternalImage, 7, -1, ptr(imageLine(1)), &io.status, io.timeout);
         },
         0,
         {"C7," + imageLine(1)},
         true,
         {}},
        {"SettingExternalImageExpand 100 5 0x31",
         [](const Exports& x, Io& io) {
             // 0x31 travels as that very byte, the character "1", not as the decimal number 49.
             return invoke(x.SettingExternalImageExpand, 100, 5, 0x31, len(kExpandData), ptr(kExpandData), &io.status,
                           io.timeout);
         },
         0,
         {"M100,5,1," + kExpandData},
         true,
         {}},
        {"SettingExternalImageExpand 479 0 0x1AA",
         [](const Exports& x, Io& io) {
             // A y of 0 leaves the field out, so the byte after "M479," is already 0xAA, the low
             // byte of 0x1AA.
             return invoke(x.SettingExternalImageExpand, 479, 0, 0x1AA, len(kExpandData2), ptr(kExpandData2),
                           &io.status, io.timeout);
         },
         0,
         {bytes("M479,") + Bytes{0xAA, 0x2C} + kExpandData2},
         true,
         {}},
        {"SettingExternalImageExpand 479 -3, the longest frame",
         [](const Exports& x, Io& io) {
             // The negative y is left out as well. The 0 in "M479,0," is the third argument, 0x30,
             // and not y.
             return invoke(x.SettingExternalImageExpand, 479, -3, 0x30, len(expandFull()), ptr(expandFull()),
                           &io.status, io.timeout);
         },
         0,
         {"M479,0," + expandFull()},
         true,
         {}},
        {"PImg, a file of 100 bytes",
         [](const Exports& x, Io&) { return invoke(x.PImg); },
         0,
         imageFileLines(),
         false,
         {}},
    };
}

std::vector<Step> linkSteps() {
    return {
        {"XorCheck 41 31 2C 03",
         [](const Exports& x, Io&) {
             const unsigned char data[] = {0x41, 0x31, 0x2C, 0x03};
             // 0x41 ^ 0x31 = 0x70, ^ 0x2C = 0x5C, ^ 0x03 = 0x5F. Only the low byte of the result
             // is compared.
             return invoke(x.XorCheck, data, 4) & 0xFF;
         },
         0x5F,
         {},
         false,
         {}},
        {"XorCheck of nothing",
         [](const Exports& x, Io&) {
             // C++ has no empty arrays, so one byte stands there. Reading it despite length 0
             // would give 0x41 instead of 0.
             const unsigned char data[] = {0x41};
             return invoke(x.XorCheck, data, 0) & 0xFF;
         },
         0,
         {},
         false,
         {}},
        {"BCDToString 00 1F A5 FF",
         [](const Exports& x, Io& io) {
             const unsigned char data[] = {0x00, 0x1F, 0xA5, 0xFF};
             // The expected data is the 8 characters alone, and runSteps() wants the fill intact
             // behind them, so a terminating zero would fail the step.
             return invoke(x.BCDToString, data, 4, reinterpret_cast<char*>(io.data));
         },
         8,
         {},
         false,
         bytes("001FA5FF")},
        {"SendCommand 02 58 03 5B",
         [](const Exports& x, Io& io) { return sendByHand(x, io, 0x58, {}); },
         static_cast<int>(2 + kRom.size()),
         {bytes("X")},
         false,
         Bytes{0x58, kStatusByte} + bytes(kRom)},
        {"SendCommand with parameters",
         [](const Exports& x, Io& io) { return sendByHand(x, io, 0x5A, kHandFrameData); },
         2,
         {"Z" + kHandFrameData},
         false,
         {0x5A, kStatusByte}},
    };
}

}  // namespace

const Bytes& imageFile() {
    static const Bytes file = [] {
        Bytes f(100);
        // The factor 37 is odd, so the values do not repeat within 256 steps, and a shifted or
        // swapped line cannot pass for the right one. The first two bytes then become the "BM"
        // that opens a BMP file.
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 37 + 11);
        f[0] = 'B';
        f[1] = 'M';
        return f;
    }();
    return file;
}

const std::vector<Step>& steps(Group group) {
    // All four tables are built on the first call, whichever group is asked for, and the
    // references stay valid until the program ends. They copy from kRom and the patterns above, so
    // no static initializer of another file may call this.
    static const std::vector<Step> fixed = fixedFrameSteps();
    static const std::vector<Step> queries = queryAndTrackSteps();
    static const std::vector<Step> layout = cardLayoutSteps();
    static const std::vector<Step> link = linkSteps();
    switch (group) {
        case Group::FixedFrames: return fixed;
        case Group::QueriesAndTracks: return queries;
        case Group::CardLayout: return layout;
        // Link leaves the switch for the return below, which also gives the function a value on
        // every path.
        case Group::Link: break;
    }
    return link;
}

void runSteps(const Exports& exports, const std::vector<Step>& steps, int timeout,
              const std::function<std::vector<Bytes>()>& received) {
    // Neither fill may equal an expected result, or a missing write would go unnoticed: kStatus is
    // -123, which is 0x85 read as a signed byte (133 - 256).
    constexpr int kUntouchedStatus = 0x7777;
    constexpr unsigned char kUntouchedByte = 0xEE;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Io io;
        io.timeout = timeout;
        io.status = kUntouchedStatus;
        std::memset(io.data, kUntouchedByte, sizeof io.data);
        // received() is cumulative, so the count before the call marks where this step's frames
        // begin.
        const std::size_t before = received().size();

        EXPECT_EQ(step.call(exports, io), step.result);
        EXPECT_EQ(io.status, step.writesStatus ? kStatus : kUntouchedStatus);
        EXPECT_EQ(Bytes(io.data, io.data + step.data.size()), step.data);
        // For a step without data this is the whole buffer of 512 bytes, so such a call must not
        // write there at all.
        const Bytes behind(io.data + step.data.size(), io.data + sizeof io.data);
        EXPECT_EQ(behind, Bytes(behind.size(), kUntouchedByte)) << "written behind the data";

        // Asked right after the call returns, so received() must by then include the frames of
        // that call. One copy is kept because both iterators below have to come from the same
        // vector.
        const std::vector<Bytes> all = received();
        // An ASSERT, because with fewer frames than before the start iterator would lie past the
        // end. It leaves runSteps() and skips the remaining steps.
        ASSERT_GE(all.size(), before);
        // An empty list is checked too: XorCheck and BCDToString must send nothing.
        EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), step.frames);
    }
}

}  // namespace quarn::e2e
