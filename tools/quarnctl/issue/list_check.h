// The check of a whole list against its template before the first card:
// every row read once, every fault of every row told, and what a run keeps
// of each row noted (its place, its key's hash and its digest).
#pragma once

#include <string>
#include <vector>

#include "issue/card_template.h"
#include "issue/csv_list.h"

namespace quarnctl::issue {

// Opens the list with `delimiter` (0: the template's, else a comma) and
// checks it; false with every fault in `errors`, each with its place.
bool checkList(const std::string& path, char delimiter, const CardTemplate& card, const std::string& templatePath,
               CardList& list, std::vector<std::string>& errors);

}  // namespace quarnctl::issue
