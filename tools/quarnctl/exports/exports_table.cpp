/*
 * Builds the table through which the tool calls the library's exports by name. A row joins an
 * export's name, help text, arguments, result shape and port use with a function that unpacks
 * parsed values, makes the call and wraps the result in an Outcome. Rows are collected by family,
 * checked against the library's export list, given their ordinals and sorted; a mismatch aborts
 * the program. This happens once, on the first use of exportTable. The call functions trust that
 * their values match the row's arguments in number and kind, as parseArguments ensures.
 */
#include "exports/exports_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>

#include "QuarnDll.h"
#include "exports/export_list.h"
#include "link/result_codes.h"

namespace quarnctl {

namespace {

using Args = std::vector<Value>;

// Room for the longest data a reply can carry; the library writes no more.
constexpr int kReplyRoom = 512;

// data() of an empty vector may be null, so an empty value gives the address of a static zero byte
// instead, to go with the length 0 from lengthOf. Otherwise the pointer belongs to the Value and
// holds only while its bytes are not changed.
const unsigned char* bytesOf(const Value& value) {
    static const unsigned char none = 0;
    return value.bytes.empty() ? &none : value.bytes.data();
}

// The exports take lengths as int, so the size is narrowed here, in one place.
int lengthOf(const Value& value) { return static_cast<int>(value.bytes.size()); }

// Wraps exports that give a result and a status but no data. The status is passed on only for
// result 0; otherwise the caller's variable may still hold its initial 0, which must not be shown
// as the device's answer.
Outcome command(int result, int status) {
    Outcome outcome;
    outcome.result = result;
    if (result == 0) {
        outcome.statusWritten = true;
        outcome.status = status;
    }
    return outcome;
}

// Wraps exports whose result is either a data length or a code. It is a length only when it is not
// negative and isResultCode does not claim it: a length of 4 copies data[0] to data[3], and a
// length of 0 gives a status with empty data. The bytes are copied because the callers pass a
// local buffer.
Outcome query(int result, int status, const unsigned char* data) {
    Outcome outcome;
    outcome.result = result;
    if (result >= 0 && !quarn::isResultCode(result)) {
        outcome.statusWritten = true;
        outcome.status = status;
        outcome.data.assign(data, data + result);
    }
    return outcome;
}

// Wraps calls that give no status, such as opening, closing and the block check. SendCommand and
// BCDToString start from it too and add their data afterwards.
Outcome plain(int result) {
    Outcome outcome;
    outcome.result = result;
    return outcome;
}

// Calls of the export shapes that several exports share.
template <int(QUARN_CALL* F)(int*, int)>
Outcome noArguments(const Args&, std::int32_t timeout) {
    int s = 0;
    // The call stands in its own statement so that s is written before command reads it. Written
    // as command(F(&s, timeout), s), the order of the two arguments would be unspecified and the
    // old 0 could be passed. The other calls here keep the same two steps for this reason.
    int r = F(&s, timeout);
    return command(r, s);
}

template <int(QUARN_CALL* F)(int, int*, int)>
Outcome oneNumber(const Args& a, std::int32_t timeout) {
    // The export is a template argument, so each instance is a plain function that a row can name
    // directly. A row that uses this one must list an Int argument first, since a[0] is read
    // unchecked.
    int s = 0;
    int r = F(a[0].number, &s, timeout);
    return command(r, s);
}

template <int(QUARN_CALL* F)(int, int, int*, int)>
Outcome twoNumbers(const Args& a, std::int32_t timeout) {
    // The two numbers are passed in the order in which the row lists them: command code and track
    // selection for WriteTrack, first and second setting for the two setting exports.
    int s = 0;
    int r = F(a[0].number, a[1].number, &s, timeout);
    return command(r, s);
}

template <int(QUARN_CALL* F)(unsigned char*, int*, int)>
Outcome fixedQuery(const Args&, std::int32_t timeout) {
    // Left uninitialised, because query reads only the bytes that the result counts and none when
    // the call failed.
    unsigned char data[kReplyRoom];
    int s = 0;
    int r = F(data, &s, timeout);
    return query(r, s, data);
}

template <int(QUARN_CALL* F)(int, int, const unsigned char*, int, int*, int)>
Outcome externalChar(const Args& a, std::int32_t timeout) {
    // Rows that use this must list kind, code and pattern in that order. Pointer and length both
    // come from a[2], so they agree, and an empty pattern still passes a pointer that is not null.
    int s = 0;
    int r = F(a[0].number, a[1].number, bytesOf(a[2]), lengthOf(a[2]), &s, timeout);
    return command(r, s);
}

// Argument entries shared by several exports.
const ArgEntry kFlag{"flag", ArgKind::Int, "0 or 1, sent as the digit \"0\" or \"1\""};
// Read, SettingTrackBuf and WriteTrack share this entry, so a change of its kind or text reaches
// all three.
const ArgEntry kCommandCode{"commandCode", ArgKind::Int, "command code; its low byte is sent and expected as the echo"};
// The limits of x and y swap with the direction: x = 400 fits direction 1 but not direction 0.
// Nothing in this table checks that; the numbers go to the library as they were parsed.
const ArgEntry kDirection{"direction", ArgKind::Int,
                          "print direction 0 to 3 (0/2: x 0-319, y 0-479; 1/3: x 0-479, y 0-319)"};
const ArgEntry kX{"x", ArgKind::Int, "first coordinate"};
const ArgEntry kY{"y", ArgKind::Int, "second coordinate"};
const ArgEntry kCharKind{"charKind", ArgKind::Int, "character kind, 0 or 1"};
const ArgEntry kCharCode{"charCode", ArgKind::Int, "character code, 0 to 15 (10 to 15 are sent as \"K\" to \"P\")"};
const ArgEntry kPattern{"pattern", ArgKind::Bytes, "the character's dot pattern, up to 1024 bytes, sent unchanged"};
const ArgEntry kSetting1{"setting1", ArgKind::Int, "first setting; its low byte is sent"};
const ArgEntry kSetting2{"setting2", ArgKind::Int, "second setting; its low byte is sent"};

// The port: opening and closing it.
std::vector<ExportEntry> portRows() {
    // Both calls ignore the time-out, which the two exports do not take. OpenCom is marked ByCall
    // because its own call opens the port, while CloseCom needs one that is already open.
    return {
        {"OpenCom",
         "Open a COM port: 0 to 2 in overlapped mode, 3 to 10 in plain mode; the tool closes it after",
         {{"portNumber", ArgKind::Int, "COM port number, 0 to 10"},
          {"byteSize", ArgKind::Int, "data bits, e.g. 8"},
          {"stopBits", ArgKind::Int, "0 for one, 1 for one and a half, 2 for two stop bits"},
          {"parity", ArgKind::Int, "0 none, 1 odd, 2 even, 3 mark, 4 space"},
          {"baudRate", ArgKind::Unsigned, "bits per second, e.g. 9600"}},
         Shape::Open,
         PortUse::ByCall,
         false,
         [](const Args& a, std::int32_t) {
             // The baud rate is the one Unsigned argument in the table, so it is read from
             // unsignedNumber; parseArgument does not set number for that kind.
             return plain(OpenCom(a[0].number, a[1].number, a[2].number, a[3].number, a[4].unsignedNumber));
         }},
        {"CloseCom",
         "Close the open port when portNumber names it; otherwise report the open port's number",
         {{"portNumber", ArgKind::Int, "COM port number to close"}},
         Shape::Close,
         PortUse::Opened,
         false,
         [](const Args& a, std::int32_t) { return plain(CloseCom(a[0].number)); }},
    };
}

// Any command and any frame, with the reply's data.
std::vector<ExportEntry> exchangeRows() {
    return {
        {"Read",
         "Send any command code without parameters and return the data of its reply",
         {kCommandCode},
         Shape::Query,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             // Works as fixedQuery does, with the command code from the command line passed ahead
             // of the buffer.
             unsigned char data[kReplyRoom];
             int s = 0;
             int r = Read(a[0].number, data, &s, t);
             return query(r, s, data);
         }},
        {"SendCommand",
         "Send a complete command frame unchanged and return the reply payload",
         {{"frame", ArgKind::Bytes, "the whole frame: STX, code, parameters, ETX, BCC"}},
         Shape::Exchange,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             // SendCommand takes the time-out before the reply buffer and hands back no status, so
             // only the result and the reply are filled in. The reply is copied for a positive
             // result that is not a result code; with 0 there is nothing to copy.
             unsigned char reply[kReplyRoom];
             Outcome o = plain(SendCommand(bytesOf(a[0]), lengthOf(a[0]), t, reply));
             if (o.result > 0 && !quarn::isResultCode(o.result)) o.data.assign(reply, reply + o.result);
             return o;
         }},
    };
}

