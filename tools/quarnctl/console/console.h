// quarnctl console: the exports, the line and the card in a browser page
// served on 127.0.0.1.
#pragma once

#include <ostream>

#include "cli/command_line.h"

namespace quarnctl {

// "console [--listen PORT]": serves until the page's Stop button or Ctrl-C.
void addConsoleCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
