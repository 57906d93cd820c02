#include "trace/trace_lines.h"

namespace quarnctl {

void appendTraceLine(std::string& text, const std::string& line) { text.append("trace ").append(line).append("\n"); }

void printTraceLine(std::ostream& out, const std::string& line) {
    std::string text;
    appendTraceLine(text, line);
    out << text;
}

void printTrace(std::ostream& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) printTraceLine(out, line);
}

}  // namespace quarnctl