// Helpers that work on bytes alone, no device involved.
std::vector<ExportEntry> hostRows() {
    return {
        {"BCDToString",
         "Render bytes as hexadecimal characters, two per byte (no device involved)",
         {{"data", ArgKind::Bytes, "the bytes to render"}},
         Shape::Hex,
         PortUse::None,
         false,
         [](const Args& a, std::int32_t) {
             // Two characters for each byte and one to spare: 3 bytes get room for 7 characters.
             // The spare one also keeps the buffer from being empty when there is no input.
             std::vector<char> out(a[0].bytes.size() * 2 + 1);
             Outcome o = plain(BCDToString(bytesOf(a[0]), lengthOf(a[0]), out.data()));
             // The result is used as the number of characters, so the spare room at the end does
             // not get into the data. Zero or a negative result leaves the data empty.
             if (o.result > 0) o.data.assign(out.begin(), out.begin() + o.result);
             return o;
         }},
        {"XorCheck",
         "Compute the block check (XOR) of bytes (no device involved)",
         {{"data", ArgKind::Bytes, "the bytes to check"}},
         Shape::Check,
         PortUse::None,
         false,
         [](const Args& a, std::int32_t) { return plain(XorCheck(bytesOf(a[0]), lengthOf(a[0]))); }},
    };
}

