// Command-line words into export arguments, and command words into exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "exports/export_list.h"
#include "cli/exports_table.h"
#include "cli/help.h"
#include "cli/options.h"
#include "run.h"
#include "cli/values.h"

namespace quarnctl {
namespace {

TEST(ToolNumbers, DecimalAndHexWithinRange) {
    struct Case {
        const char* word;
        std::int32_t value;
    };
    const Case cases[] = {{"0", 0},           {"-1", -1},           {"+7", 7},
                          {"0x5F", 0x5F},     {"0X5f", 0x5F},       {"-0x10", -16},
                          {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"0x9081", 0x9081}};
    for (const Case& c : cases) {
        ParseError error;
        auto value = parseInt(c.word, error);
        ASSERT_TRUE(value) << c.word << ": " << error.message;
        EXPECT_EQ(*value, c.value) << c.word;
    }
}

TEST(ToolNumbers, RefusesWhatIsNoNumberOrOutOfRange) {
    for (const char* word : {"", "-", "0x", "12a", "1.5", "--1", "2147483648", "-2147483649", "0xFFFFFFFF", " 1"}) {
        ParseError error;
        EXPECT_FALSE(parseInt(word, error)) << word;
        EXPECT_NE(error.message.find('\'' + std::string(word) + '\''), std::string::npos) << error.message;
    }
    ParseError error;
    EXPECT_EQ(parseUnsigned("4294967295", error), 4294967295u);
    EXPECT_FALSE(parseUnsigned("4294967296", error));
    EXPECT_FALSE(parseUnsigned("-1", error));
}

TEST(ToolBytes, HexTextAndFile) {
    // Named by the process, so that test runs side by side keep apart.
    const std::string path = ::testing::TempDir() + "quarnctl_bytes_" + std::to_string(getpid()) + ".bin";
    {
        std::ofstream file(path, std::ios::binary);
        file.write("\x02\x00\x03\xFF", 4);
    }
    struct Case {
        std::string word;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"hex:414243", {0x41, 0x42, 0x43}},
        {"0x41 42:43", {0x41, 0x42, 0x43}},
        {"hex:", {}},
        {"text:0x41", {'0', 'x', '4', '1'}},
        {"AB,C", {'A', 'B', ',', 'C'}},
        {"", {}},
        {"@" + path, {0x02, 0x00, 0x03, 0xFF}},
    };
    for (const Case& c : cases) {
        ParseError error;
        auto bytes = parseBytes(c.word, error);
        ASSERT_TRUE(bytes) << c.word << ": " << error.message;
        EXPECT_EQ(*bytes, c.bytes) << c.word;
    }
    std::remove(path.c_str());
}

TEST(ToolBytes, RefusesBrokenHexAndMissingFiles) {
    for (const char* word : {"hex:414", "0xZZ", "hex:4 1", "@/no/such/file"}) {
        ParseError error;
        EXPECT_FALSE(parseBytes(word, error)) << word;
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(ToolText, RefusesANulThatWouldCutTheText) {
    ParseError error;
    EXPECT_EQ(parseText("hex:414243", error), std::string("ABC"));
    EXPECT_FALSE(parseText("hex:410042", error));
    EXPECT_NE(error.message.find("NUL"), std::string::npos);
}

TEST(ToolCommands, NamesInAnyCaseAndKebabCase) {
    struct Case {
        const char* word;
        const char* name;
    };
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
    for (const char* word : {"", "-", "card-front", "demo", "help"}) EXPECT_EQ(findExport(word), nullptr) << word;
    EXPECT_EQ(kebabName("ClrBtnEnableOrDisable"), "clr-btn-enable-or-disable");
}

// The tool offers every export of the DLL under its ordinal, by the module
// definition the DLL is linked with.
TEST(ToolCommands, TableMatchesTheModuleDefinition) {
    std::map<std::string, int> ordinals;
    for (const quarn::ListedExport& listed : quarn::kExportList) ordinals[listed.name] = listed.ordinal;
    EXPECT_EQ(ordinals.size(), 37u);
    std::set<std::string> offered;
    for (const ExportEntry& entry : exportTable()) {
        EXPECT_EQ(ordinals[entry.name], entry.ordinal) << entry.name;
        EXPECT_TRUE(offered.insert(entry.name).second) << entry.name << " twice";
        EXPECT_EQ(findExport(kebabName(entry.name)), &entry) << kebabName(entry.name);
    }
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
    EXPECT_FALSE(parseArguments(line, {"0x10", "-1", "@/dev/null"}, values, error));
    ASSERT_TRUE(parseArguments(line, {"0x10", "-1", std::string(80, 'F')}, values, error)) << error;
    EXPECT_EQ(values[0].number, 16);
    EXPECT_EQ(values[2].bytes.size(), 80u);
}

}  // namespace
}  // namespace quarnctl

namespace quarnctl {
namespace {

// The global options may stand before or after the command; the command's
// own words (negative numbers, --preview, anything after "--") stay its own.
TEST(ToolOptions, GlobalOptionsBeforeOrAfterTheCommand) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {{"quarnctl", "--port", "3", "--trace", "setting-print-char", "0", "-1", "2", "AB"}, {"0", "-1", "2", "AB"}},
        {{"quarnctl", "setting-print-char", "0", "-1", "--port=3", "2", "AB", "--trace"}, {"0", "-1", "2", "AB"}},
        {{"quarnctl", "setting-print-char", "--trace", "--port", "3", "--", "0", "--port", "2"}, {"0", "--port", "2"}},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        ASSERT_TRUE(parseOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error)) << error;
        EXPECT_EQ(options.command, "setting-print-char");
        EXPECT_EQ(options.port, 3);
        EXPECT_TRUE(options.trace);
        EXPECT_EQ(options.words, c.words);
    }

    Options options;
    std::string error;
    const char* device[] = {"quarnctl", "demo", "--device", "/dev/ttyUSB0", "--preview", "card.svg"};
    ASSERT_TRUE(parseOptions(6, device, options, error)) << error;
    EXPECT_EQ(options.device, "/dev/ttyUSB0");
    EXPECT_EQ(options.port, 1);  // --device alone maps COM1
    EXPECT_EQ(options.words, (std::vector<std::string>{"--preview", "card.svg"}));

    const char* bad[] = {"quarnctl", "cleaning", "--port", "11"};
    EXPECT_FALSE(parseOptions(4, bad, options, error));
    EXPECT_NE(error.find("--port takes a COM port number"), std::string::npos) << error;
}

TEST(ToolHelp, SendCommandTellsItPrintsThePayload) {
    std::ostringstream out;
    printCommandHelp(out, *findExport("send-command"));
    EXPECT_NE(out.str().find("prints the reply payload"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("reports the device's status byte"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace quarnctl
