// --delimiter, given alike to the commands that read a card list (issue,
// queue import): its definition and the reading of its word.
#pragma once

#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace quarnctl {

// Adds --delimiter to `command`, its word to `word`.
void addDelimiterOption(CLI::App& command, std::string& word);

// The delimiter `word` names, 0 (the template's choice) when it is empty;
// false, with the usage error told on `err`, for any other word.
bool delimiterOf(const std::string& word, char& delimiter, std::ostream& err);

}  // namespace quarnctl
