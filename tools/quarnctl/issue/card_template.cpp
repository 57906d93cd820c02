#include "issue/card_template.h"

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

#define TOML_EXCEPTIONS 1
// toml++'s own assertions stay out of every build: a template's fault is
// told as "not valid TOML" alike in Debug and release.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "layout/image_line.h"
#include "exports/report.h"
#include "exports/values.h"

namespace quarnctl::issue {

namespace {

// Reads one template file, collecting every fault with its line.
class Reader {
public:
    // `folder` is either empty or ends in a slash, since image paths are joined to it as they are.
    // Faults go straight into the caller's vector, which must outlive the Reader.
    Reader(std::string name, std::string folder, std::vector<std::string>& errors)
        : name_(std::move(name)), folder_(std::move(folder)), errors_(errors) {}

    void fault(std::size_t line, const std::string& message) {
        errors_.push_back(name_ + " line " + std::to_string(line) + ": " + message);
    }

    static std::size_t lineOf(const toml::node& node) { return node.source().begin.line; }

    // Every key of `table` must be one of `known`.
    void onlyKeys(const toml::table& table, const std::string& where, std::initializer_list<const char*> known) {
        for (const auto& [key, value] : table) {
            bool ok = false;
            for (const char* k : known) ok = ok || key.str() == k;
            if (ok) continue;
            std::string list;
            for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            fault(lineOf(value),
                  "unknown key '" + std::string(key.str()) + "' in " + where + " (it takes " + list + ")");
        }
    }

    // A number or a string with {column} fields.
    Field field(const toml::table& table, const char* key, const std::string& where, bool required = true,
                const char* fallback = "") {
        // A missing key takes the fallback pattern and the line of its table, so a later message
        // still has a line to name.
        const toml::node* node = table.get(key);
        Field f;
        f.line = node ? lineOf(*node) : lineOf(table);
        if (!node) {
            if (required) fault(f.line, where + " needs '" + key + "'");
            f.pattern = fallback;
            return f;
        }
        // x = 120 and x = "120" give the same pattern. value_exact converts nothing, so 1.5 or
        // true is a fault and leaves the pattern empty.
        if (auto n = node->value_exact<std::int64_t>())
            f.pattern = std::to_string(*n);
        else if (auto s = node->value_exact<std::string>())
            f.pattern = *s;
        else
            fault(f.line, std::string("'") + key + "' in " + where + " must be a number or a string");
        // Checked here because expanding the pattern for a card relies on matched braces.
        std::string error;
        fieldColumns(f.pattern, error);
        if (!error.empty()) fault(f.line, std::string("'") + key + "': " + error);
        return f;
    }

    // The fallback isn't held to the range, so a caller can use a value outside it to mean "not
    // given", as timeout_ms does with 0.
    std::int64_t integer(const toml::table& table, const char* key, const std::string& where, std::int64_t low,
                         std::int64_t high, bool required, std::int64_t fallback = 0) {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) fault(lineOf(table), where + " needs '" + key + "'");
            return fallback;
        }
        auto n = node->value_exact<std::int64_t>();
        if (!n || *n < low || *n > high) {
            fault(lineOf(*node), std::string("'") + key + "' in " + where + " must be a whole number from " +
                                     std::to_string(low) + " to " + std::to_string(high));
            return fallback;
        }
        return *n;
    }

    bool flag(const toml::table& table, const char* key, const std::string& where, bool fallback) {
        const toml::node* node = table.get(key);
        if (!node) return fallback;
        if (auto b = node->value_exact<bool>()) return *b;
        fault(lineOf(*node), std::string("'") + key + "' in " + where + " is true or false");
        return fallback;
    }

    // A value of the wrong type is a fault even where the key is optional; the fallback is then
    // returned as well, so the caller can go on.
    std::string text(const toml::table& table, const char* key, const std::string& where, bool required,
                     const std::string& fallback = "") {
        const toml::node* node = table.get(key);
        if (!node) {
            if (required) fault(lineOf(table), where + " needs '" + key + "'");
            return fallback;
        }
        auto s = node->value_exact<std::string>();
        if (!s) {
            fault(lineOf(*node), std::string("'") + key + "' in " + where + " must be a string");
            return fallback;
        }
        return *s;
    }

