/*
 * Checks a card list in stages and fills `list` on the way. checkList opens the list and looks at
 * its header; a wrong separator or a missing column ends the check there, before the rows are
 * read. Otherwise readRows goes through the records once and keeps an entry for each one with the
 * right number of fields, and indexKeys sorts these entries by key hash and looks for repeated
 * keys. Faults are gathered in `errors`, so one bad row does not hide the next.
 */
#include "issue/list_check.h"

#include <algorithm>
#include <numeric>

#include "issue/card_calls.h"

namespace quarnctl::issue {

namespace {

std::string place(const CardList& list, std::size_t line, std::size_t row) {
    return list.path + " line " + std::to_string(line) + " (row " + std::to_string(row) + ")";
}

// A header of one field that holds another separator: the list is split
// by a character the reader was not told.
std::string separatorAdvice(const CardList& list, char used) {
    // A header name;key read with a comma gives the one column 'name;key', and the semicolon in it
    // leads to the advice; a one-column header without any separator passes.
    if (list.columns.size() != 1) return "";
    for (char c : {';', '\t', ','}) {
        if (c == used || list.columns[0].find(c) == std::string::npos) continue;
        const std::string word = c == '\t' ? "tab" : std::string(1, c);
        return list.path + " line 1: the list seems to use " + (c == '\t' ? "tabs" : "'" + word + "'") +
               " between fields: give --delimiter " + (c == '\t' ? word : "'" + word + "'") +
               " (or delimiter in the template's [list])";
    }
    return "";
}

// Every row read once: its faults told, and its place, key and digest kept.
void readRows(const CardTemplate& card, CardList& list, std::vector<std::string>& errors) {
    CsvRecord record;
    std::string fault;
    std::vector<RowFault> faults;
    std::size_t row = 0;
    for (CsvReader::Result result; (result = list.next(record, fault)) != CsvReader::Result::End;) {
        // Counted before the checks, so a record that is left out still uses up its number.
        ++row;
        if (result == CsvReader::Result::Fault) {
            errors.push_back(list.path + " line " + std::to_string(record.line) + ": " + fault);
            continue;
        }
        // The code below picks fields by column index, so a row of another width goes no further.
        if (record.fields.size() != list.columns.size()) {
            errors.push_back(place(list, record.line, row) + ": " + std::to_string(record.fields.size()) +
                             " fields where the header names " + std::to_string(list.columns.size()) + " columns");
            continue;
        }
        const std::uint64_t key = list.keyColumn ? hashBytes(record.fields[*list.keyColumn]) : 0;
        list.rows.push_back({record.offset, key, rowDigest(record.fields), static_cast<std::uint32_t>(record.line)});
        faults.clear();
        cardCalls(card, list, record.fields, row, faults, false);
        for (const RowFault& f : faults)
            errors.push_back(list.path + " row " + std::to_string(f.row) + " (line " + std::to_string(record.line) +
                             "), column " + f.column + ": " + f.message);
    }
}

// The rows in the order of their keys' hashes; with `unique`, two rows of
// one key are a fault naming both.
void indexKeys(CardList& list, bool unique, std::vector<std::string>& errors) {
    if (!list.keyColumn) return;
    list.byKey.resize(list.rows.size());
    std::iota(list.byKey.begin(), list.byKey.end(), 0u);
    // Stable, so rows of one hash stay in list order and a repeated key is reported at its later
    // row. Hashes 5, 9, 5 give the order 0, 2, 1.
    std::stable_sort(list.byKey.begin(), list.byKey.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return list.rows[a].keyHash < list.rows[b].keyHash; });
    if (!unique) return;
    for (std::size_t begin = 0, end; begin < list.byKey.size(); begin = end) {
        for (end = begin + 1;
             end < list.byKey.size() && list.rows[list.byKey[end]].keyHash == list.rows[list.byKey[begin]].keyHash;)
            ++end;
        // Rows of one hash, usually one: their keys compared as read again.
        for (std::size_t j = begin + 1; j < end; ++j) {
            const std::size_t second = list.byKey[j] + 1;
            const std::string key = list.value(second, *list.keyColumn);
            for (std::size_t k = begin; k < j; ++k) {
                const std::size_t first = list.byKey[k] + 1;
                // Equal hashes do not prove equal keys, so the texts decide.
                if (list.value(first, *list.keyColumn) != key) continue;
                errors.push_back(place(list, list.rows[second - 1].line, second) + ": the key '" + key +
                                 "' is also on line " + std::to_string(list.rows[first - 1].line) + " (row " +
                                 std::to_string(first) +
                                 "); each card needs a key of its own (set [list] unique = "
                                 "false if rows may share one)");
                // One message for each repeat, against the first row with that key: three rows of
                // one key give two messages, both naming the first.
                break;
            }
        }
    }
}

}  // namespace

bool checkList(const std::string& path, char delimiter, const CardTemplate& card, const std::string& templatePath,
               CardList& list, std::vector<std::string>& errors) {
    // `errors` may come with entries already in it, so success means that none were added.
    const std::size_t before = errors.size();
    const char used = delimiter ? delimiter : card.delimiter ? card.delimiter : ',';
    std::string error;
    if (!list.open(path, used, error)) {
        errors.push_back(error);
        return false;
    }
    const std::string advice = separatorAdvice(list, used);
    if (!advice.empty()) {
        errors.push_back(advice);
        return false;
    }
    for (const std::string& missing : missingColumns(card, list, templatePath)) errors.push_back(missing);
    if (errors.size() != before) return false;
    list.keyColumn = card.key.empty() ? std::nullopt : list.column(card.key);
    readRows(card, list, errors);
    // A list whose rows all had faults is not called empty; its faults are told already.
    if (list.rows.empty() && errors.size() == before) errors.push_back(path + ": no cards under the header row");
    // Runs even after row faults, so repeated keys among the rows kept are told in the same check.
    indexKeys(list, card.unique, errors);
    return errors.size() == before;
}

}  // namespace quarnctl::issue
