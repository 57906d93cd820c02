#include "issue/card_calls.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "preview/preview.h"
#include "preview/text_metrics.h"
#include "exports/values.h"
#include "issue/letters.h"

namespace quarnctl::issue {

namespace {

// Builds one card's calls, noting each fault with its row and column.
class Planner {
public:
    Planner(const CardTemplate& card, const CardList& list, const std::vector<std::string>& values, std::size_t row,
            std::vector<RowFault>& faults)
        : card_(card), list_(list), row_(row), values_(values), faults_(faults) {}

    // A field without columns has a fixed value, so its fault is laid to "(template)" and not to a
    // column of the list.
    void fault(const std::string& columns, const std::string& what, const std::string& message) {
        faults_.push_back({row_, columns.empty() ? "(template)" : columns, what + ": " + message});
    }

    // Fills a field's pattern from the row; the columns used go to
    // `columns` ("first, last") for messages. With `printed`, each value
    // must be there (unless its column is optional) and is transliterated
    // as the template asks.
    std::string expand(const Field& field, std::string& columns, const std::string& what, bool printed) {
        std::string out;
        columns.clear();
        const std::string& p = field.pattern;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p.compare(i, 2, "{{") == 0 || p.compare(i, 2, "}}") == 0) {
                out += p[i++];
                continue;
            }
            if (p[i] != '{') {
                out += p[i];
                continue;
            }
            const std::size_t end = p.find('}', i);
            const std::string name = p.substr(i + 1, end - i - 1);
            if (auto column = list_.column(name))
                out += printed ? printedValue(name, values_[*column], what) : values_[*column];
            columns += (columns.empty() ? "" : ", ") + name;
            i = end;
        }
        return out;
    }

