#include "core/run_export.h"

#include "core/exit_status.h"
#include "core/session.h"
#include "exports/report.h"
#include "trace/trace_lines.h"

namespace quarnctl {

int runExport(const Options& options, const ExportEntry& entry, const std::vector<Value>& values, std::ostream& out,
              std::ostream& err) {
    std::string error;
    Session session(options);
    if (entry.port != PortUse::None) {
        if (!session.prepare(err, error) || (entry.port == PortUse::Opened && !session.open(error))) {
            err << "quarnctl: " << error << "\n";
            return kExitFailure;
        }
    }

    Outcome outcome = entry.call(values, options.timeoutMs);
    if (entry.port == PortUse::ByCall && outcome.result == 0) session.adoptOpenPort(values[0].number);

    printTrace(out, session.takeTrace(lastByteOf(entry, outcome)));
    printOutcome(out, entry, outcome);
    return succeeded(entry, outcome) ? kExitSuccess : kExitFailure;
}

}  // namespace quarnctl
