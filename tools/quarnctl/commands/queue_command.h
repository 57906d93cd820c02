// quarnctl queue: a run of cards in a PostgreSQL database that stations on
// several PCs issue from (quarnctl issue --queue), and the operator's
// commands over it. The queue is in queue/; this is its command line.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "queue/station.h"

namespace quarnctl {

// "queue import|status|mark-done|reissue|pause|resume|journal ...".
void addQueueCommand(CLI::App& tool, CommandRun& chosen);

// quarnctl issue --queue URL --run NAME: this machine's printer as a station.
int issueFromQueue(const Options& options, queue::StationSettings settings, std::ostream& out, std::ostream& err);

}  // namespace quarnctl
