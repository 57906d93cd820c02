// Running one export from the command line.
#pragma once

#include <ostream>
#include <vector>

#include "core/options.h"
#include "exports/exports_table.h"

namespace quarnctl {

// Sets up the line and port, calls with the parsed arguments, prints;
// returns the exit status.
int runExport(const Options& options, const ExportEntry& entry, const std::vector<Value>& values, std::ostream& out,
              std::ostream& err);

}  // namespace quarnctl
