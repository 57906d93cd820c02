/*
 * Opens a CSV list and reads its rows again by position, so that only hashes and offsets stay in
 * memory. `open` takes the header row and `next` hands out the rows after it, while `rows`,
 * `byKey` and `keyColumn` are filled by the caller. readRow and rowWithKey depend on those being
 * complete, and they share one reader with `next`, so each reading moves its position.
 */
#include "issue/csv_list.h"

#include <algorithm>
#include <cstdio>

namespace quarnctl::issue {

std::uint64_t hashBytes(const std::string& bytes, std::uint64_t hash) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::uint64_t rowDigest(const std::vector<std::string>& fields) {
    std::uint64_t hash = hashBytes("");
    // The length before each field keeps the borders in the hash: {"ab", "c"} hashes "2:ab1:c",
    // while {"a", "bc"} hashes "1:a2:bc".
    for (const std::string& field : fields) hash = hashBytes(std::to_string(field.size()) + ":" + field, hash);
    return hash;
}

std::string digestHex(std::uint64_t digest) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

std::optional<std::size_t> CardList::column(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> CardList::rowWithKey(const std::string& key) const {
    if (!keyColumn) return std::nullopt;
    const std::uint64_t hash = hashBytes(key);
    // The binary search needs `byKey` sorted by keyHash; in another order, keys that are in the
    // list would be missed.
    auto at = std::lower_bound(byKey.begin(), byKey.end(), hash,
                               [&](std::uint32_t row, std::uint64_t h) { return rows[row].keyHash < h; });
    // Different keys can share a hash, so each candidate's key is read from the file and compared.
    // `byKey` holds 0-based indexes, hence the + 1.
    for (; at != byKey.end() && rows[*at].keyHash == hash; ++at)
        if (value(*at + 1, *keyColumn) == key) return *at + 1;
    return std::nullopt;
}

bool CardList::open(const std::string& listPath, char delimiter, std::string& error) {
    path = listPath;
    columns.clear();
    rows.clear();
    file_ = std::make_unique<std::ifstream>(listPath, std::ios::binary);
    if (!*file_) {
        error = "cannot read the list " + listPath;
        return false;
    }
    reader_ = std::make_unique<CsvReader>(*file_, delimiter);
    CsvRecord header;
    std::string fault;
    const CsvReader::Result result = reader_->next(header, fault);
    if (result == CsvReader::Result::End) {
        error = listPath + ": empty; the first row must name the columns";
        return false;
    }
    if (result == CsvReader::Result::Fault) {
        error = listPath + " line " + std::to_string(header.line) + ": " + fault;
        return false;
    }
    columns = std::move(header.fields);
    // column() returns the first match, so a second column of the same name could never be reached
    // by name.
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (columns[i] == columns[j]) {
                error = listPath + " line " + std::to_string(header.line) + ": the column '" + columns[i] +
                        "' is named twice";
                return false;
            }
    return true;
}

CsvReader::Result CardList::next(CsvRecord& record, std::string& fault) { return reader_->next(record, fault); }

bool CardList::readRow(std::size_t row, std::vector<std::string>& fields, std::string& error) const {
    // `row` must be from 1 to rows.size(); it is not checked here.
    const ListRow& at = rows[row - 1];
    CsvRecord record;
    std::string fault;
    // The digest catches an edit that leaves the row at the same offset with the same number of
    // fields, such as one changed letter.
    if (reader_->readAt(at.offset, at.line, record, fault) != CsvReader::Result::Record ||
        record.fields.size() != columns.size() || rowDigest(record.fields) != at.digest) {
        error = path + " line " + std::to_string(at.line) + " (row " + std::to_string(row) +
                ") changed while the cards were issued: run the same command again to check it anew";
        return false;
    }
    fields = std::move(record.fields);
    return true;
}

std::string CardList::value(std::size_t row, std::size_t column) const {
    std::vector<std::string> fields;
    std::string error;
    return readRow(row, fields, error) ? fields[column] : std::string();
}

}  // namespace quarnctl::issue