// The magnetic track.
std::vector<ExportEntry> trackRows() {
    return {
        {"SettingTrackBuf",
         "Send magnetic track data under a command code",
         {kCommandCode, {"trackData", ArgKind::Bytes, "track data, 0 to 72 bytes, sent unchanged"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // The row does not enforce the 72 bytes its help text names; the length is passed on
             // as parsed, and the library's result tells the outcome.
             int r = SettingTrackBuf(a[0].number, bytesOf(a[1]), lengthOf(a[1]), &s, t);
             return command(r, s);
         }},
        {"WriteTrack",
         "Have tracks written: a command code and a track selection",
         {kCommandCode, {"trackSelection", ArgKind::Int, "track selection, 1 to 7"}},
         Shape::Command,
         PortUse::Opened,
         true,
         twoNumbers<WriteTrack>},
    };
}

// The print layout: clearing it, texts, stored images and bar data.
std::vector<ExportEntry> layoutRows() {
    // Both clearing commands have no arguments and use noArguments. The other rows mix numbers
    // with text or bytes, or take four numbers, which no shared template covers, so they carry
    // their own calls.
    return {
        {"ClrPrtExpBuf",
         "Clear the print and expansion buffers",
         {},
         Shape::Command,
         PortUse::Opened,
         true,
         noArguments<ClrPrtExpBuf>},
        {"ClrBuf", "Clear the buffers", {}, Shape::Command, PortUse::Opened, true, noArguments<ClrBuf>},
        {"SettingPrintChar",
         "Place a text on the print layout",
         {kDirection, kX, kY, {"text", ArgKind::Text, "the text, sent unchanged"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // The text is passed without a length, so as a C string it ends at its first zero
             // byte. The pointer belongs to the Value, which stays alive during the call.
             int r = SettingPrintChar(a[0].number, a[1].number, a[2].number, a[3].text.c_str(), &s, t);
             return command(r, s);
         }},
        {"SettingInterImage",
         "Place a stored image on the print layout",
         {kDirection, kX, kY, {"imageNumber", ArgKind::Int, "stored image, 0 to 1999"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             int r = SettingInterImage(a[0].number, a[1].number, a[2].number, a[3].number, &s, t);
             return command(r, s);
         }},
        {"SettingBarData",
         "Send bar data made of two byte strings, joined by a comma",
         {{"firstPart", ArgKind::Bytes, "first string"}, {"secondPart", ArgKind::Bytes, "second string"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // Each part has its own length, so either may be empty; bytesOf then supplies a
             // pointer and lengthOf the 0. The two parts are handed over separately, and the comma
             // is not added here.
             int r = SettingBarData(bytesOf(a[0]), lengthOf(a[0]), bytesOf(a[1]), lengthOf(a[1]), &s, t);
             return command(r, s);
         }},
    };
}

// Image data and external characters sent to the device.
std::vector<ExportEntry> imageRows() {
    return {
        {"SettingExternalImage",
         "Send one external image line of 80 characters",
         {{"firstNumber", ArgKind::Int, "first number, always sent"},
          {"secondNumber", ArgKind::Int, "second number (the line), sent only when 0 or more"},
          {"lineData", ArgKind::Line, "exactly 80 bytes, e.g. 80 hex characters for 320 dots"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // The call has no length parameter. The size rests on ArgKind::Line, for which
             // parseArgument accepts only the exact line length; with ArgKind::Bytes a shorter
             // buffer would get through.
             int r = SettingExternalImage(a[0].number, a[1].number, bytesOf(a[2]), &s, t);
             return command(r, s);
         }},
        {"SettingExternalImageExpand",
         "Send a block of image data with a position and an option byte",
         {{"x", ArgKind::Int, "first coordinate, 0 to 479"},
          {"y", ArgKind::Int, "second coordinate, at most 39; left out of the frame when 0 or less"},
          {"option", ArgKind::Int, "option byte; its low byte is sent unchanged"},
          {"data", ArgKind::Bytes, "the image data, sent unchanged"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // The length stands before the data pointer here, the other way round from
             // SettingTrackBuf and the external characters. Both are taken from a[3].
             int r = SettingExternalImageExpand(a[0].number, a[1].number, a[2].number, lengthOf(a[3]), bytesOf(a[3]),
                                                &s, t);
             return command(r, s);
         }},
        {"SettingTwoByteExtnChar",
         "Send the pattern of a two-byte external character",
         {kCharKind, kCharCode, kPattern},
         Shape::Command,
         PortUse::Opened,
         true,
         externalChar<SettingTwoByteExtnChar>},
        {"SettingSingleByteExtnChar",
         "Send the pattern of a single-byte external character",
         {kCharKind, kCharCode, kPattern},
         Shape::Command,
         PortUse::Opened,
         true,
         externalChar<SettingSingleByteExtnChar>},
    };
}

// Erasing, printing and discharging the card.
std::vector<ExportEntry> printRows() {
    return {
        {"ErasePrintDischarge310",
         "Erase, print and discharge the card, with three flags",
         {{"flag1", ArgKind::Int, "0 or 1"}, {"flag2", ArgKind::Int, "0 or 1"}, {"flag3", ArgKind::Int, "0 or 1"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // With three flags this call fits none of the shared templates; the other three rows
             // of this family take one flag and use oneNumber.
             int r = ErasePrintDischarge310(a[0].number, a[1].number, a[2].number, &s, t);
             return command(r, s);
         }},
        {"ErasePrintDischarge300",
         "Erase, print and discharge the card, with one flag",
         {kFlag},
         Shape::Command,
         PortUse::Opened,
         true,
         oneNumber<ErasePrintDischarge300>},
        {"PrintDischarge",
         "Print and discharge the card",
         {kFlag},
         Shape::Command,
         PortUse::Opened,
         true,
         oneNumber<PrintDischarge>},
        {"EraseDischarge",
         "Erase and discharge the card",
         {kFlag},
         Shape::Command,
         PortUse::Opened,
         true,
         oneNumber<EraseDischarge>},
    };
}

// Taking the card in and out.
std::vector<ExportEntry> cardRows() {
    // DischargeCard is the only row here with an argument, so it uses oneNumber where the rest use
    // noArguments.
    return {
        {"DischargeCard", "Discharge the card", {kFlag}, Shape::Command, PortUse::Opened, true, oneNumber<DischargeCard>},
        {"CardFrontSide",
         "Take the card in on its front side",
         {},
         Shape::Command,
         PortUse::Opened,
         true,
         noArguments<CardFrontSide>},
        {"CardRearSide",
         "Take the card in on its rear side",
         {},
         Shape::Command,
         PortUse::Opened,
         true,
         noArguments<CardRearSide>},
        {"CancelInsertion",
         "Cancel a card insertion",
         {},
         Shape::Command,
         PortUse::Opened,
         true,
         noArguments<CancelInsertion>},
        {"CancelRemoval", "Cancel a card removal", {}, Shape::Command, PortUse::Opened, true, noArguments<CancelRemoval>},
    };
}

// Queries of the device's state and counters.
std::vector<ExportEntry> queryRows() {
    // The four queries share one signature and take no arguments, so fixedQuery serves them all. A
    // query that needs a parameter must have its own call, as Read has.
    return {
        {"RequestStatus",
         "Ask for the device status (at most 6 data bytes)",
         {},
         Shape::Query,
         PortUse::Opened,
         true,
         fixedQuery<RequestStatus>},
        {"RequestROMStatus",
         "Ask for the ROM status",
         {},
         Shape::Query,
         PortUse::Opened,
         true,
         fixedQuery<RequestROMStatus>},
        {"RequestTransportCount",
         "Ask for the card transport counter",
         {},
         Shape::Query,
         PortUse::Opened,
         true,
         fixedQuery<RequestTransportCount>},
        {"RequestPrintCount",
         "Ask for the print counter",
         {},
         Shape::Query,
         PortUse::Opened,
         true,
         fixedQuery<RequestPrintCount>},
    };
}

// The device itself: reset, LED and buzzer, the clear button, cleaning, settings, the image file.
std::vector<ExportEntry> deviceRows() {
    // PImg differs from the other rows: its call takes neither values nor a time-out and gives
    // only a result, so it ends in plain and its row ignores both parameters.
    return {
        {"ReSet", "Reset the device", {}, Shape::Command, PortUse::Opened, true, noArguments<ReSet>},
        {"LEDBuzzerControl",
         "Drive the LED and the buzzer with a three-character pattern",
         {{"ledPattern", ArgKind::Text, "exactly three characters, sent unchanged"}},
         Shape::Command,
         PortUse::Opened,
         true,
         [](const Args& a, std::int32_t t) {
             int s = 0;
             // The pattern is passed as a C string. The row does not check that it has three
             // characters; the library gets it as typed.
             int r = LEDBuzzerControl(a[0].text.c_str(), &s, t);
             return command(r, s);
         }},
        {"ClrBtnEnableOrDisable",
         "Enable or disable the clear button",
         {{"flag", ArgKind::Int, "sent as the character 0x30 + flag; not tested"}},
         Shape::Command,
         PortUse::Opened,
         true,
         oneNumber<ClrBtnEnableOrDisable>},
        {"Cleaning", "Clean the device", {}, Shape::Command, PortUse::Opened, true, noArguments<Cleaning>},
        {"CommunicationSetting",
         "Send two communication setting bytes",
         {kSetting1, kSetting2},
         Shape::Command,
         PortUse::Opened,
         true,
         twoNumbers<CommunicationSetting>},
        {"VariousSetting",
         "Send two setting bytes",
         {kSetting1, kSetting2},
         Shape::Command,
         PortUse::Opened,
         true,
         twoNumbers<VariousSetting>},
        {"PImg",
         "Send the file d:/45.bmp as image lines, 40 bytes a line (on Linux the file 45.bmp in a folder "
         "named \"d:\" under the current folder)",
         {},
         Shape::File,
         PortUse::Opened,
         false,
         [](const Args&, std::int32_t) { return plain(PImg()); }},
    };
}

// The table's rows, family by family; inExportOrder puts them in the
// library's order.
std::vector<ExportEntry> buildTable() {
    std::vector<ExportEntry> table;
    // The list holds functions of one common type, which lets auto deduce it. A new family must be
    // added here; otherwise its exports are missing and inExportOrder aborts.
    for (auto family : {portRows, exchangeRows, hostRows, trackRows, layoutRows, imageRows, printRows, cardRows,
                        queryRows, deviceRows}) {
        std::vector<ExportEntry> rows = family();
        // Moves the rows out of the family's vector, which is dropped at the end of this pass.
        table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return table;
}

// Reduces a name to lower-case letters and digits for comparison: ClrBuf, clr-buf and CLR_BUF all
// become clrbuf. The cast to unsigned char is needed because tolower is undefined for negative
// values other than EOF.
std::string squeeze(const std::string& word) {
    std::string out;
    for (char c : word)
        if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives each entry its ordinal from the library's export list and puts the
// table in the library's order, by ordinal. An entry the list does not
// hold, one offered twice, or a listed export left out is a fault of this
// build: the tool stops at once rather than offer a wrong set.
std::vector<ExportEntry> inExportOrder(std::vector<ExportEntry> table) {
    // Holds the names accepted so far; insert reports false for one that is already present, which
    // is how a repeated row is found.
    std::set<std::string> offered;
    for (ExportEntry& entry : table) {
        const quarn::ListedExport* listed = nullptr;
        // Compares through std::string so that the characters count and not the pointers.
        for (const quarn::ListedExport& candidate : quarn::kExportList)
            if (std::string(candidate.name) == entry.name) listed = &candidate;
        // The null test comes first, so a name that the list lacks is not inserted. The set
        // therefore holds listed names only, which the count below relies on.
        if (listed == nullptr || !offered.insert(entry.name).second) {
            std::fprintf(stderr, "quarnctl: %s is not an export of the library, or offered twice\n", entry.name);
            std::abort();
        }
        entry.ordinal = listed->ordinal;
    }
    // The names offered are listed and distinct by now, so equal counts mean that no export was
    // left out. With one row missing, the set is one short and the program stops.
    if (offered.size() != quarn::kExportCount) {
        std::fprintf(stderr, "quarnctl: %zu of the library's %zu exports offered\n", offered.size(),
                     quarn::kExportCount);
        std::abort();
    }
    // Sorts the by-value parameter in place, so the order in which buildTable joined the families
    // has no effect on the final table.
    std::sort(table.begin(), table.end(),
              [](const ExportEntry& a, const ExportEntry& b) { return a.ordinal < b.ordinal; });
    return table;
}

}  // namespace

const std::vector<ExportEntry>& exportTable() {
    // Built on the first call, which the language makes safe against several threads, and kept
    // until the program ends. References to the table and the pointers from findExport therefore
    // stay valid. A mismatch with the export list also shows at this point, on the first use.
    static const std::vector<ExportEntry> table = inExportOrder(buildTable());
    return table;
}

// Accepts an export's name in any case, with or without hyphens and underscores, so the spelling
// from kebabName finds its entry again. Returns null when nothing matches.
const ExportEntry* findExport(const std::string& word) {
    std::string wanted = squeeze(word);
    // A word made only of hyphens and underscores, such as "--", squeezes to nothing and is turned
    // away before the search.
    if (wanted.empty()) return nullptr;
    // The first match in ordinal order wins, so two exports must not differ only in case, hyphens
    // or underscores; the later one could not be reached.
    for (const ExportEntry& entry : exportTable())
        if (squeeze(entry.name) == wanted) return &entry;
    return nullptr;
}

// Puts a hyphen where a word starts and lower-cases the rest: ErasePrintDischarge310 becomes
// erase-print-discharge-310, BCDToString becomes bcd-to-string, and PImg becomes p-img.
std::string kebabName(const std::string& name) {
    auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // The first character gets no hyphen, and the test keeps name[i - 1] within the string.
        if (i > 0) {
            char prev = name[i - 1];
            // The last character has no successor, so a run of capitals at the end stays one word:
            // fooROM becomes foo-rom. In RequestROMStatus the S is followed by a lower-case t, so
            // it starts a new word and the result is request-rom-status.
            bool next_lower = i + 1 < name.size() && lower(name[i + 1]);
            bool word_starts = (upper(c) && (lower(prev) || digit(prev))) ||  // fooBar, 310Bar
                               (upper(c) && upper(prev) && next_lower) ||     // LEDBuzzer: the B
                               (digit(c) && !digit(prev));                    // Discharge310
            if (word_starts) out += '-';
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace quarnctl
