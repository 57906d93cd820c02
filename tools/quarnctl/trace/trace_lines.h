// Decoded line trace lines as the tool prints them, each as "trace <line>".
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quarnctl {

void printTraceLine(std::ostream& out, const std::string& line);
// The same line put at the end of `text`, for output written in blocks.
void appendTraceLine(std::string& text, const std::string& line);
void printTrace(std::ostream& out, const std::vector<std::string>& lines);

}  // namespace quarnctl
