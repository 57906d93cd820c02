// The demonstration: a whole card cycle through the library, a progress
// line per step, the line's trace beside it and a summary at the end.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace quarnctl {

void printDemoHelp(std::ostream& out);

// Runs the card cycle; `options.words` may hold "--preview FILE.svg".
int runDemo(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
