/*
 * Binds each device command to fixed arguments, so that a benchmark supplies only a timeout and
 * gets back the export's own result. The inputs are constant arrays set up once, which keeps their
 * preparation out of the measured calls. Calls made through here share one status variable and one
 * reply buffer, so each may overwrite what the one before left. Callers judge a call by its return
 * value, as neither area is exposed.
 */
#include "command_calls.h"

#include "QuarnDll.h"

namespace quarn::bench {

namespace {

int status = 0;
unsigned char replyData[512];

struct Pattern {
    unsigned char bytes[1024];
    Pattern() {
        for (int i = 0; i < 1024; ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
            // Multiplying by 7 steps through all 256 byte values before repeating. The value 0x03
            // comes up at i = 110 (771 mod 256) and every 256 places after, four times in all, and
            // is replaced each time.
            if (bytes[i] == 0x03) bytes[i] = 0x04;
        }
    }
};
const Pattern pattern;

struct ImageLine {
    unsigned char bytes[80];
    ImageLine() {
        // Fills the line with the character '0', not with zero bytes. SettingExternalImage is
        // passed no length, so a change to this array's size would not show at the call.
        for (unsigned char& c : bytes) c = '0';
    }
};
const ImageLine imageLine;

// Written as character lists rather than string literals so that sizeof counts no terminator: 11
// bytes here, 8 and 3 for the two below.
const unsigned char trackData[] = {'%', 'B', '1', '2', '3', '4', '5', '6', '7', '8', '?'};
const unsigned char barFirst[] = {'1', '2', '3', '4', '5', '6', '7', '8'};
const unsigned char barSecond[] = {'A', 'B', 'C'};
// Contains a zero byte as well as 0x02 and 0x03, the bytes that open and close a frame, so its
// length is passed explicitly.
const unsigned char imageData[] = {0xAA, 0x55, 0x00, 0xFF, 0x02, 0x03};
// A complete frame, since SendCommand is given raw bytes: STX, code 0x53, ETX and the BCC. The BCC
// is the XOR of everything after STX, 0x53 ^ 0x03 = 0x50, and must be recomputed if the code
// changes.
const unsigned char cardFrontSideFrame[] = {0x02, 0x53, 0x03, 0x50};

// The lambdas capture nothing, so they convert to plain function pointers and calling one
// allocates nothing by itself. Names also become part of benchmark names.
const CommandCall calls[] = {
    {"ReSet", [](int t) { return ReSet(&status, t); }},
    {"ClrPrtExpBuf", [](int t) { return ClrPrtExpBuf(&status, t); }},
    {"ClrBuf", [](int t) { return ClrBuf(&status, t); }},
    {"ErasePrintDischarge310", [](int t) { return ErasePrintDischarge310(1, 0, 1, &status, t); }},
    {"ErasePrintDischarge300", [](int t) { return ErasePrintDischarge300(1, &status, t); }},
    {"PrintDischarge", [](int t) { return PrintDischarge(0, &status, t); }},
    {"EraseDischarge", [](int t) { return EraseDischarge(1, &status, t); }},
    {"DischargeCard", [](int t) { return DischargeCard(0, &status, t); }},
    {"CardFrontSide", [](int t) { return CardFrontSide(&status, t); }},
    {"CardRearSide", [](int t) { return CardRearSide(&status, t); }},
    {"CancelInsertion", [](int t) { return CancelInsertion(&status, t); }},
    {"CancelRemoval", [](int t) { return CancelRemoval(&status, t); }},
    {"LEDBuzzerControl", [](int t) { return LEDBuzzerControl("123", &status, t); }},
    {"ClrBtnEnableOrDisable", [](int t) { return ClrBtnEnableOrDisable(1, &status, t); }},
    {"Cleaning", [](int t) { return Cleaning(&status, t); }},
    {"CommunicationSetting", [](int t) { return CommunicationSetting(1, 2, &status, t); }},
    {"VariousSetting", [](int t) { return VariousSetting(3, 4, &status, t); }},
    {"Read", [](int t) { return Read(0x59, replyData, &status, t); }},
    {"RequestStatus", [](int t) { return RequestStatus(replyData, &status, t); }},
    {"RequestROMStatus", [](int t) { return RequestROMStatus(replyData, &status, t); }},
    {"RequestTransportCount", [](int t) { return RequestTransportCount(replyData, &status, t); }},
    {"RequestPrintCount", [](int t) { return RequestPrintCount(replyData, &status, t); }},
    {"SettingTrackBuf", [](int t) { return SettingTrackBuf(0x63, trackData, sizeof trackData, &status, t); }},
    {"WriteTrack", [](int t) { return WriteTrack(0x64, 7, &status, t); }},
    {"SettingPrintChar", [](int t) { return SettingPrintChar(0, 100, 200, "Card 0042", &status, t); }},
    {"SettingInterImage", [](int t) { return SettingInterImage(1, 479, 319, 1999, &status, t); }},
    {"SettingTwoByteExtnChar", [](int t) { return SettingTwoByteExtnChar(1, 12, pattern.bytes, 72, &status, t); }},
    {"SettingSingleByteExtnChar", [](int t) { return SettingSingleByteExtnChar(0, 3, pattern.bytes, 32, &status, t); }},
    {"SettingBarData",
     [](int t) { return SettingBarData(barFirst, sizeof barFirst, barSecond, sizeof barSecond, &status, t); }},
    {"SettingExternalImage", [](int t) { return SettingExternalImage(12, 3, imageLine.bytes, &status, t); }},
    {"SettingExternalImageExpand",
     [](int t) { return SettingExternalImageExpand(100, 5, 0x31, sizeof imageData, imageData, &status, t); }},
    {"SendCommand", [](int t) { return SendCommand(cardFrontSideFrame, sizeof cardFrontSideFrame, t, replyData); }},
};

}  // namespace

// `count` is written unconditionally and must not be null. It follows the table's size, so a new
// entry needs no other change here.
const CommandCall* commandCalls(std::size_t* count) {
    *count = sizeof calls / sizeof calls[0];
    return calls;
}

const unsigned char* patternBytes() { return pattern.bytes; }

// The length is passed on unchecked, so the caller must keep it within the 1024 pattern bytes.
int twoByteExtnChar(int patternLength, int timeout) {
    return SettingTwoByteExtnChar(1, 12, pattern.bytes, patternLength, &status, timeout);
}

}  // namespace quarn::bench
