// quarnctl queue: a run of cards in a PostgreSQL database that stations on
// several PCs issue from (quarnctl issue --queue), and the operator's
// commands over it. The queue is in queue/; this is its command line.
#pragma once

#include <string>

#include "cli/command_line.h"

namespace quarnctl {

// "queue import|status|mark-done|reissue|pause|resume|journal ...".
void addQueueCommand(CLI::App& tool, CommandRun& chosen);

// quarnctl issue --queue URL --run NAME: this machine's printer as a station.
int issueFromQueue(const Options& options, const std::string& url, const std::string& run, double leaseSeconds,
                   std::ostream& out, std::ostream& err);

}  // namespace quarnctl
