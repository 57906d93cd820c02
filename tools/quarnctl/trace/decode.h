// quarnctl decode TRACE: a line trace that the library wrote (QUARN_TRACE),
// decoded as --trace shows the line.
#pragma once

#include <ostream>

#include "cli/options.h"

namespace quarnctl {

void printDecodeHelp(std::ostream& out);
int runDecode(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
