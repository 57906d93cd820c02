// One subcommand for each export, named in kebab case (and by the export's
// own name in any case), with its arguments as positionals.
#pragma once

#include <vector>

#include "cli/command_line.h"

namespace quarnctl {

// The given export's arguments are parsed into `arguments`.
void addExportCommands(CLI::App& tool, CommandRun& chosen, std::vector<Value>& arguments);
// The command of one export alone.
void addExportCommand(CLI::App& tool, CommandRun& chosen, std::vector<Value>& arguments, const ExportEntry& entry);

}  // namespace quarnctl
