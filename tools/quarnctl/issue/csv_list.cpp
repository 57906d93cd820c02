#include "csv_list.h"

#include <sstream>

#include "csv_reader.h"

namespace quarnctl::issue {

std::optional<std::size_t> CardList::column(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    return std::nullopt;
}

bool parseCardList(const std::string& bytes, const std::string& name, CardList& list, std::string& error,
                   char delimiter) {
    std::istringstream in(bytes);
    CsvReader reader(in, delimiter);
    CsvRecord record;
    std::string fault;
    CsvReader::Result result = reader.next(record, fault);
    if (result == CsvReader::Result::End) {
        error = name + ": empty; the first row must name the columns";
        return false;
    }
    list.columns = record.fields;
    list.rows.clear();
    list.rowLines.clear();
    for (std::size_t row = 0; result != CsvReader::Result::End; result = reader.next(record, fault), ++row) {
        if (result == CsvReader::Result::Fault) {
            error = name + " line " + std::to_string(record.line) + ": " + fault;
            return false;
        }
        if (row == 0) continue;
        if (record.fields.size() != list.columns.size()) {
            error = name + " line " + std::to_string(record.line) + " (row " + std::to_string(row) + "): " +
                    std::to_string(record.fields.size()) + " fields where the header names " +
                    std::to_string(list.columns.size()) + " columns";
            return false;
        }
        list.rows.push_back(record.fields);
        list.rowLines.push_back(record.line);
    }
    for (std::size_t i = 0; i < list.columns.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (list.columns[i] == list.columns[j]) {
                error = name + " line 1: the column '" + list.columns[i] + "' is named twice";
                return false;
            }
    return true;
}

}  // namespace quarnctl::issue
