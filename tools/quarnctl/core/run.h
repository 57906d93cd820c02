// Running one export from the command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "exports/exports_table.h"
#include "core/options.h"
#include "command_line/usage_error.h"

namespace quarnctl {

enum ExitStatus { kExitSuccess = 0, kExitFailure = 1, kExitUsage = quarn::tools::kExitUsageError };

// Parses one word of an export's argument; on a usage error returns false
// with a message naming the argument.
bool parseArgument(const ArgEntry& arg, const std::string& word, Value& value, std::string& error);
// Parses the command's words into values, as many as the export takes.
bool parseArguments(const ExportEntry& entry, const std::vector<std::string>& words, std::vector<Value>& values,
                    std::string& error);

// Prints decoded line trace lines, each as "trace <line>".
void printTraceLine(std::ostream& out, const std::string& line);
// The same line put at the end of `text`, for output written in blocks.
void appendTraceLine(std::string& text, const std::string& line);
void printTrace(std::ostream& out, const std::vector<std::string>& lines);

// Sets up the line and port, calls with the parsed arguments, prints;
// returns the exit status.
int runExport(const Options& options, const ExportEntry& entry, const std::vector<Value>& values, std::ostream& out,
              std::ostream& err);

}  // namespace quarnctl
