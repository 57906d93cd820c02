// quarnctl issue where the CSV library is not at hand (the Windows build:
// Debian ships libcsv for Linux only).
#include "issue.h"

#include "run.h"

namespace quarnctl {

void printIssueHelp(std::ostream& out) {
    out << "quarnctl issue is not part of this build: it reads the card list with libcsv, which this\n"
           "platform's build does not have. Run it from the Linux quarnctl.\n";
}

int runIssue(const Options&, std::ostream&, std::ostream& err) {
    printIssueHelp(err);
    return kExitFailure;
}

}  // namespace quarnctl
