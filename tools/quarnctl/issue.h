// quarnctl issue: a run of cards from a CSV list and a TOML card template,
// with a journal that lets a stopped run resume without a duplicate or a
// gap. The engine is in issue/; this is its command line.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace quarnctl {

void printIssueHelp(std::ostream& out);
int runIssue(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
