#include "commands.h"

#include "fields.h"
#include "layout/external_image.h"

namespace quarn::sim {

namespace {

// One row of the fixed table. A code may stand in one row only, since findFixed() stops at the
// first match.
struct FixedCommand {
    std::uint8_t code;
    Command command;
};

// ErasePrintDischarge300 shares 0x46 with ErasePrintDischarge310; classify()
// tells them apart.
constexpr FixedCommand kFixed[] = {
    {0x40, Command::ClrPrtExpBuf},
    {0x49, Command::ClrBuf},
    {0x46, Command::ErasePrintDischarge310},
    {0x47, Command::PrintDischarge},
    {0x48, Command::EraseDischarge},
    {0x50, Command::DischargeCard},
    {0x53, Command::CardFrontSide},
    {0x51, Command::CardRearSide},
    {0x54, Command::CancelInsertion},
    {0x55, Command::CancelRemoval},
    {0x5A, Command::LEDBuzzerControl},
    {0x5B, Command::ClrBtnEnableOrDisable},
    {0x52, Command::Cleaning},
    {0x5F, Command::ReSet},
    {0x90, Command::CommunicationSetting},
    {0x91, Command::VariousSetting},
    {0x59, Command::RequestStatus},
    {0x58, Command::RequestROMStatus},
    {0x95, Command::RequestTransportCount},
    {0x96, Command::RequestPrintCount},
    {0x41, Command::SettingPrintChar},
    {0x42, Command::SettingInterImage},
    {0x43, Command::SettingExternalImage},
    {0x4D, Command::SettingExternalImageExpand},
    {0x44, Command::SettingTwoByteExtnChar},
    {0x45, Command::SettingSingleByteExtnChar},
    {0x4E, Command::SettingBarData},
};

// Returns a pointer into the constant table, valid for the whole run, or null when no fixed
// command has this code; classify() and codeName() both test for null.
const FixedCommand* findFixed(std::uint8_t code) {
    for (const auto& entry : kFixed)
        if (entry.code == code) return &entry;
    return nullptr;
}

bool isDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The five parameter bytes "d,d,d" of the three-flag erase-print-discharge.
bool isThreeFlags(const std::uint8_t* p, std::size_t n) {
    return n == 5 && isDigit(p[0]) && p[1] == ',' && isDigit(p[2]) && p[3] == ',' && isDigit(p[4]);
}

// Takes the length from n, so a zero byte does not end the text.
std::string text(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A flag or direction byte is sent as 0x30 + value.
std::string digitValue(std::uint8_t b) { return std::to_string(static_cast<int>(b) - 0x30); }

// A decimal field: its digits as they are, anything else rendered.
std::string field(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!isDigit(p[i])) return renderBytes(p, n);
    return n == 0 ? std::string("(empty)") : text(p, n);
}

// Splits at the first `count` commas; returns false when there are fewer.
bool splitFields(const std::uint8_t* p, std::size_t n, std::size_t count, std::vector<std::size_t>& commas) {
    commas = commaPositions(p, n, count);
    return commas.size() == count;
}

std::string characterCode(std::uint8_t b) {
    if (isDigit(b)) return std::to_string(b - '0');
    if (b >= 'K' && b <= 'P') return std::to_string(b - 'K' + 10);
    return "?" + hexByte(b);
}

std::string describePlacement(const std::uint8_t* p, std::size_t n, const char* lastName, bool lastIsText) {
    std::vector<std::size_t> c;
    if (!splitFields(p, n, 3, c) || c[0] != 1) return "params " + renderBytes(p, n);
    const std::uint8_t* last = p + c[2] + 1;
    const std::size_t lastLength = n - c[2] - 1;
    return "direction " + digitValue(p[0]) + " x " + field(p + c[0] + 1, c[1] - c[0] - 1) + " y " +
           field(p + c[1] + 1, c[2] - c[1] - 1) + " " + lastName + " " +
           (lastIsText ? renderBytes(last, lastLength) : field(last, lastLength));
}

std::string describeImageLine(const std::uint8_t* p, std::size_t n) {
    if (n < kImageLineLength + 1) return "params " + renderBytes(p, n);
    const std::size_t head = n - kImageLineLength;  // "n1," or "n1,n2,"
    std::vector<std::size_t> c;
    std::string out;
    if (splitFields(p, head, 2, c) && c[1] == head - 1)
        out = "first " + field(p, c[0]) + " second " + field(p + c[0] + 1, c[1] - c[0] - 1);
    else if (p[head - 1] == ',')
        out = "first " + field(p, head - 1);
    else
        return "params " + renderBytes(p, n);
    return out + " line " + renderBytes(p + head, kImageLineLength);
}

std::string describeExpand(const std::uint8_t* p, std::size_t n) {
    std::vector<std::size_t> c;
    if (!splitFields(p, n, 1, c)) return "params " + renderBytes(p, n);
    std::string out = "x " + field(p, c[0]);
    std::size_t at = c[0] + 1;
    // "y," is there when digits and a comma come before "option,".
    std::size_t j = at;
    while (j < n && isDigit(p[j])) ++j;
    if (j > at && j + 2 < n && p[j] == ',' && p[j + 2] == ',') {
        out += " y " + field(p + at, j - at);
        at = j + 1;
    }
    if (at + 1 >= n || p[at + 1] != ',') return out + " rest " + renderBytes(p + at, n - at);
    out += " option " + hexByte(p[at]);
    return out + " data " + renderBytes(p + at + 2, n - at - 2);
}

std::string describeCharacter(const std::uint8_t* p, std::size_t n) {
    if (n < 4 || p[1] != ',' || p[3] != ',') return "params " + renderBytes(p, n);
    return "kind " + digitValue(p[0]) + " code " + characterCode(p[2]) + " pattern " + renderBytes(p + 4, n - 4);
}

std::string describeFlags(const std::uint8_t* p, std::size_t n) {
    // One byte is a single flag; in the five-byte form the digits sit at 0, 2 and 4 with commas
    // between. classify() uses the same test, so a frame it calls ErasePrintDischarge310 shows
    // three flags here.
    if (n == 1) return "flag " + digitValue(p[0]);
    if (isThreeFlags(p, n)) return "flags " + digitValue(p[0]) + "," + digitValue(p[2]) + "," + digitValue(p[4]);
    return n == 0 ? std::string() : "params " + renderBytes(p, n);
}

}  // namespace

Command classify(std::uint8_t code, const std::uint8_t* params, std::size_t length, const TrackCodes& codes) {
    // writeTrack is asked first, so a code declared in both sets is a WriteTrack. Both sets come
    // before the table: 0x41 declared in trackBuffer is a SettingTrackBuf and no longer a
    // SettingPrintChar.
    if (codes.writeTrack.count(code)) return Command::WriteTrack;
    if (codes.trackBuffer.count(code)) return Command::SettingTrackBuf;
    if (const FixedCommand* fixed = findFixed(code)) {
        // The table knows 0x46 only as the 310 form, and this test is what yields the 300 form:
        // "1,0,1" stays 310, while "1" alone or no parameters at all give 300.
        if (fixed->command == Command::ErasePrintDischarge310 && !isThreeFlags(params, length))
            return Command::ErasePrintDischarge300;
        return fixed->command;
    }
    // An undeclared code is judged by form alone: 0x60 with "3" is a WriteTrack, with "8" or "33"
    // a SettingTrackBuf. Track data that is itself one digit from 1 to 7 therefore needs its code
    // declared in trackBuffer.
    if (length == 1 && params[0] >= '1' && params[0] <= '7') return Command::WriteTrack;
    return Command::SettingTrackBuf;
}

const char* commandName(Command command) {
    // There is no default branch, so a compiler that warns of unhandled enumerators points here
    // when Command grows.
    switch (command) {
        case Command::ClrPrtExpBuf: return "ClrPrtExpBuf";
        case Command::ClrBuf: return "ClrBuf";
        case Command::ErasePrintDischarge310: return "ErasePrintDischarge310";
        case Command::ErasePrintDischarge300: return "ErasePrintDischarge300";
        case Command::PrintDischarge: return "PrintDischarge";
        case Command::EraseDischarge: return "EraseDischarge";
        case Command::DischargeCard: return "DischargeCard";
        case Command::CardFrontSide: return "CardFrontSide";
        case Command::CardRearSide: return "CardRearSide";
        case Command::CancelInsertion: return "CancelInsertion";
        case Command::CancelRemoval: return "CancelRemoval";
        case Command::LEDBuzzerControl: return "LEDBuzzerControl";
        case Command::ClrBtnEnableOrDisable: return "ClrBtnEnableOrDisable";
        case Command::Cleaning: return "Cleaning";
        case Command::ReSet: return "ReSet";
        case Command::CommunicationSetting: return "CommunicationSetting";
        case Command::VariousSetting: return "VariousSetting";
        case Command::RequestStatus: return "RequestStatus";
        case Command::RequestROMStatus: return "RequestROMStatus";
        case Command::RequestTransportCount: return "RequestTransportCount";
        case Command::RequestPrintCount: return "RequestPrintCount";
        case Command::SettingPrintChar: return "SettingPrintChar";
        case Command::SettingInterImage: return "SettingInterImage";
        case Command::SettingExternalImage: return "SettingExternalImage";
        case Command::SettingExternalImageExpand: return "SettingExternalImageExpand";
        case Command::SettingTwoByteExtnChar: return "SettingTwoByteExtnChar";
        case Command::SettingSingleByteExtnChar: return "SettingSingleByteExtnChar";
        case Command::SettingBarData: return "SettingBarData";
        case Command::SettingTrackBuf: return "SettingTrackBuf";
        case Command::WriteTrack: return "WriteTrack";
    }
    // Reached only with a value that is no enumerator; callers then get an empty string instead of
    // a null pointer.
    return "";
}

std::string codeName(std::uint8_t code) {
    // Looks at the table alone and not at declared track codes, so a fixed code that a caller uses
    // for a track still gives its fixed name.
    const FixedCommand* fixed = findFixed(code);
    if (fixed == nullptr) return "";
    if (fixed->command == Command::ErasePrintDischarge310) return "ErasePrintDischarge310/300";
    return commandName(fixed->command);
}

std::string describeParams(Command command, const std::uint8_t* p, std::size_t n) {
    switch (command) {
        case Command::ErasePrintDischarge310:
        case Command::ErasePrintDischarge300:
        case Command::PrintDischarge:
        case Command::EraseDischarge:
        case Command::DischargeCard:
        case Command::ClrBtnEnableOrDisable:
            return describeFlags(p, n);
        case Command::LEDBuzzerControl:
            return "pattern " + renderBytes(p, n);
        case Command::CommunicationSetting:
        case Command::VariousSetting: {
            std::string out = "settings";
            // Settings are shown in hex even when they happen to be printable: the bytes 0x31 0x41
            // read "settings 31 41".
            for (std::size_t i = 0; i < n; ++i) out += " " + hexByte(p[i]);
            return out;
        }
        case Command::SettingPrintChar:
            return describePlacement(p, n, "text", true);
        case Command::SettingInterImage:
            return describePlacement(p, n, "image", false);
        case Command::SettingExternalImage:
            return describeImageLine(p, n);
        case Command::SettingExternalImageExpand:
            return describeExpand(p, n);
        case Command::SettingTwoByteExtnChar:
        case Command::SettingSingleByteExtnChar:
            return describeCharacter(p, n);
        case Command::SettingBarData:
            return "bar data " + renderBytes(p, n);
        case Command::SettingTrackBuf:
            return "data " + renderBytes(p, n);
        case Command::WriteTrack:
            // A code declared in writeTrack may arrive with parameters of any length, so a track
            // is named only for a single byte.
            return n == 1 ? "track " + digitValue(p[0]) : "params " + renderBytes(p, n);
        default:
            // Commands without a layout of their own still show the bytes they came with, so
            // unexpected parameters do not go unseen.
            return n == 0 ? std::string() : "params " + renderBytes(p, n);
    }
}

std::string hexByte(std::uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    // The high four bits come first and a leading zero is kept: 0x07 gives "07".
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

std::string renderBytes(const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t kTextShown = 96;
    constexpr std::size_t kHexShown = 32;
    bool printable = true;
    // Stops at the first unprintable byte. An empty run counts as printable and comes out as a
    // bare pair of quotes.
    for (std::size_t i = 0; i < length && printable; ++i) printable = data[i] >= 0x20 && data[i] <= 0x7E;
    std::string out;
    if (printable) {
        const std::size_t shown = length < kTextShown ? length : kTextShown;
        out = "\"" + text(data, shown) + "\"";
        // The count is the whole length, not the part cut off: 100 printable bytes give the first
        // 96 and then "... (100 bytes)".
        if (shown < length) out += "... (" + std::to_string(length) + " bytes)";
        return out;
    }
    const std::size_t shown = length < kHexShown ? length : kHexShown;
    for (std::size_t i = 0; i < shown; ++i) out += (i ? " " : "") + hexByte(data[i]);
    if (shown < length) out += " ...";
    // Hex carries its length whether cut or not: 40 bytes give 32 pairs, then " ... (40 bytes)".
    return out + " (" + std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
}

}  // namespace quarn::sim
