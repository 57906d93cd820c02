// Command-line words into export arguments, and command words into exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "exports/export_list.h"
#include "exports/exports_table.h"
#include "QuarnDll.h"
#include "cli/command_line.h"
#include "demo/demo.h"
#include "exports/arguments.h"
#include "exports/values.h"

namespace quarnctl {
namespace {

// Feeds literal words to the tool's parsers, from single numbers and byte strings up to whole
// command lines, and compares the values, exports and messages that come back. The first tests
// call the parse functions directly, each with a ParseError that is read when a word is refused.
// The middle ones look exports up by name and hold the tool's table against the export list. The
// last ones go through Parsed, which runs a CommandLine with both output streams caught as
// strings. Messages are matched by literal pieces, so rewording one means changing it here too.
TEST(ToolNumbers, DecimalAndHexWithinRange) {
    struct Case {
        const char* word;
        std::int32_t value;
    };
    // Both ends of the 32-bit range are here. The lowest is written as -2147483647 - 1 because C++
    // reads 2147483648 first, which does not fit a 32-bit int, and negates it afterwards. In
    // "-0x10" the sign stands before the hex prefix.
    const Case cases[] = {{"0", 0},
                          {"-1", -1},
                          {"+7", 7},
                          {"0x5F", 0x5F},
                          {"0X5f", 0x5F},
                          {"-0x10", -16},
                          {"2147483647", 2147483647},
                          {"-2147483648", -2147483647 - 1},
                          {"0x9081", 0x9081}};
    for (const Case& c : cases) {
        ParseError error;
        auto value = parseInt(c.word, error);
        ASSERT_TRUE(value) << c.word << ": " << error.message;
        EXPECT_EQ(*value, c.value) << c.word;
    }
}

TEST(ToolNumbers, RefusesWhatIsNoNumberOrOutOfRange) {
    // 2147483648 and -2147483649 lie one past each end of the range. 0xFFFFFFFF must be refused
    // rather than wrap to -1, and " 1" must fail although strtol would skip the blank.
    for (const char* word : {"", "-", "0x", "12a", "1.5", "--1", "2147483648", "-2147483649", "0xFFFFFFFF", " 1"}) {
        ParseError error;
        EXPECT_FALSE(parseInt(word, error)) << word;
        // The message quotes the refused word in single quotes, so even the empty word shows up,
        // as ''.
        EXPECT_NE(error.message.find('\'' + std::string(word) + '\''), std::string::npos) << error.message;
    }
    ParseError error;
    // 4294967295 is 2^32 - 1, the last value that fits; the next is refused, and "-1" must not
    // wrap round to that same maximum.
    EXPECT_EQ(parseUnsigned("4294967295", error), 4294967295u);
    EXPECT_FALSE(parseUnsigned("4294967296", error));
    EXPECT_FALSE(parseUnsigned("-1", error));
}

TEST(ToolBytes, HexTextAndFile) {
    // Named by the process, so that test runs side by side keep apart.
    const std::string path = ::testing::TempDir() + "quarnctl_bytes_" + std::to_string(getpid()) + ".bin";
    {
        std::ofstream file(path, std::ios::binary);
        // The length is given because the second byte is zero: taken as a C string, the text would
        // end after one byte.
        file.write("\x02\x00\x03\xFF", 4);
    }
    struct Case {
        std::string word;
        std::vector<std::uint8_t> bytes;
    };
    // The prefix decides the reading: "hex:" or "0x" gives hex, with blanks or colons allowed
    // between bytes, "@" reads a file, and other words are text. "text:" forces text, so
    // "text:0x41" gives four characters, not the byte 0x41.
    const Case cases[] = {
        {"hex:414243", {0x41, 0x42, 0x43}},     {"0x41 42:43", {0x41, 0x42, 0x43}}, {"hex:", {}},
        {"text:0x41", {'0', 'x', '4', '1'}},    {"AB,C", {'A', 'B', ',', 'C'}},     {"", {}},
        {"@" + path, {0x02, 0x00, 0x03, 0xFF}},
    };
    for (const Case& c : cases) {
        ParseError error;
        auto bytes = parseBytes(c.word, error);
        // Tests whether there is a result, not whether it holds bytes: "hex:" and "" succeed with
        // an empty vector.
        ASSERT_TRUE(bytes) << c.word << ": " << error.message;
        EXPECT_EQ(*bytes, c.bytes) << c.word;
    }
    std::remove(path.c_str());
}

TEST(ToolBytes, RefusesBrokenHexAndMissingFiles) {
    // "hex:414" has an odd number of digits and "hex:4 1" splits a byte with a blank. "0xZZ" must
    // fail as hex, not fall back to being four characters of text.
    for (const char* word : {"hex:414", "0xZZ", "hex:4 1", "@/no/such/file"}) {
        ParseError error;
        EXPECT_FALSE(parseBytes(word, error)) << word;
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(ToolText, RefusesANulThatWouldCutTheText) {
    ParseError error;
    EXPECT_EQ(parseText("hex:414243", error), std::string("ABC"));
    // The zero byte stands between 'A' and 'B', so a C string made of these bytes would end after
    // "A".
    EXPECT_FALSE(parseText("hex:410042", error));
    EXPECT_NE(error.message.find("NUL"), std::string::npos);
}

TEST(ToolCommands, NamesInAnyCaseAndKebabCase) {
    struct Case {
        const char* word;
        const char* name;
    };
    // Case, hyphens and underscores do not count in the comparison, so a number may be set off by
    // a hyphen (310) or not (300), and runs of capitals such as LED or ROM need no spelling of
    // their own.
    const Case cases[] = {
        {"CardFrontSide", "CardFrontSide"},
        {"cardfrontside", "CardFrontSide"},
        {"card-front-side", "CardFrontSide"},
        {"CARD_FRONT_SIDE", "CardFrontSide"},
        {"led-buzzer-control", "LEDBuzzerControl"},
        {"request-rom-status", "RequestROMStatus"},
        {"erase-print-discharge-310", "ErasePrintDischarge310"},
        {"erase-print-discharge300", "ErasePrintDischarge300"},
        {"bcd-to-string", "BCDToString"},
        {"p-img", "PImg"},
    };
    for (const Case& c : cases) {
        const ExportEntry* entry = findExport(c.word);
        ASSERT_NE(entry, nullptr) << c.word;
        EXPECT_STREQ(entry->name, c.name) << c.word;
    }
    // A word must match a whole name: "card-front" is only the beginning of one. "-" has nothing
    // left once its hyphen is ignored and must not match either. "demo" and "help" are the tool's
    // own commands, not exports.
    for (const char* word : {"", "-", "card-front", "demo", "help"}) EXPECT_EQ(findExport(word), nullptr) << word;
    EXPECT_EQ(kebabName("ClrBtnEnableOrDisable"), "clr-btn-enable-or-disable");
}

// The tool offers every export of the DLL under its ordinal, by the module
// definition the DLL is linked with.
TEST(ToolCommands, TableMatchesTheModuleDefinition) {
    std::map<std::string, int> ordinals;
    for (const quarn::ListedExport& listed : quarn::kExportList) ordinals[listed.name] = listed.ordinal;
    // Two list entries of the same name would fall together in the map, so the count notices a
    // duplicate as well as an added or dropped export. It has to change along with the list.
    EXPECT_EQ(ordinals.size(), 37u);
    std::set<std::string> offered;
    for (const ExportEntry& entry : exportTable()) {
        // Indexing the map adds a missing name with ordinal 0, so an entry that the export list
        // lacks shows up as a wrong ordinal.
        EXPECT_EQ(ordinals[entry.name], entry.ordinal) << entry.name;
        EXPECT_TRUE(offered.insert(entry.name).second) << entry.name << " twice";
        // Compares addresses: the lookup has to lead back to this very table entry, which also
        // proves that no two names share a kebab spelling.
        EXPECT_EQ(findExport(kebabName(entry.name)), &entry) << kebabName(entry.name);
    }
    // Each offered name was matched to a listed one above, so equal sizes mean that no listed
    // export is left out of the table.
    EXPECT_EQ(offered.size(), ordinals.size());
}

TEST(ToolCommands, ArgumentErrorsNameTheArgument) {
    const ExportEntry& print = *findExport("SettingPrintChar");
    const ExportEntry& line = *findExport("SettingExternalImage");
    struct Case {
        const ExportEntry& entry;
        std::vector<std::string> words;
        std::string expected;
    };
    // The piece before the colon is the name of the argument, as in "x: 'x1' is not a number". The
    // last row is one byte short of the 80 that lineData is given further down.
    const Case cases[] = {
        {print, {"0", "1", "2"}, "takes 4 arguments, not 3"},
        {print, {"0", "x1", "2", "AB"}, "x: 'x1' is not a number"},
        {print, {"0", "1", "2", "hex:00"}, "text: 'hex:00' holds a NUL"},
        {line, {"1", "-1", std::string(79, '0')}, "lineData: '" + std::string(79, '0') + "' gives 79 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<Value> values;
        std::string error;
        EXPECT_FALSE(parseArguments(c.entry, c.words, values, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    std::vector<Value> values;
    std::string error;
    // /dev/null can be read but gives no bytes, so the length check has to refuse it.
    EXPECT_FALSE(parseArguments(line, {"0x10", "-1", "@/dev/null"}, values, error));
    // Without a prefix the word is text: 80 letters F are 80 bytes, not the 40 that the same
    // digits would give as hex.
    ASSERT_TRUE(parseArguments(line, {"0x10", "-1", std::string(80, 'F')}, values, error)) << error;
    EXPECT_EQ(values[0].number, 16);
    EXPECT_EQ(values[2].bytes.size(), 80u);
}

}  // namespace
}  // namespace quarnctl

namespace quarnctl {
namespace {

// Parses a command line as quarnctl does (with the tool commands of the
// library), the words after the program's name.
struct Parsed {
    explicit Parsed(const std::vector<std::string>& args) : line({addDemoCommand}) {
        ended = line.parse(args, out, err);
    }
    CommandLine line;
    std::ostringstream out, err;
    // Empty while the command is still to be run; otherwise the exit status with which parsing
    // ended the run: 0 after help or version, 2 after a usage error.
    std::optional<int> ended;
};

// The tool's options may stand before or after the command; the command's
// own words (negative numbers, anything after "--") stay its own.
TEST(ToolOptions, GlobalOptionsBeforeOrAfterTheCommand) {
    // Each row has to come out as port 3, trace on and four arguments. In the third, "--" makes
    // the last "--port" an argument; in the last, the -1 after --timeout is that option's value
    // and not the command's.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "3", "--trace", "setting-print-char", "0", "-1", "2", "AB"},
        {"setting-print-char", "0", "-1", "--port=3", "2", "AB", "--trace"},
        {"setting-print-char", "--trace", "--port", "3", "--", "0", "-1", "2", "--port"},
        {"--port", "3", "SETTING_PRINT_CHAR", "0", "-1", "2", "AB", "--trace"},
        {"--trace", "--timeout", "-1", "--port", "3", "setting-printchar", "0", "-1", "2", "AB"},
    };
    for (const std::vector<std::string>& args : cases) {
        Parsed parsed(args);
        ASSERT_FALSE(parsed.ended) << args[0] << ": " << parsed.err.str();
        // The command comes back in its kebab spelling, however it was typed, "SETTING_PRINT_CHAR"
        // and "setting-printchar" included.
        EXPECT_EQ(parsed.line.command(), "setting-print-char");
        EXPECT_EQ(parsed.line.options().port, 3);
        EXPECT_TRUE(parsed.line.options().trace);
        ASSERT_EQ(parsed.line.arguments().size(), 4u);
        EXPECT_EQ(parsed.line.arguments()[1].number, -1);
        EXPECT_EQ(parsed.line.arguments()[3].text, args.back() == "--port" ? "--port" : "AB");
    }

    Parsed device({"demo", "--device", "/dev/ttyUSB0", "--preview", "card.svg"});
    ASSERT_FALSE(device.ended) << device.err.str();
    EXPECT_EQ(device.line.options().device, "/dev/ttyUSB0");
    EXPECT_EQ(device.line.options().port, 1);  // --device alone maps COM1
    EXPECT_EQ(device.line.command(), "demo");
}

// A usage error ends the run with 2 and names what it refuses.
TEST(ToolOptions, UsageErrorsNameTheOffendingWord) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{"cleaning", "--port", "11"}, "--port takes a COM port number from 0 to 10, not '11'"},
        {{"--timeout", "soon", "cleaning"}, "--timeout takes milliseconds: 'soon' is not a number"},
        {{"--baud", "0", "cleaning"}, "--baud takes a speed in bits per second, not '0'"},
        {{"--device", "", "cleaning"}, "--device takes the path of a serial device"},
        {{"setting-print-char", "0", "x1", "2", "AB"}, "x: 'x1' is not a number"},
        {{"card-front-side", "extra"}, "extra"},
        {{"frobnicate"}, "frobnicate"},
        {{"demo", "--preview"}, "--preview"},
        {{}, "no command"},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.args);
        // An empty optional never equals 2, so a command line that was wrongly accepted fails here
        // too.
        EXPECT_EQ(parsed.ended, 2) << c.named;
        EXPECT_NE(parsed.err.str().find("quarnctl: "), std::string::npos) << parsed.err.str();
        EXPECT_NE(parsed.err.str().find(c.named), std::string::npos) << parsed.err.str();
        EXPECT_EQ(parsed.out.str(), "");
    }
}

// --help and --version come from the parser wherever they stand.
TEST(ToolHelp, HelpAndVersionAnywhere) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"demo", "--help"}, {"--help", "demo"}, {"demo", "--preview", "x.svg", "-h"}}) {
        Parsed parsed(args);
        EXPECT_EQ(parsed.ended, 0);
        EXPECT_NE(parsed.out.str().find("usage: quarnctl [options] demo [--preview FILE.svg]"), std::string::npos)
            << parsed.out.str();
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"demo", "--version"}, {"cleaning", "--version"}}) {
        Parsed parsed(args);
        EXPECT_EQ(parsed.ended, 0);
        // The tool's version, then the library's and the file it was loaded from.
        const std::string out = parsed.out.str();
        // On Linux the shared library's file, on Windows the DLL's (a drive's path under Wine).
        EXPECT_EQ(out.rfind("quarnctl " QUARN_VERSION_STRING "\nlibrary " QUARN_VERSION_STRING " (", 0), 0u) << out;
        // Looks for an absolute path after the bracket and for the versioned file name at its end;
        // the Windows form below looks for a drive's colon and backslash instead. One of the two
        // must hold.
        const bool linuxLibrary = out.find(" (/") != std::string::npos &&
                                  out.find("/libQuarnDll.so." QUARN_VERSION_STRING ")\n") != std::string::npos;
        const bool windowsLibrary = out.find(":\\") != std::string::npos &&
                                    out.find("\\QuarnDll.dll)\n") != std::string::npos;
        EXPECT_TRUE(linuxLibrary || windowsLibrary) << out;
    }
    // The usage lists the commands from the parser, tool commands and exports.
    Parsed usage({"--help"});
    // The line break, the two blanks before and the blank after tie each name to the start of a
    // line in the list, so a mention inside a description does not count.
    for (const char* command : {"\n  help ", "\n  demo ", "\n  card-front-side ", "\n  p-img "})
        EXPECT_NE(usage.out.str().find(command), std::string::npos) << command;
}

TEST(ToolHelp, SendCommandTellsItPrintsThePayload) {
    Parsed parsed({"send-command", "--help"});
    EXPECT_EQ(parsed.ended, 0);
    EXPECT_NE(parsed.out.str().find("prints the reply payload"), std::string::npos) << parsed.out.str();
    EXPECT_EQ(parsed.out.str().find("reports the device's status byte"), std::string::npos) << parsed.out.str();
}

}  // namespace
}  // namespace quarnctl
