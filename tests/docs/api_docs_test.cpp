// docs/api.md against the header and the module definition: a section for
// every export with its true signature and ordinal, an example in each, and
// every frame written out well formed.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "exports/export_list.h"

namespace {

// A file that can't be opened fails the test without stopping it. The returned text is then empty,
// so the callers find no exports, sections or frames in it.
std::string readFile(const char* path) {
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lets a declaration wrapped over several lines in the header equal its one-line form in the docs.
// Parameter names and types still have to match.
std::string withoutSpaces(std::string text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t') out += c;
    return out;
}

// Export name -> its parameter list, from the header.
std::map<std::string, std::string> headerExports() {
    const std::string header = readFile(QUARN_HEADER);
    std::map<std::string, std::string> exports;
    // The parameter list is whatever stands up to the first closing parenthesis, line breaks
    // included, so a wrapped declaration matches too.
    std::regex declaration(R"(QUARN_API int QUARN_CALL (\w+)\(([^)]*)\);)");
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        exports[(*it)[1]] = withoutSpaces((*it)[2]);
    return exports;
}

std::map<std::string, int> listedOrdinals() {
    std::map<std::string, int> ordinals;
    for (const quarn::ListedExport& listed : quarn::kExportList) ordinals[listed.name] = listed.ordinal;
    return ordinals;
}

// Section heading "## `Name`" -> the section's text.
std::map<std::string, std::string> apiSections() {
    const std::string api = readFile(QUARN_API_DOC);
    std::map<std::string, std::string> sections;
    // The name must be in backticks and alone on its line. Other "## " headings don't split the
    // text; what follows them stays in the section before.
    std::regex heading(R"(\n## `(\w+)`\n)");
    std::vector<std::pair<std::string, std::size_t>> starts;
    for (std::sregex_iterator it(api.begin(), api.end(), heading), end; it != end; ++it)
        starts.emplace_back((*it)[1], static_cast<std::size_t>(it->position() + it->length()));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // The search runs backwards from the newline that ends the next heading and so stops at
        // that heading's own start. With a heading of 9 characters matched at 100, the next text
        // starts at 109, the search begins at 108 and finds 100.
        const std::size_t stop = i + 1 < starts.size() ? api.rfind("\n## ", starts[i + 1].second - 1) : api.size();
        // A second section of the same name isn't stored: the first text stays and the test fails.
        EXPECT_TRUE(sections.emplace(starts[i].first, api.substr(starts[i].second, stop - starts[i].second)).second)
            << starts[i].first << " has two sections";
    }
    return sections;
}

TEST(ApiDocs, EveryExportHasItsSectionWithSignatureOrdinalAndExample) {
    const std::map<std::string, std::string> exports = headerExports();
    const std::map<std::string, int> ordinals = listedOrdinals();
    const std::map<std::string, std::string> sections = apiSections();
    // Pins the number of declarations found, so that one the pattern misses fails here instead of
    // going unchecked.
    EXPECT_EQ(exports.size(), 37u);
    for (const auto& [name, params] : exports) {
        auto section = sections.find(name);
        if (section == sections.end()) {
            ADD_FAILURE() << "docs/api.md has no section \"## `" << name << "`\"";
            continue;
        }
        std::smatch m;
        // The name consists of word characters only, so it can go into the pattern unescaped.
        const std::regex signature("`int " + name + R"(\(([^)]*)\)` · ordinal (\d+))");
        if (!std::regex_search(section->second, m, signature)) {
            ADD_FAILURE() << name << ": no line \"`int " << name << "(...)` · ordinal N\"";
            continue;
        }
        EXPECT_EQ(withoutSpaces(m[1]), params) << name << ": the parameters differ from the header's";
        // An export absent from the list is compared with -1, which no documented number can
        // equal, since the pattern takes digits only.
        EXPECT_EQ(std::stoi(m[2]), ordinals.count(name) ? ordinals.at(name) : -1) << name << ": ordinal";
        EXPECT_NE(section->second.find("**Example**\n\n```c\n"), std::string::npos) << name << ": no example call";
    }
    // The other direction: a section left behind for a name the header doesn't declare.
    for (const auto& [name, text] : sections)
        EXPECT_TRUE(exports.count(name)) << name << " is documented but no export";
}

// "Frame: `02 53 03 50`" and "Frame (89 bytes): `02 43 ... 30×80 03 70`":
// STX first, ETX before the BCC, the BCC the XOR of the code through ETX.
TEST(ApiDocs, EveryFrameWrittenOutIsWellFormed) {
    const std::string api = readFile(QUARN_API_DOC);
    // Group 1 is the optional byte count, group 2 the bytes, in upper-case hex. A frame written in
    // another form is not matched and is missing from the count at the end.
    std::regex frameLine(R"(\nFrame(?: \((\d+) bytes\))?: `((?:[0-9A-F]{2}(?:×\d+)? ?)+)`)");
    int frames = 0;
    for (std::sregex_iterator it(api.begin(), api.end(), frameLine), end; it != end; ++it) {
        const std::string text = (*it)[2];
        std::vector<int> bytes;
        std::istringstream tokens(text);
        for (std::string token; tokens >> token;) {
            const int value = std::stoi(token.substr(0, 2), nullptr, 16);
            const std::size_t times = token.find("×");
            // The sign may take more than one byte, so its own size is skipped, not one character.
            // "30×80" gives 80 bytes of 0x30.
            const int count = times == std::string::npos ? 1 : std::stoi(token.substr(times + std::string("×").size()));
            bytes.insert(bytes.end(), static_cast<std::size_t>(count), value);
        }
        ++frames;
        // STX, code, ETX and BCC make the shortest frame. Stopping here also keeps the index from
        // the end valid below.
        ASSERT_GE(bytes.size(), 4u) << text;
        EXPECT_EQ(bytes.front(), 0x02) << text;
        EXPECT_EQ(bytes[bytes.size() - 2], 0x03) << text;
        int check = 0;
        // Leaves out STX and the BCC itself. For 02 53 03 50 the sum is 53 ^ 03 = 50.
        for (std::size_t i = 1; i + 1 < bytes.size(); ++i) check ^= bytes[i];
        EXPECT_EQ(check, bytes.back()) << "wrong BCC: " << text;
        if ((*it)[1].matched) {
            EXPECT_EQ(bytes.size(), std::stoul((*it)[1])) << text;
        }
    }
    // Without a least number, a pattern that no longer matches the document would pass with
    // nothing checked.
    EXPECT_GE(frames, 31);
}

}  // namespace
