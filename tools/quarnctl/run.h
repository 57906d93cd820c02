// Running one export from the command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/exports_table.h"
#include "cli/options.h"

namespace quarnctl {

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

// Parses the command's words into values; on a usage error returns false
// with a message naming the argument.
bool parseArguments(const ExportEntry& entry, const std::vector<std::string>& words, std::vector<Value>& values,
                    std::string& error);

// Prints decoded line trace lines, each as "trace <line>".
void printTraceLine(std::ostream& out, const std::string& line);
void printTrace(std::ostream& out, const std::vector<std::string>& lines);

// Parses, sets up the line and port, calls, prints; returns the exit status.
int runExport(const Options& options, const ExportEntry& entry, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