    // The tables of an array of tables ([[name]]).
    std::vector<const toml::table*> tables(const toml::table& root, const char* key) {
        // The pointers lead into `root`, which must outlive them. A key that is absent gives an
        // empty list and no fault; an item that isn't a table is reported and left out, and the
        // others are kept.
        std::vector<const toml::table*> found;
        const toml::node* node = root.get(key);
        if (!node) return found;
        const toml::array* array = node->as_array();
        if (!array) {
            fault(lineOf(*node), std::string("'") + key + "' must be written [[" + key + "]]");
            return found;
        }
        for (const toml::node& item : *array) {
            if (const toml::table* t = item.as_table())
                found.push_back(t);
            else
                fault(lineOf(item), std::string("each [[") + key + "]] must be a table");
        }
        return found;
    }

    // Null means either that the key is absent, which is no fault here, or that it isn't a table,
    // which has then been reported. Whether the table is required is for the caller to decide.
    const toml::table* table(const toml::table& root, const char* key) {
        const toml::node* node = root.get(key);
        if (!node) return nullptr;
        const toml::table* t = node->as_table();
        if (!t) fault(lineOf(*node), std::string("'") + key + "' must be a table [" + key + "]");
        return t;
    }

    // Spaces may stand anywhere: "1F 80" and "1F80" both give the bytes 31 and 128. Any fault
    // gives back an empty vector, never the bytes read up to that point.
    std::vector<std::uint8_t> hex(const std::string& digits, std::size_t line, const std::string& what) {
        std::vector<std::uint8_t> bytes;
        std::string clean;
        for (char c : digits)
            if (c != ' ') clean += c;
        if (clean.size() % 2 != 0) {
            fault(line, what + " must be pairs of hexadecimal digits");
            return bytes;
        }
        for (std::size_t i = 0; i < clean.size(); i += 2) {
            const int high = hexDigit(clean[i]);
            const int low = hexDigit(clean[i + 1]);
            if (high < 0 || low < 0) {
                fault(line, what + " must be pairs of hexadecimal digits");
                return {};
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return bytes;
    }

    // Image lines: a file of lines of 80 hexadecimal characters.
    void imageLines(ExternalImage& image, std::size_t line) {
        // A relative path starts at the template's folder, so the template works from whatever
        // folder the tool is run in.
        const std::string path = image.file.empty() || image.file[0] == '/' ? image.file : folder_ + image.file;
        std::ifstream in(path);
        if (!in) {
            fault(line, "cannot read the image file " + path);
            return;
        }
        std::string row;
        std::size_t number = 0;
        while (std::getline(in, row)) {
            // Blank lines are counted too, so that a message names the line an editor shows.
            ++number;
            // getline leaves the carriage return of a CRLF file in place, and it would make the
            // line one character too long.
            if (!row.empty() && row.back() == '\r') row.pop_back();
            if (row.empty()) continue;
            bool hexOnly = row.size() == quarn::kImageLineLength;
            for (char c : row) hexOnly = hexOnly && hexDigit(c) >= 0;
            if (!hexOnly) {
                fault(line, path + " line " + std::to_string(number) + ": an image line is " +
                                std::to_string(quarn::kImageLineLength) + " hexadecimal characters");
                // One report is enough for a file of the wrong kind, which would otherwise give
                // one for each line. The lines read before it stay in the image, but the fault
                // makes the whole read fail.
                return;
            }
            // The characters are kept as they are and not decoded: "1F" stays two bytes, '1' and
            // 'F'.
            image.lines.emplace_back(row.begin(), row.end());
        }
    }

private:
    std::string name_;
    std::string folder_;
    std::vector<std::string>& errors_;
};

// cardCalls looks the chosen name up as an export, so each name here must be one. A new command
// also needs its count of flags and its place in the message in readCardTemplate.
const char* const kPrintCommands[] = {"ErasePrintDischarge310", "ErasePrintDischarge300", "PrintDischarge"};

// A table header whose name starts with neither a bare key's character nor
// a quote ("[[[track]]", "[.a]"): toml++ takes that for a broken invariant
// (an assertion in Debug builds), so it is refused here, with the message
// of every other TOML fault. Lines inside multi-line strings are skipped.
bool badTableHeader(const std::string& text, std::size_t& lineNumber) {
    std::istringstream lines(text);
    std::string line;
    bool inString = false;
    for (lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        const bool insideString = inString;  // the line began inside a multi-line string
        for (const char* quotes : {"\"\"\"", "\'\'\'"})
            for (std::size_t at = line.find(quotes); at != std::string::npos; at = line.find(quotes, at + 3))
                inString = !inString;
        std::size_t at = line.find_first_not_of(" \t");
        if (insideString || at == std::string::npos || line[at] != '[') continue;
        at = line.find_first_not_of(" \t", line[at + 1] == '[' ? at + 2 : at + 1);
        if (at == std::string::npos) return true;
        const unsigned char c = static_cast<unsigned char>(line[at]);
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '"' || c == '\'')) return true;
    }
    return false;
}

