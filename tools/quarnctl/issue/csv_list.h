// The card list: a CSV file (RFC 4180) whose first row names the columns,
// UTF-8 with or without a byte order mark, read through CsvReader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quarnctl::issue {

struct CardList {
    std::vector<std::string> columns;            // the header row
    std::vector<std::vector<std::string>> rows;  // the cards, in order; each as wide as the header
    std::vector<std::size_t> rowLines;           // the file line each row starts on

    std::optional<std::size_t> column(const std::string& name) const;
};

// Reads the list from its bytes; on failure `error` names the place
// ("list.csv line 7: ..."), `name` being the list's. Every row must have as
// many fields as the header.
bool parseCardList(const std::string& bytes, const std::string& name, CardList& list, std::string& error,
                   char delimiter = ',');

}  // namespace quarnctl::issue
