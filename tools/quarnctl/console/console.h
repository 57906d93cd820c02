// quarnctl console: the exports, the line and the card in a browser page
// served on 127.0.0.1.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace quarnctl {

void printConsoleHelp(std::ostream& out);

// Serves until the page's Stop button or Ctrl-C; returns the exit status.
int runConsole(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
