#include "core/run.h"

#include "exports/report.h"
#include "core/session.h"
#include "exports/values.h"
#include "layout/image_line.h"

namespace quarnctl {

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

void appendTraceLine(std::string& text, const std::string& line) { text.append("trace ").append(line).append("\n"); }

void printTraceLine(std::ostream& out, const std::string& line) {
    std::string text;
    appendTraceLine(text, line);
    out << text;
}

void printTrace(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) printTraceLine(out, line);
}

bool parseArguments(const ExportEntry& entry, const std::vector<std::string>& words, std::vector<Value>& values,
                    std::string& error) {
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

int runExport(const Options& options, const ExportEntry& entry, const std::vector<Value>& values, std::ostream& out,
              std::ostream& err) {
    std::string error;
    Session session(options);
    if (entry.port != PortUse::None) {
        if (!session.prepare(err, error) || (entry.port == PortUse::Opened && !session.open(error))) {
            err << "quarnctl: " << error << "\n";
            return kExitFailure;
        }
    }

    Outcome outcome = entry.call(values, options.timeoutMs);
    if (entry.port == PortUse::ByCall && outcome.result == 0) session.adoptOpenPort(values[0].number);

    printTrace(out, session.takeTrace(lastByteOf(entry, outcome)));
    printOutcome(out, entry, outcome);
    return succeeded(entry, outcome) ? kExitSuccess : kExitFailure;
}

}  // namespace quarnctl
