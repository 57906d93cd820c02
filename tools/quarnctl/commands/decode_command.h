// quarnctl decode TRACE: a line trace that the library wrote (QUARN_TRACE),
// decoded as --trace shows the line.
#pragma once

#include "cli/command_line.h"

namespace quarnctl {

void addDecodeCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
