#include "trace/decode.h"

#include "trace/port_trace.h"
#include "run.h"

namespace quarnctl {

void printDecodeHelp(std::ostream& out) {
    out << "usage: quarnctl decode TRACE\n"
           "\n"
           "Prints the line trace TRACE decoded: each frame with its command, fields and\n"
           "BCC, each ACK, NAK and DLE, with its time in milliseconds and its direction\n"
           "(host> what the library wrote, dev> what it read). Any program that uses the\n"
           "library writes such a trace when QUARN_TRACE names a file.\n";
}

int runDecode(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.words.size() == 1 && isHelpWord(options.words[0])) {
        printDecodeHelp(out);
        return kExitSuccess;
    }
    if (options.words.size() != 1) {
        err << "quarnctl: decode takes 1 argument, the trace file, not " << options.words.size() << "\n";
        printDecodeHelp(err);
        return kExitUsage;
    }
    std::string error;
    if (!decodeTraceFile(options.words[0], [&out](const std::string& line) { printTraceLine(out, line); }, error)) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace quarnctl
