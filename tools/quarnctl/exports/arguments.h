// An export's arguments from command-line words: each word parsed as the
// kind of value its argument takes.
#pragma once

#include <string>
#include <vector>

#include "exports/exports_table.h"

namespace quarnctl {

// Parses one word of an export's argument; on a usage error returns false
// with a message naming the argument.
bool parseArgument(const ArgEntry& arg, const std::string& word, Value& value, std::string& error);
// Parses the command's words into values, as many as the export takes.
bool parseArguments(const ExportEntry& entry, const std::vector<std::string>& words, std::vector<Value>& values,
                    std::string& error);

}  // namespace quarnctl
