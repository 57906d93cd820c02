// Command-line words into export arguments, and command words into exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "exports_table.h"
#include "run.h"
#include "values.h"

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
    std::ifstream def(QUARN_DEF_FILE);
    ASSERT_TRUE(def) << QUARN_DEF_FILE;
    std::map<std::string, int> ordinals;
    std::regex entry(R"(^\s+([A-Za-z0-9_]+)\s+@(\d+))");
    for (std::string line; std::getline(def, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) ordinals[m[1]] = std::stoi(m[2]);
    }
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
