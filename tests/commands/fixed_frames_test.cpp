// Every device command's frame on the line for known arguments, and the
// argument tests that refuse a call before anything is sent.
#include <climits>

#include "line_cases.h"

namespace quarn::testing {
namespace {

// The XOR of these three bytes is 40, which makes the check byte easy to follow: code 31 XOR 40
// gives 71, and XOR with the closing 03 gives the 72 that ends the expected frame. A changed or
// dropped byte here needs a new literal in both cases that use the array.
const unsigned char kTrackData[] = {0x41, 0x42, 0x43};
// Data that looks like framing: 02 opens a frame, 03 closes it, and 2C separates the flags of
// ErasePrintDischarge310. The case using it expects 31 02 03 2C to stand in the frame as given, so
// doubling or escaping any of these bytes would lengthen the frame and fail the case.
const unsigned char kControlBytes[] = {0x02, 0x03, 0x2C};
// Zero bytes leave an XOR as it is, so a frame of code 31 and 72 of them has the same check byte
// as one without data, 32. The array is longer than both the longest accepted length, 72, and the
// first refused one, 73. It is far shorter than INT_MAX, so that call has to be refused before its
// data is read.
const unsigned char kZeros[600] = {};

// Each frame is 02, the command byte, its arguments, 03 and a check byte, the XOR of all that
// follows the 02. For CardFrontSide, 53 XOR 03 gives 50. Flags and track numbers travel as ASCII
// digits, so 1 becomes 31 and 7 becomes 37, while the two setting commands send raw bytes: 12 and
// 34 give 90 XOR 12 XOR 34 XOR 03, or B5. Wider arguments lose their upper bits, as 0x112 goes out
// as 12. With 72 data bytes, the code and three framing bytes make 76. Null data is accepted when
// its length is 0.
INSTANTIATE_TEST_SUITE_P(
    AllFixedCommands, FramesOnTheLine,
    ::testing::Values(
        FrameCase{"ClrPrtExpBuf", [](int* s) { return ClrPrtExpBuf(s, 1000); }, hex("02 40 03 43")},
        FrameCase{"ClrBuf", [](int* s) { return ClrBuf(s, 1000); }, hex("02 49 03 4A")},
        FrameCase{"CardFrontSide", [](int* s) { return CardFrontSide(s, 1000); }, hex("02 53 03 50")},
        FrameCase{"CardRearSide", [](int* s) { return CardRearSide(s, 1000); }, hex("02 51 03 52")},
        FrameCase{"CancelInsertion", [](int* s) { return CancelInsertion(s, 1000); }, hex("02 54 03 57")},
        FrameCase{"CancelRemoval", [](int* s) { return CancelRemoval(s, 1000); }, hex("02 55 03 56")},
        FrameCase{"Cleaning", [](int* s) { return Cleaning(s, 1000); }, hex("02 52 03 51")},
        FrameCase{"ReSet", [](int* s) { return ReSet(s, 1000); }, hex("02 5F 03 5C")},
        FrameCase{"ErasePrintDischarge310 1 0 1", [](int* s) { return ErasePrintDischarge310(1, 0, 1, s, 1000); },
                  hex("02 46 31 2C 30 2C 31 03 75")},
        FrameCase{"ErasePrintDischarge310 0 0 0", [](int* s) { return ErasePrintDischarge310(0, 0, 0, s, 1000); },
                  hex("02 46 30 2C 30 2C 30 03 75")},
        FrameCase{"ErasePrintDischarge300 1", [](int* s) { return ErasePrintDischarge300(1, s, 1000); },
                  hex("02 46 31 03 74")},
        FrameCase{"PrintDischarge 0", [](int* s) { return PrintDischarge(0, s, 1000); }, hex("02 47 30 03 74")},
        FrameCase{"EraseDischarge 1", [](int* s) { return EraseDischarge(1, s, 1000); }, hex("02 48 31 03 7A")},
        FrameCase{"DischargeCard 0", [](int* s) { return DischargeCard(0, s, 1000); }, hex("02 50 30 03 63")},
        FrameCase{"LEDBuzzerControl 012", [](int* s) { return LEDBuzzerControl("012", s, 1000); },
                  hex("02 5A 30 31 32 03 6A")},
        FrameCase{"LEDBuzzerControl 000", [](int* s) { return LEDBuzzerControl("000", s, 1000); },
                  hex("02 5A 30 30 30 03 69")},
        FrameCase{"ClrBtnEnableOrDisable 1", [](int* s) { return ClrBtnEnableOrDisable(1, s, 1000); },
                  hex("02 5B 31 03 69")},
        FrameCase{"ClrBtnEnableOrDisable 2 is not refused",
                  [](int* s) { return ClrBtnEnableOrDisable(2, s, 1000); }, hex("02 5B 32 03 6A")},
        FrameCase{"CommunicationSetting 12 34", [](int* s) { return CommunicationSetting(0x12, 0x34, s, 1000); },
                  hex("02 90 12 34 03 B5")},
        FrameCase{"CommunicationSetting sends low bytes",
                  [](int* s) { return CommunicationSetting(0x112, 0x34, s, 1000); }, hex("02 90 12 34 03 B5")},
        FrameCase{"VariousSetting 12 34", [](int* s) { return VariousSetting(0x12, 0x34, s, 1000); },
                  hex("02 91 12 34 03 B4")},
        FrameCase{"SettingTrackBuf 3 bytes", [](int* s) { return SettingTrackBuf(0x31, kTrackData, 3, s, 1000); },
                  hex("02 31 41 42 43 03 72")},
        FrameCase{"SettingTrackBuf sends the low byte of its code",
                  [](int* s) { return SettingTrackBuf(0x131, kTrackData, 3, s, 1000); }, hex("02 31 41 42 43 03 72")},
        FrameCase{"SettingTrackBuf no data", [](int* s) { return SettingTrackBuf(0x31, nullptr, 0, s, 1000); },
                  hex("02 31 03 32")},
        FrameCase{"SettingTrackBuf control bytes unchanged",
                  [](int* s) { return SettingTrackBuf(0x31, kControlBytes, 3, s, 1000); },
                  framed(hex("31 02 03 2C"))},
        FrameCase{"SettingTrackBuf 72 bytes make 76",
                  [](int* s) { return SettingTrackBuf(0x31, kZeros, 72, s, 1000); },
                  framed(hex("31") + Bytes(72, 0x00))},
        FrameCase{"WriteTrack 7", [](int* s) { return WriteTrack(0x41, 7, s, 1000); }, hex("02 41 37 03 75")},
        FrameCase{"WriteTrack 1", [](int* s) { return WriteTrack(0x41, 1, s, 1000); }, hex("02 41 31 03 73")},
        FrameCase{"RequestStatus", [](int* s) { unsigned char d[8]; return RequestStatus(d, s, 1000); },
                  hex("02 59 03 5A")},
        FrameCase{"RequestROMStatus", [](int* s) { unsigned char d[512]; return RequestROMStatus(d, s, 1000); },
                  hex("02 58 03 5B")},
        FrameCase{"RequestTransportCount",
                  [](int* s) { unsigned char d[512]; return RequestTransportCount(d, s, 1000); }, hex("02 95 03 96")},
        FrameCase{"RequestPrintCount", [](int* s) { unsigned char d[512]; return RequestPrintCount(d, s, 1000); },
                  hex("02 96 03 95")},
        FrameCase{"Read sends the low byte of its code",
                  [](int* s) { unsigned char d[512]; return Read(0x158, d, s, 1000); }, hex("02 58 03 5B")}),
    caseName<FrameCase>);

INSTANTIATE_TEST_SUITE_P(
    FlagsPatternsTracksLengths, RefusedArguments,
    ::testing::Values(
        RefusalCase{"310 second flag before third", [](int* s) { return ErasePrintDischarge310(0, 2, 5, s, 1000); },
                    QUARN_CMD_ERR_PARAM2},
        RefusalCase{"310 negative first flag", [](int* s) { return ErasePrintDischarge310(-1, 0, 0, s, 1000); },
                    QUARN_CMD_ERR_PARAM1},
        RefusalCase{"310 third flag", [](int* s) { return ErasePrintDischarge310(1, 1, 2, s, 1000); },
                    QUARN_CMD_ERR_PARAM3},
        RefusalCase{"300 flag 2", [](int* s) { return ErasePrintDischarge300(2, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"300 flag -1", [](int* s) { return ErasePrintDischarge300(-1, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"PrintDischarge 2", [](int* s) { return PrintDischarge(2, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"PrintDischarge -1", [](int* s) { return PrintDischarge(-1, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"EraseDischarge 2", [](int* s) { return EraseDischarge(2, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"EraseDischarge -1", [](int* s) { return EraseDischarge(-1, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"DischargeCard 2", [](int* s) { return DischargeCard(2, s, 1000); }, QUARN_CMD_ERR_PARAM1},
        RefusalCase{"DischargeCard INT_MIN", [](int* s) { return DischargeCard(INT_MIN, s, 1000); },
                    QUARN_CMD_ERR_PARAM1},
        RefusalCase{"LED empty", [](int* s) { return LEDBuzzerControl("", s, 1000); }, QUARN_CMD_ERR_LED_PATTERN},
        RefusalCase{"LED 2 bytes", [](int* s) { return LEDBuzzerControl("01", s, 1000); }, QUARN_CMD_ERR_LED_PATTERN},
        RefusalCase{"LED 4 bytes", [](int* s) { return LEDBuzzerControl("0123", s, 1000); }, QUARN_CMD_ERR_LED_PATTERN},
        RefusalCase{"LED null", [](int* s) { return LEDBuzzerControl(nullptr, s, 1000); }, QUARN_CMD_ERR_LED_PATTERN},
        RefusalCase{"WriteTrack 0", [](int* s) { return WriteTrack(0x41, 0, s, 1000); }, QUARN_CMD_ERR_TRACK},
        RefusalCase{"WriteTrack 8", [](int* s) { return WriteTrack(0x41, 8, s, 1000); }, QUARN_CMD_ERR_TRACK},
        RefusalCase{"WriteTrack -1", [](int* s) { return WriteTrack(0x41, -1, s, 1000); }, QUARN_CMD_ERR_TRACK},
        RefusalCase{"TrackBuf 73", [](int* s) { return SettingTrackBuf(0x31, kZeros, 73, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"TrackBuf -1", [](int* s) { return SettingTrackBuf(0x31, kZeros, -1, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"TrackBuf INT_MAX", [](int* s) { return SettingTrackBuf(0x31, kZeros, INT_MAX, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"TrackBuf INT_MIN", [](int* s) { return SettingTrackBuf(0x31, kZeros, INT_MIN, s, 1000); },
                    QUARN_CMD_ERR_LENGTH},
        RefusalCase{"TrackBuf null data", [](int* s) { return SettingTrackBuf(0x31, nullptr, 3, s, 1000); },
                    QUARN_CMD_ERR_LENGTH}),
    caseName<RefusalCase>);

}  // namespace
}  // namespace quarn::testing