bool parseToml(const std::string& text, const std::string& path, toml::table& root, std::vector<std::string>& errors) {
    std::size_t line = 0;
    if (badTableHeader(text, line)) {
        errors.push_back(path + " line " + std::to_string(line) +
                         ": not valid TOML (a table's name starts with a letter, a digit, '_', '-' or a quote)");
        return false;
    }
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        errors.push_back(path + " line " + std::to_string(e.source().begin.line) + ": not valid TOML (" +
                         std::string(e.description()) + ")");
        return false;
    }
    return true;
}

void readList(Reader& r, const toml::table& root, CardTemplate& card) {
    const toml::table* list = r.table(root, "list");
    if (!list) return;
    r.onlyKeys(*list, "[list]", {"key", "unique", "delimiter", "transliterate", "optional"});
    card.key = r.text(*list, "key", "[list]", false);
    card.keyLine = Reader::lineOf(*list);
    card.unique = r.flag(*list, "unique", "[list]", true);
    card.transliterate = r.flag(*list, "transliterate", "[list]", false);
    if (const toml::node* node = list->get("delimiter")) {
        card.delimiter = delimiterNamed(node->value_or(std::string()));
        if (!card.delimiter) r.fault(Reader::lineOf(*node), "'delimiter' in [list] is \",\", \";\" or \"tab\"");
    }
    if (const toml::node* node = list->get("optional")) {
        const toml::array* names = node->as_array();
        if (names)
            for (const toml::node& name : *names)
                if (auto s = name.value_exact<std::string>()) card.optional.push_back(*s);
        if (!names || card.optional.size() != names->size())
            r.fault(Reader::lineOf(*node), "'optional' in [list] is a list of column names");
    }
}

void readCard(Reader& r, const toml::table& root, CardTemplate& card) {
    const toml::table* c = r.table(root, "card");
    if (!c) return;
    r.onlyKeys(*c, "[card]", {"side", "clear"});
    const std::string side = r.text(*c, "side", "[card]", false, "front");
    if (side == "front")
        card.side = CardSide::Front;
    else if (side == "rear")
        card.side = CardSide::Rear;
    else if (side == "none")
        card.side = CardSide::None;
    else
        r.fault(Reader::lineOf(*c->get("side")), "'side' in [card] is front, rear or none");
    card.clear = r.flag(*c, "clear", "[card]", true);
}

void readTracks(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "track")) {
        r.onlyKeys(*t, "[[track]]", {"buffer_code", "write_code", "selection", "data"});
        Track track;
        track.bufferCode = static_cast<std::int32_t>(r.integer(*t, "buffer_code", "[[track]]", 0, 255, true));
        track.writeCode = static_cast<std::int32_t>(r.integer(*t, "write_code", "[[track]]", 0, 255, true));
        track.selection = r.field(*t, "selection", "[[track]]");
        track.data = r.field(*t, "data", "[[track]]");
        card.tracks.push_back(track);
    }
}