    // A field that must read as a whole number from low to high.
    std::int32_t number(const Field& field, const std::string& what, std::int32_t low, std::int32_t high) {
        std::string columns;
        const std::string text = expand(field, columns, what, false);
        ParseError error;
        const std::optional<std::int32_t> n = parseInt(text, error);
        if (!n || *n < low || *n > high) {
            fault(columns, what,
                  "'" + text + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
            return low;
        }
        return *n;
    }

    // A field that must hold at most `limit` bytes of printable ASCII.
    std::string line(const Field& field, const std::string& what, std::size_t limit) {
        std::string columns;
        std::string text = expand(field, columns, what, true);
        if (text.size() > limit)
            fault(columns, what, std::to_string(text.size()) + " bytes; the line takes " + std::to_string(limit));
        const std::string letter = firstUnprintable(text);
        if (!letter.empty() && !unprintableTold_)
            fault(columns, what,
                  "'" + shown(letter) +
                      "' is not a character the printer has (it takes the printable "
                      "ASCII characters, space to ~)");
        unprintableTold_ = false;
        return text;
    }

    // A text must end on the card, measured as the preview draws it.
    void fits(const TextItem& item, std::int32_t x, std::int32_t length, const std::string& text,
              const std::string& what) {
        const int width = quarn::sim::textWidthDots(text.size());
        if (x + width <= length) return;
        std::string columns;
        expand(item.text, columns, what, false);
        fault(columns, what,
              "runs " + std::to_string(x + width - length) + " dots off the card (" + std::to_string(text.size()) +
                  " characters of " + std::to_string(quarn::sim::kCharWidth) + " dots from x " + std::to_string(x) +
                  " reach " + std::to_string(x + width) + "; the card is " + std::to_string(length) +
                  " dots long in the text's direction)");
    }

    // direction, x and y, with the bounds the direction gives; the card's
    // length along x is returned.
    std::int32_t placement(const Field& d, const Field& x, const Field& y, const std::string& what,
                           std::vector<Value>& args) {
        const std::int32_t direction = number(d, what + " direction", 0, 3);
        const bool upright = direction % 2 == 0;
        const std::int32_t width = upright ? quarn::sim::kSurfaceWidth : quarn::sim::kSurfaceHeight;
        const std::int32_t height = upright ? quarn::sim::kSurfaceHeight : quarn::sim::kSurfaceWidth;
        args.push_back(numberValue(direction));
        args.push_back(numberValue(number(x, what + " x", 0, width - 1)));
        args.push_back(numberValue(number(y, what + " y", 0, height - 1)));
        return width;
    }

    // Each of these helpers fills one member of Value and leaves the others at their defaults, so
    // the choice of helper must match the kind of argument the export takes.
    static Value numberValue(std::int32_t n) {
        Value v;
        v.number = n;
        return v;
    }
    static Value bytesValue(const std::string& s) {
        Value v;
        v.bytes.assign(s.begin(), s.end());
        return v;
    }
    static Value bytesValue(const std::vector<std::uint8_t>& b) {
        Value v;
        v.bytes = b;
        return v;
    }
    static Value textValue(const std::string& s) {
        Value v;
        v.text = s;
        return v;
    }

private:
    // A column's value as it will be printed; an empty one that is not
    // optional, or a letter the printer lacks, is a fault of that column.
    std::string printedValue(const std::string& column, const std::string& value, const std::string& what) {
        if (value.empty() && !card_.isOptional(column))
            fault(column, what, "the column '" + column + "' is empty (name it in [list] optional if it may be)");
        const std::string text = card_.transliterate ? transliterated(value) : value;
        const std::string letter = firstUnprintable(text);
        if (!letter.empty()) {
            fault(column, what,
                  "'" + shown(letter) + "' in column '" + column + "' is not a character the printer has" +
                      (card_.transliterate ? "" : " (or set [list] transliterate = true)"));
            unprintableTold_ = true;
        }
        return text;
    }

    // A character for a message: a control character or a stray byte by its value.
    static std::string shown(const std::string& letter) {
        const auto c = static_cast<unsigned char>(letter[0]);
        if (letter.size() > 1 || c >= 0xC2) return letter;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        return hex;
    }

    const CardTemplate& card_;
    const CardList& list_;
    std::size_t row_;
    const std::vector<std::string>& values_;
    std::vector<RowFault>& faults_;
    bool unprintableTold_ = false;  // a column's letter was named: the whole text's is not named again
};

// An export by its exact name, from a table made once: findExport's
// forgiving match (any case, any punctuation) costs more than the rest of a
// card's check, which a long list makes once a row.
const ExportEntry* exportNamed(const char* name) {
    static const std::map<std::string_view, const ExportEntry*> byName = [] {
        std::map<std::string_view, const ExportEntry*> table;
        for (const ExportEntry& entry : exportTable()) table[entry.name] = &entry;
        return table;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? findExport(name) : found->second;
}

void add(CardCalls& calls, const char* exportName, std::string step, std::vector<Value> args,
         std::int32_t timeoutMs = 0) {
    if (!calls.kept) return;
    calls.calls.push_back({exportNamed(exportName), std::move(args), std::move(step), timeoutMs});
}

// A lone item goes without a number: one text is "text", while the second of three is "text 2".
std::string numbered(const char* what, std::size_t index, std::size_t count) {
    return count == 1 ? what : what + std::string(" ") + std::to_string(index + 1);
}

}  // namespace

std::vector<std::string> missingColumns(const CardTemplate& card, const CardList& list,
                                        const std::string& templateName) {
    std::vector<std::string> missing;
    // A column used in several fields is reported once for each use, with the line of each.
    // `error` isn't read here, as brace faults are reported when the template is read.
    auto check = [&](const Field& field) {
        std::string error;
        for (const std::string& name : fieldColumns(field.pattern, error))
            if (!list.column(name))
                missing.push_back(templateName + " line " + std::to_string(field.line) + ": the column '" + name +
                                  "' is not in the list");
    };
    for (const Track& t : card.tracks) check(t.selection), check(t.data);
    for (const ExternalChar& c : card.externalChars) check(c.kind), check(c.code);
    for (const TextItem& t : card.texts) check(t.direction), check(t.x), check(t.y), check(t.text);
    for (const StoredImage& s : card.storedImages) check(s.direction), check(s.x), check(s.y), check(s.number);
    if (card.bar.present) check(card.bar.first), check(card.bar.second);
    // The key is a bare column name and not a pattern, so it is looked up directly.
    if (!card.key.empty() && !list.column(card.key))
        missing.push_back(templateName + " line " + std::to_string(card.keyLine) + ": the key column '" + card.key +
                          "' is not in the list");
    return missing;
}

namespace {

// The codes before the layout: tracks and external characters.
void addCodes(const CardTemplate& card, Planner& p, CardCalls& calls) {
    for (std::size_t i = 0; i < card.tracks.size(); ++i) {
        const Track& t = card.tracks[i];
        const std::string what = numbered("track", i, card.tracks.size());
        const std::string data = p.line(t.data, what + " data", kTrackBytes);
        const std::int32_t selection = p.number(t.selection, what + " selection", 1, 7);
        add(calls, "SettingTrackBuf", what + " data", {Planner::numberValue(t.bufferCode), Planner::bytesValue(data)});
        add(calls, "WriteTrack", what + " write", {Planner::numberValue(t.writeCode), Planner::numberValue(selection)});
    }
    for (std::size_t i = 0; i < card.externalChars.size(); ++i) {
        const ExternalChar& c = card.externalChars[i];
        const std::string what = numbered("external character", i, card.externalChars.size());
        std::vector<Value> args{Planner::numberValue(p.number(c.kind, what + " kind", 0, 1)),
                                Planner::numberValue(p.number(c.code, what + " code", 0, 15)),
                                Planner::bytesValue(c.pattern)};
        add(calls, c.twoByte ? "SettingTwoByteExtnChar" : "SettingSingleByteExtnChar", what, std::move(args));
    }
}

// The items with a place on the card: texts and stored images.
void addPlacedItems(const CardTemplate& card, Planner& p, CardCalls& calls) {
    for (std::size_t i = 0; i < card.texts.size(); ++i) {
        const TextItem& t = card.texts[i];
        const std::string what = numbered("text", i, card.texts.size());
        std::vector<Value> args;
        const std::int32_t length = p.placement(t.direction, t.x, t.y, what, args);
        const std::string text = p.line(t.text, what, kTextLineBytes);
        if (text.size() <= kTextLineBytes) p.fits(t, args[1].number, length, text, what);  // else told as too long
        args.push_back(Planner::textValue(text));
        add(calls, "SettingPrintChar", what, std::move(args));
    }
    for (std::size_t i = 0; i < card.storedImages.size(); ++i) {
        const StoredImage& s = card.storedImages[i];
        const std::string what = numbered("stored image", i, card.storedImages.size());
        std::vector<Value> args;
        p.placement(s.direction, s.x, s.y, what, args);
        args.push_back(Planner::numberValue(p.number(s.number, what + " number", 0, 1999)));
        add(calls, "SettingInterImage", what, std::move(args));
    }
}

// The image lines (the same for every row: nothing to check, so nothing
// to do when the calls are not kept) and the bar data.
void addImagesAndBar(const CardTemplate& card, Planner& p, CardCalls& calls) {
    for (std::size_t i = 0; calls.kept && i < card.externalImages.size(); ++i) {
        const ExternalImage& image = card.externalImages[i];
        const std::string what = numbered("external image", i, card.externalImages.size());
        for (std::size_t line = 0; line < image.lines.size(); ++line)
            add(calls, "SettingExternalImage", what + " line " + std::to_string(line + 1),
                {Planner::numberValue(image.first), Planner::numberValue(static_cast<std::int32_t>(line)),
                 Planner::bytesValue(image.lines[line])});
    }
    if (!card.bar.present) return;
    const std::string first = p.line(card.bar.first, "bar data", kBarDataBytes);
    const std::string second = p.line(card.bar.second, "bar data", kBarDataBytes);
    if (first.size() + second.size() > kBarDataBytes)
        p.fault("", "bar data",
                std::to_string(first.size() + second.size()) + " bytes in both parts; they take " +
                    std::to_string(kBarDataBytes));
    add(calls, "SettingBarData", "bar data", {Planner::bytesValue(first), Planner::bytesValue(second)});
}

std::size_t callCount(const CardTemplate& card) {
    std::size_t count = 5 + 2 * card.tracks.size() + card.externalChars.size() + card.texts.size() +
                        card.storedImages.size();
    for (const ExternalImage& image : card.externalImages) count += image.lines.size();
    return count;
}

}  // namespace

CardCalls cardCalls(const CardTemplate& card, const CardList& list, const std::vector<std::string>& values,
                    std::size_t row, std::vector<RowFault>& faults, bool keep) {
    CardCalls calls;
    calls.kept = keep;
    if (keep) calls.calls.reserve(callCount(card));
    Planner p(card, list, values, row, faults);
    if (card.side == CardSide::Front) add(calls, "CardFrontSide", "card in", {});
    if (card.side == CardSide::Rear) add(calls, "CardRearSide", "card in", {});
    if (card.clear) add(calls, "ClrBuf", "clear the buffers", {});
    addCodes(card, p, calls);
    addPlacedItems(card, p, calls);
    addImagesAndBar(card, p, calls);
    std::vector<Value> flags;
    for (std::int32_t flag : card.print.flags) flags.push_back(Planner::numberValue(flag));
    calls.printCall = calls.calls.size();
    add(calls, card.print.command.c_str(), "print", std::move(flags), card.print.timeoutMs);
    return calls;
}

namespace {

std::string nameWithKey(std::size_t row, const std::string& key) {
    return "card " + std::to_string(row) + " (" + key + ")";
}

}  // namespace

std::string cardName(const CardTemplate& card, const CardList& list, std::size_t row) {
    if (auto key = card.key.empty() ? std::nullopt : list.column(card.key))
        return nameWithKey(row, list.value(row, *key));
    return "card " + std::to_string(row);
}

std::string cardName(const CardList& list, std::size_t row, const std::vector<std::string>& fields) {
    return list.keyColumn ? nameWithKey(row, fields[*list.keyColumn]) : "card " + std::to_string(row);
}

}  // namespace quarnctl::issue
