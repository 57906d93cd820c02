#include "commands/delimiter_option.h"

#include "issue/card_template.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

void addDelimiterOption(CLI::App& command, std::string& word) {
    command.add_option("--delimiter", word, "between the list's fields: ',' (the default), ';' or tab")
        ->type_name("CHAR");
}

bool delimiterOf(const std::string& word, char& delimiter, std::ostream& err) {
    delimiter = word.empty() ? '\0' : issue::delimiterNamed(word);
    if (word.empty() || delimiter) return true;
    err << "quarnctl: --delimiter takes ',', ';' or tab\n";
    return false;
}

}  // namespace quarnctl