void readExternalChars(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "external_char")) {
        r.onlyKeys(*t, "[[external_char]]", {"size", "kind", "code", "pattern"});
        ExternalChar ch;
        const std::string size = r.text(*t, "size", "[[external_char]]", false, "single");
        if (size != "single" && size != "double")
            r.fault(Reader::lineOf(*t->get("size")),
                    "'size' in [[external_char]] is single (8 x 16) or double (16 x 16)");
        ch.twoByte = size == "double";
        ch.kind = r.field(*t, "kind", "[[external_char]]");
        ch.code = r.field(*t, "code", "[[external_char]]");
        const std::string pattern = r.text(*t, "pattern", "[[external_char]]", true);
        ch.pattern = r.hex(pattern, Reader::lineOf(*t), "'pattern' in [[external_char]]");
        card.externalChars.push_back(ch);
    }
}

void readTexts(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "text")) {
        r.onlyKeys(*t, "[[text]]", {"direction", "x", "y", "text"});
        card.texts.push_back({r.field(*t, "direction", "[[text]]", false, "0"), r.field(*t, "x", "[[text]]"),
                              r.field(*t, "y", "[[text]]"), r.field(*t, "text", "[[text]]")});
    }
}

void readStoredImages(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "stored_image")) {
        r.onlyKeys(*t, "[[stored_image]]", {"direction", "x", "y", "number"});
        card.storedImages.push_back({r.field(*t, "direction", "[[stored_image]]", false, "0"),
                                     r.field(*t, "x", "[[stored_image]]"), r.field(*t, "y", "[[stored_image]]"),
                                     r.field(*t, "number", "[[stored_image]]")});
    }
}

void readExternalImages(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "external_image")) {
        r.onlyKeys(*t, "[[external_image]]", {"file", "first"});
        ExternalImage image;
        image.file = r.text(*t, "file", "[[external_image]]", true);
        image.first = static_cast<std::int32_t>(r.integer(*t, "first", "[[external_image]]", 0, 479, false));
        if (!image.file.empty()) r.imageLines(image, Reader::lineOf(*t));
        card.externalImages.push_back(std::move(image));
    }
}

void readBar(Reader& r, const toml::table& root, CardTemplate& card) {
    const toml::table* bar = r.table(root, "bar");
    if (!bar) return;
    r.onlyKeys(*bar, "[bar]", {"first", "second"});
    card.bar.present = true;
    card.bar.first = r.field(*bar, "first", "[bar]");
    card.bar.second = r.field(*bar, "second", "[bar]", false);
}

void readPrint(Reader& r, const toml::table& root, CardTemplate& card) {
    const toml::table* print = r.table(root, "print");
    if (!print) {
        r.fault(1, "the template needs a [print] table: the command that prints and discharges the card");
        return;
    }
    r.onlyKeys(*print, "[print]", {"command", "flags", "timeout_ms"});
    card.print.command = r.text(*print, "command", "[print]", true);
    bool known = false;
    for (const char* name : kPrintCommands) known = known || card.print.command == name;
    const std::size_t flags = card.print.command == "ErasePrintDischarge310" ? 3 : 1;
    if (!known && !card.print.command.empty())
        r.fault(Reader::lineOf(*print->get("command")),
                "'command' in [print] is ErasePrintDischarge310, ErasePrintDischarge300 or PrintDischarge");
    const toml::node* list = print->get("flags");
    const toml::array* array = list ? list->as_array() : nullptr;
    if (array)
        for (const toml::node& flag : *array) {
            auto n = flag.value_exact<std::int64_t>();
            if (n && (*n == 0 || *n == 1)) card.print.flags.push_back(static_cast<std::int32_t>(*n));
        }
    if (known && (!array || card.print.flags.size() != flags || array->size() != flags))
        r.fault(list ? Reader::lineOf(*list) : Reader::lineOf(*print),
                "'flags' in [print] is a list of " + std::to_string(flags) + (flags == 1 ? " flag" : " flags") +
                    ", each 0 or 1, for " + card.print.command);
    card.print.timeoutMs = static_cast<std::int32_t>(r.integer(*print, "timeout_ms", "[print]", 1, 600000, false));
}

