/*
 * Turns the bytes of a CSV list into a CardList, or into one message that names the faulty line.
 * parseCardList feeds libcsv line by line, and the callbacks onField and onRecordEnd build up
 * records in a Reading passed as the context pointer. Once parsing is over, the first record
 * becomes the header and the others are checked against its width and moved into the list. On
 * failure the list may be left half filled, so a caller must not use it.
 */
#include "csv_list.h"

#include <csv.h>


namespace quarnctl::issue {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// What the parser's callbacks build: the record under way and where it began.
struct Reading {
    std::vector<std::vector<std::string>> records;
    std::vector<std::size_t> recordLines;
    std::vector<std::string> fields;
    std::size_t line = 1;         // the line the parser is on
    std::size_t recordLine = 0;   // the line the record under way began on (0: none yet)
};

void onField(void* data, std::size_t length, void* context) {
    auto& r = *static_cast<Reading*>(context);
    if (r.recordLine == 0) r.recordLine = r.line;
    r.fields.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

void onRecordEnd(int, void* context) {
    auto& r = *static_cast<Reading*>(context);
    r.records.push_back(std::move(r.fields));
    r.recordLines.push_back(r.recordLine);
    r.fields.clear();
    r.recordLine = 0;
}

// RFC 4180 keeps spaces as part of a field; libcsv would trim them.
int noSpaces(unsigned char) { return 0; }

}  // namespace

std::optional<std::size_t> CardList::column(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    return std::nullopt;
}

bool parseCardList(const std::string& bytes, const std::string& name, CardList& list, std::string& error) {
    std::string text = bytes;
    // compare stops at the end of a shorter text, so input under three bytes is simply unequal. A
    // mark left in place would become part of the first column's name.
    if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
        error = "the CSV parser could not start";
        return false;
    }
    csv_set_space_func(&parser, noSpaces);
    Reading reading;
    // Fed a line at a time, so a fault is placed on its line.
    bool failed = false;
    std::size_t at = 0;
    while (at < text.size() && !failed) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (csv_parse(&parser, text.data() + at, end - at, onField, onRecordEnd, &reading) != end - at) failed = true;
        // Counted after the parse, so callbacks fired by this line's own newline still see its
        // number.
        if (text[end - 1] == '\n') ++reading.line;
        at = end;
    }
    // A last row without a newline is only delivered here, and a quote still open at the end of
    // the input becomes an error.
    if (!failed && csv_fini(&parser, onField, onRecordEnd, &reading) != 0) failed = true;
    if (failed) {
        const std::size_t line = reading.recordLine ? reading.recordLine : reading.line;
        error = name + " line " + std::to_string(line) + ": not valid CSV (" + csv_strerror(csv_error(&parser)) +
                "; a quote that opens a field must close it, and a quote inside a quoted field is written twice)";
        csv_free(&parser);
        return false;
    }
    csv_free(&parser);

    if (reading.records.empty()) {
        error = name + ": empty; the first row must name the columns";
        return false;
    }
    list.columns = std::move(reading.records[0]);
    // column returns the first match, so a second column of the same name could never be reached.
    for (std::size_t i = 0; i < list.columns.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (list.columns[i] == list.columns[j]) {
                error = name + " line 1: the column '" + list.columns[i] + "' is named twice";
                return false;
            }
    list.rows.clear();
    list.rowLines.clear();
    for (std::size_t i = 1; i < reading.records.size(); ++i) {
        if (reading.records[i].size() != list.columns.size()) {
            error = name + " line " + std::to_string(reading.recordLines[i]) + " (row " + std::to_string(i) + "): " +
                    std::to_string(reading.records[i].size()) + " fields where the header names " +
                    std::to_string(list.columns.size()) + " columns";
            return false;
        }
        list.rows.push_back(std::move(reading.records[i]));
        list.rowLines.push_back(reading.recordLines[i]);
    }
    return true;
}

}  // namespace quarnctl::issue
