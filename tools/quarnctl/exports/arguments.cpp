/*
 * Turns command-line words into the values that an export's call reads by position. parseArguments
 * checks the number of words, then gives each word and its table entry to parseArgument, which
 * picks the parser by kind and fills the matching member of Value. The first bad word ends the
 * work with a message that starts with the argument's name.
 */
#include "exports/arguments.h"

#include "exports/values.h"
#include "layout/image_line.h"

namespace quarnctl {

// Only the member that belongs to arg.kind is written, so the export's call must read that same
// member. Use value only when the result is true: a line of the wrong length has already been
// stored when it is refused.
bool parseArgument(const ArgEntry& arg, const std::string& word, Value& value, std::string& error) {
    ParseError parseError;
    bool ok = false;
    switch (arg.kind) {
        case ArgKind::Int:
            if (auto number = parseInt(word, parseError)) {
                value.number = *number;
                ok = true;
            }
            break;
        case ArgKind::Unsigned:
            if (auto number = parseUnsigned(word, parseError)) {
                value.unsignedNumber = *number;
                ok = true;
            }
            break;
        case ArgKind::Bytes:
        case ArgKind::Line:
            if (auto bytes = parseBytes(word, parseError)) {
                value.bytes = std::move(*bytes);
                ok = true;
            }
            // The call for a line passes no length to the library, so the exact size has to be
            // settled here; a shorter buffer could be read past its end.
            if (ok && arg.kind == ArgKind::Line && value.bytes.size() != quarn::kImageLineLength) {
                parseError.message = "'" + word + "' gives " + std::to_string(value.bytes.size()) +
                                     " bytes; a line is exactly " + std::to_string(quarn::kImageLineLength);
                ok = false;
            }
            break;
        case ArgKind::Text:
            if (auto text = parseText(word, parseError)) {
                value.text = std::move(*text);
                ok = true;
            }
            break;
    }
    if (!ok) error = std::string(arg.name) + ": " + parseError.message;
    return ok;
}

bool parseArguments(const ExportEntry& entry, const std::vector<std::string>& words, std::vector<Value>& values,
                    std::string& error) {
    // The table's calls index their values without a bounds check, so the count must match
    // exactly.
    if (words.size() != entry.args.size()) {
        error = kebabName(entry.name) + " takes " + std::to_string(entry.args.size()) +
                (entry.args.size() == 1 ? " argument" : " arguments") + ", not " + std::to_string(words.size());
        return false;
    }
    values.assign(words.size(), Value{});
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!parseArgument(entry.args[i], words[i], values[i], error)) return false;
    return true;
}

}  // namespace quarnctl
