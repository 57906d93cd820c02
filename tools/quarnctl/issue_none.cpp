// quarnctl issue where the CSV library is not at hand (the Windows build:
// Debian ships libcsv for Linux only).
#include "issue.h"

#include "parse_command_line.h"
#include "run.h"

namespace quarnctl {

void addIssueCommand(CLI::App& tool, CommandRun& chosen) {
    CLI::App* issue = addCommand(tool, chosen, "issue", "(not in this build) a card for each row of a CSV list",
                                 [](const Options&, std::ostream&, std::ostream& err) -> int {
                                     err << "quarnctl issue is not part of this build: it reads the card list with "
                                            "libcsv, which this\nplatform's build does not have. Run it from the "
                                            "Linux quarnctl.\n";
                                     return kExitFailure;
                                 });
    // Whatever it is given, it says why it cannot run.
    issue->fallthrough(false)->allow_extras();
}

}  // namespace quarnctl
