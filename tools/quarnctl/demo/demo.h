// The demonstration: a whole card cycle through the library, a progress
// line per step, the line's trace beside it and a summary at the end.
#pragma once

#include <ostream>

#include "cli/command_line.h"

namespace quarnctl {

// "demo [--preview FILE.svg]": runs the card cycle.
void addDemoCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
