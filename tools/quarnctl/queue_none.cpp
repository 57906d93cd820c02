// quarnctl queue where the build has no PostgreSQL client (the Windows
// builds: Debian has no mingw libpq).
#include "queue.h"

#include "parse_command_line.h"
#include "run.h"

namespace quarnctl {

void addQueueCommand(CLI::App& tool, CommandRun& chosen) {
    CLI::App* queue = addCommand(tool, chosen, "queue", "(not in this build) a run of cards in a database",
                                 [](const Options&, std::ostream&, std::ostream& err) -> int {
                                     err << "quarnctl queue is not part of this build: it reaches the queue's "
                                            "database through libpq, which\nthis platform's build does not have. Run "
                                            "it from the Linux quarnctl.\n";
                                     return kExitFailure;
                                 });
    queue->fallthrough(false)->allow_extras();
}

int issueFromQueue(const Options&, queue::StationSettings, std::ostream&, std::ostream& err) {
    err << "quarnctl issue --queue is not part of this build: it needs libpq. Run the station from the Linux "
           "quarnctl.\n";
    return kExitFailure;
}

}  // namespace quarnctl
