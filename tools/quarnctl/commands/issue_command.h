// quarnctl issue: a run of cards from a CSV list and a TOML card template,
// with a journal that lets a stopped run resume without a duplicate or a
// gap. The engine is in issue/; this is its command line.
#pragma once

#include "cli/command_line.h"

namespace quarnctl {

// "issue LIST.csv --card TEMPLATE.toml [...]".
void addIssueCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
