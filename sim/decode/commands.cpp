#include "decode/commands.h"

#include "decode/fields.h"

namespace quarn::sim {

namespace {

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

const FixedCommand* findFixed(std::uint8_t code) {
    for (const auto& entry : kFixed)
        if (entry.code == code) return &entry;
    return nullptr;
}

// The five parameter bytes "d,d,d" of the three-flag erase-print-discharge.
bool isThreeFlags(const std::uint8_t* p, std::size_t n) {
    return n == 5 && isDecimalDigit(p[0]) && p[1] == ',' && isDecimalDigit(p[2]) && p[3] == ',' && isDecimalDigit(p[4]);
}

std::string text(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A flag or direction byte is sent as 0x30 + value.
std::string digitValue(std::uint8_t b) { return std::to_string(static_cast<int>(b) - 0x30); }

// A decimal field: its digits as they are, anything else rendered.
std::string field(const std::uint8_t* p, Field f) {
    for (std::size_t i = 0; i < f.length; ++i)
        if (!isDecimalDigit(p[f.at + i])) return renderBytes(p + f.at, f.length);
    return f.length == 0 ? std::string("(empty)") : text(p + f.at, f.length);
}

std::string rendered(const std::uint8_t* p, Field f) { return renderBytes(p + f.at, f.length); }

std::string characterCode(std::uint8_t b) {
    const std::optional<int> value = characterCodeValue(b);
    return value ? std::to_string(*value) : "?" + hexByte(b);
}

std::string describePlacement(const std::uint8_t* p, std::size_t n, const char* lastName, bool lastIsText) {
    const std::optional<PlacementFields> f = placementFields(p, n);
    if (!f) return "params " + renderBytes(p, n);
    return "direction " + digitValue(f->direction) + " x " + field(p, f->x) + " y " + field(p, f->y) + " " + lastName +
           " " + (lastIsText ? rendered(p, f->last) : field(p, f->last));
}

std::string describeImageLine(const std::uint8_t* p, std::size_t n) {
    const std::optional<ImageLineFields> f = imageLineFields(p, n);
    if (!f) return "params " + renderBytes(p, n);
    std::string out = "first " + field(p, f->first);
    if (f->second) out += " second " + field(p, *f->second);
    return out + " line " + rendered(p, f->line);
}

std::string describeExpand(const std::uint8_t* p, std::size_t n) {
    const std::optional<ExpandFields> f = expandFields(p, n);
    if (!f) return "params " + renderBytes(p, n);
    std::string out = "x " + field(p, f->x);
    if (f->y) out += " y " + field(p, *f->y);
    if (!f->option) return out + " rest " + rendered(p, f->data);
    return out + " option " + hexByte(*f->option) + " data " + rendered(p, f->data);
}

std::string describeCharacter(const std::uint8_t* p, std::size_t n) {
    const std::optional<CharacterFields> f = characterFields(p, n);
    if (!f) return "params " + renderBytes(p, n);
    return "kind " + digitValue(f->kind) + " code " + characterCode(f->code) + " pattern " + rendered(p, f->pattern);
}

std::string describeFlags(const std::uint8_t* p, std::size_t n) {
    if (n == 1) return "flag " + digitValue(p[0]);
    if (isThreeFlags(p, n)) return "flags " + digitValue(p[0]) + "," + digitValue(p[2]) + "," + digitValue(p[4]);
    return n == 0 ? std::string() : "params " + renderBytes(p, n);
}

}  // namespace

Command classify(std::uint8_t code, const std::uint8_t* params, std::size_t length, const TrackCodes& codes) {
    if (codes.writeTrack.count(code)) return Command::WriteTrack;
    if (codes.trackBuffer.count(code)) return Command::SettingTrackBuf;
    if (const FixedCommand* fixed = findFixed(code)) {
        if (fixed->command == Command::ErasePrintDischarge310 && !isThreeFlags(params, length))
            return Command::ErasePrintDischarge300;
        return fixed->command;
    }
    if (length == 1 && params[0] >= '1' && params[0] <= '7') return Command::WriteTrack;
    return Command::SettingTrackBuf;
}

const char* commandName(Command command) {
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
    return "";
}

std::string codeName(std::uint8_t code) {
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
        case Command::ClrBtnEnableOrDisable: return describeFlags(p, n);
        case Command::LEDBuzzerControl: return "pattern " + renderBytes(p, n);
        case Command::CommunicationSetting:
        case Command::VariousSetting: {
            std::string out = "settings";
            for (std::size_t i = 0; i < n; ++i) out += " " + hexByte(p[i]);
            return out;
        }
        case Command::SettingPrintChar: return describePlacement(p, n, "text", true);
        case Command::SettingInterImage: return describePlacement(p, n, "image", false);
        case Command::SettingExternalImage: return describeImageLine(p, n);
        case Command::SettingExternalImageExpand: return describeExpand(p, n);
        case Command::SettingTwoByteExtnChar:
        case Command::SettingSingleByteExtnChar: return describeCharacter(p, n);
        case Command::SettingBarData: return "bar data " + renderBytes(p, n);
        case Command::SettingTrackBuf: return "data " + renderBytes(p, n);
        case Command::WriteTrack: return n == 1 ? "track " + digitValue(p[0]) : "params " + renderBytes(p, n);
        default: return n == 0 ? std::string() : "params " + renderBytes(p, n);
    }
}

std::string hexByte(std::uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[byte >> 4], digits[byte & 0x0F]};
}

std::string renderBytes(const std::uint8_t* data, std::size_t length) {
    constexpr std::size_t kTextShown = 96;
    constexpr std::size_t kHexShown = 32;
    bool printable = true;
    for (std::size_t i = 0; i < length && printable; ++i) printable = data[i] >= 0x20 && data[i] <= 0x7E;
    std::string out;
    if (printable) {
        const std::size_t shown = length < kTextShown ? length : kTextShown;
        out = "\"" + text(data, shown) + "\"";
        if (shown < length) out += "... (" + std::to_string(length) + " bytes)";
        return out;
    }
    const std::size_t shown = length < kHexShown ? length : kHexShown;
    for (std::size_t i = 0; i < shown; ++i) out += (i ? " " : "") + hexByte(data[i]);
    if (shown < length) out += " ...";
    return out + " (" + std::to_string(length) + (length == 1 ? " byte)" : " bytes)");
}

}  // namespace quarn::sim
