// The card list: a CSV file (RFC 4180) whose first row names the columns,
// UTF-8 with or without a byte order mark. It is read through once to check
// it and to note where each row starts; a card's fields are read again from
// the file when the card is made. A run so holds a few bytes a row, never
// the list's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "issue/csv_reader.h"

namespace quarnctl::issue {

// What a run keeps of a row.
struct ListRow {
    std::uint64_t offset = 0;   // where the row starts in the file
    std::uint64_t keyHash = 0;  // of its key column's value (0 without a key column)
    std::uint64_t digest = 0;   // of all its fields: an edited row has another
    std::uint32_t line = 0;     // the line it starts on
};

// A 64-bit FNV-1a hash: the rows' keys and digests.
std::uint64_t hashBytes(const std::string& bytes, std::uint64_t hash = 0xcbf29ce484222325ull);
std::uint64_t rowDigest(const std::vector<std::string>& fields);
std::string digestHex(std::uint64_t digest);  // 16 hexadecimal digits

class CardList {
public:
    std::string path;                      // for messages
    std::vector<std::string> columns;      // the header row
    std::vector<ListRow> rows;             // the cards in order, as the first reading found them
    std::optional<std::size_t> keyColumn;  // the column that names the cards, if any
    std::vector<std::uint32_t> byKey;      // row indexes (0-based) in the order of their keys' hashes

    std::optional<std::size_t> column(const std::string& name) const;
    // The row (1 for the first card) whose key is `key`, if any; the first of several.
    std::optional<std::size_t> rowWithKey(const std::string& key) const;

    // Opens the file and reads its header row; `error` names the place.
    bool open(const std::string& listPath, char delimiter, std::string& error);
    // The next row of the first reading, with its line and offset.
    CsvReader::Result next(CsvRecord& record, std::string& fault);
    // The fields of row `row` (1 for the first card), read again.
    bool readRow(std::size_t row, std::vector<std::string>& fields, std::string& error) const;
    // Row `row`'s value in `column`, read again ("" when it cannot be read).
    std::string value(std::size_t row, std::size_t column) const;

private:
    std::unique_ptr<std::ifstream> file_;
    std::unique_ptr<CsvReader> reader_;
};

}  // namespace quarnctl::issue