void readStops(Reader& r, const toml::table& root, CardTemplate& card) {
    for (const toml::table* t : r.tables(root, "stop")) {
        r.onlyKeys(*t, "[[stop]]", {"status", "meaning", "action"});
        StopStatus stop;
        const std::int64_t status = r.integer(*t, "status", "[[stop]]", -128, 255, true);
        stop.status = static_cast<std::int32_t>(status > 127 ? status - 256 : status);
        stop.meaning = r.text(*t, "meaning", "[[stop]]", true);
        stop.action = r.text(*t, "action", "[[stop]]", false, "clear the cause and run the same command again");
        card.stops.push_back(stop);
    }
}

}  // namespace

// Gives the names in order of use, repeats included; "{last}, {first}" gives last and first. It
// must read braces just as expand in card_calls.cpp does, or the check would pass patterns that
// expand differently. `error` is set only on a fault, so pass it in empty.
std::vector<std::string> fieldColumns(const std::string& pattern, std::string& error) {
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{{") == 0 || pattern.compare(i, 2, "}}") == 0) {
            ++i;
            continue;
        }
        // A doubled brace was handled above, so this one has no partner. The names found so far
        // are still returned.
        if (pattern[i] == '}') {
            error = "a '}' without its '{' (write }} for a brace)";
            return columns;
        }
        if (pattern[i] != '{') continue;
        const std::size_t end = pattern.find('}', i);
        if (end == std::string::npos) {
            error = "a '{' without its '}' (write {{ for a brace)";
            return columns;
        }
        columns.push_back(pattern.substr(i + 1, end - i - 1));
        i = end;
    }
    return columns;
}

// When two entries share a status, the first in the template wins. The pointer leads into `stops`
// and holds only while that vector is unchanged. `status` must be in signed form, as the entries
// are stored from -128 to 127.
const StopStatus* CardTemplate::stopFor(std::int32_t status) const {
    for (const StopStatus& stop : stops)
        if (stop.status == status) return &stop;
    return nullptr;
}

const StopStatus* CardTemplate::stopAfter(const quarnctl::Outcome& outcome) const {
    return outcome.statusWritten ? stopFor(outcome.status) : nullptr;
}

std::string statusText(std::int32_t status, const StopStatus& stop) {
    return "status " + describeStatus(status) + ", " + stop.meaning;
}

char delimiterNamed(const std::string& word) {
    if (word == "," || word == ";") return word[0];
    if (word == "tab" || word == "\t") return '\t';
    return 0;
}

bool CardTemplate::isOptional(const std::string& column) const {
    for (const std::string& name : optional)
        if (name == column) return true;
    return false;
}

bool readCardTemplate(const std::string& path, CardTemplate& card, std::vector<std::string>& errors) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    return readCardTemplateText(all.str(), path, card, errors);
}

bool readCardTemplateText(const std::string& text, const std::string& path, CardTemplate& card,
                          std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    toml::table root;
    if (!parseToml(text, path, root, errors)) return false;
    const std::size_t slash = path.find_last_of('/');
    Reader r(path, slash == std::string::npos ? "" : path.substr(0, slash + 1), errors);
    r.onlyKeys(root, "the template",
               {"list", "card", "track", "external_char", "text", "stored_image", "external_image", "bar", "print",
                "stop"});
    readList(r, root, card);
    readCard(r, root, card);
    readTracks(r, root, card);
    readExternalChars(r, root, card);
    readTexts(r, root, card);
    readStoredImages(r, root, card);
    readExternalImages(r, root, card);
    readBar(r, root, card);
    readPrint(r, root, card);
    readStops(r, root, card);
    return errors.size() == before;
}

}  // namespace quarnctl::issue
