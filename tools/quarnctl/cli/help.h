// Help texts: the command list and each command's arguments.
#pragma once

#include <ostream>

#include "cli/exports_table.h"

namespace quarnctl {

void printUsage(std::ostream& out);
void printCommandList(std::ostream& out);
void printCommandHelp(std::ostream& out, const ExportEntry& entry);
// "usage: quarnctl [options] card-front-side" with the argument names.
void printCommandUsage(std::ostream& out, const ExportEntry& entry);

}  // namespace quarnctl
