#include <gtest/gtest.h>

#include "sim_bytes.h"
#include "decode/line_printer.h"

namespace quarn::testing {
namespace {

using Lines = std::vector<std::string>;

Lines decode(Direction direction, const std::vector<Bytes>& pieces, LinePrinterOptions options = {}) {
    LinePrinter decoder(direction, options);
    Lines lines;
    for (const Bytes& p : pieces)
        for (std::string& line : decoder.feed(p.data(), p.size())) lines.push_back(std::move(line));
    for (std::string& line : decoder.finish()) lines.push_back(std::move(line));
    return lines;
}

struct FrameCase {
    Bytes frame;
    std::string line;
};

TEST(LinePrinterTest, NamesEachCommandFrameWithItsFields) {
    const std::string line80(80, '0');
    const FrameCase cases[] = {
        {command(0x53), "host> frame 53 CardFrontSide; BCC ok"},
        {command(0x46, "1,0,1"), "host> frame 46 ErasePrintDischarge310: flags 1,0,1; BCC ok"},
        {command(0x46, "0"), "host> frame 46 ErasePrintDischarge300: flag 0; BCC ok"},
        {command(0x5B, "2"), "host> frame 5B ClrBtnEnableOrDisable: flag 2; BCC ok"},
        {command(0x5A, "012"), "host> frame 5A LEDBuzzerControl: pattern \"012\"; BCC ok"},
        {framed({0x90, 0x12, 0x34}), "host> frame 90 CommunicationSetting: settings 12 34; BCC ok"},
        {command(0x41, "1,25,300,A,B"), "host> frame 41 SettingPrintChar: direction 1 x 25 y 300 text \"A,B\"; BCC ok"},
        {command(0x42, "3,479,319,1999"),
         "host> frame 42 SettingInterImage: direction 3 x 479 y 319 image 1999; BCC ok"},
        {command(0x43, "12,3," + line80),
         "host> frame 43 SettingExternalImage: first 12 second 3 line \"" + line80 + "\"; BCC ok"},
        {command(0x43, "," + line80),
         "host> frame 43 SettingExternalImage: first (empty) line \"" + line80 + "\"; BCC ok"},
        {framed({0x4D, '1', '0', '0', ',', '5', ',', '1', ',', 0xAA, 0x55}),
         "host> frame 4D SettingExternalImageExpand: x 100 y 5 option 31 data AA 55 (2 bytes); BCC ok"},
        {framed({0x4D, '1', '0', '0', ',', '1', ',', 0xAA, 0x55}),
         "host> frame 4D SettingExternalImageExpand: x 100 option 31 data AA 55 (2 bytes); BCC ok"},
        {framed({0x44, '1', ',', 'M', ',', 0x00, 0xFF}),
         "host> frame 44 SettingTwoByteExtnChar: kind 1 code 12 pattern 00 FF (2 bytes); BCC ok"},
        {command(0x4E, "12,456"), "host> frame 4E SettingBarData: bar data \"12,456\"; BCC ok"},
        {framed({0x31, 0x41, 0x03, 0x42}), "host> frame 31 SettingTrackBuf: data 41 03 42 (3 bytes); BCC ok"},
        {command(0x61, "7"), "host> frame 61 WriteTrack: track 7; BCC ok"},
        {command(0x70), "host> frame 70 Read; BCC ok"},
        {{0x02, 0x53, 0x03, 0x51}, "host> frame 53 CardFrontSide; BCC wrong (got 51, want 50)"},
    };
    for (const FrameCase& c : cases) EXPECT_EQ(decode(Direction::HostToDevice, {c.frame}), Lines{c.line});
}

TEST(LinePrinterTest, ShowsRepliesControlBytesAndStrayBytes) {
    const Bytes ack{ACK};
    EXPECT_EQ(decode(Direction::DeviceToHost, {{0xFF, ACK, 0x02, 0x53, 0x00, 0x03, 0x50}}),
              (Lines{"dev>  stray FF (1 byte)", "dev>  ACK", "dev>  reply 53 CardFrontSide: status 00; BCC ok"}));
    EXPECT_EQ(decode(Direction::DeviceToHost, {framed(cat({{0x59, 0x00}, bytes("1000")}))}),
              Lines{"dev>  reply 59 RequestStatus: status 00 data \"1000\"; BCC ok"});
    EXPECT_EQ(decode(Direction::DeviceToHost, {{0x02, 0x03, 0x03}, {DLE}, {NAK}}),
              (Lines{"dev>  reply empty; BCC ok", "dev>  DLE", "dev>  NAK"}));
    EXPECT_EQ(decode(Direction::HostToDevice, {{0x30, 0x31}, ack}), (Lines{"host> stray \"01\"", "host> ACK"}));
}

TEST(LinePrinterTest, FollowsFramesOverPiecesAndReportsWhatNeverEnds) {
    EXPECT_EQ(decode(Direction::HostToDevice, {{0x02, 0x53}, {0x03}, {0x50}}),
              Lines{"host> frame 53 CardFrontSide; BCC ok"});
    EXPECT_EQ(decode(Direction::DeviceToHost, {{0x02, 0x41, 0x42}}), Lines{"dev>  unended frame: 2 bytes after STX"});

    Bytes payload{0x59, 0x00};
    payload.resize(600, 'A');
    const Lines overlong = decode(Direction::DeviceToHost, {framed(payload)});
    ASSERT_EQ(overlong.size(), 1u);
    EXPECT_NE(overlong[0].find("(payload 600 bytes, over 510); BCC ok"), std::string::npos) << overlong[0];
}

TEST(LinePrinterTest, OptionsShowBytesAndDeclareTrackCodes) {
    LinePrinterOptions options;
    options.showBytes = true;
    options.trackCodes.writeTrack = {0x41};
    EXPECT_EQ(decode(Direction::HostToDevice, {command(0x41, "7")}, options),
              Lines{"host> frame 41 WriteTrack: track 7; BCC ok [02 41 37 03 75]"});
    // A long frame shows whole.
    const Lines line80 = decode(Direction::HostToDevice, {command(0x43, "," + std::string(80, '0'))}, options);
    ASSERT_EQ(line80.size(), 1u);
    std::string whole = "[02 43 2C";
    for (int i = 0; i < 80; ++i) whole += " 30";
    whole += " 03 6C]";
    EXPECT_EQ(line80[0].substr(line80[0].size() - whole.size()), whole);
}

}  // namespace
}  // namespace quarn::testing
