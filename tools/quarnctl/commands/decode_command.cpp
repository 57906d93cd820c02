#include "commands/decode_command.h"

#include "command_line/parse_command_line.h"
#include "trace/port_trace.h"
#include "core/exit_status.h"
#include "trace/trace_lines.h"

namespace quarnctl {

namespace {

constexpr const char* kDecodeHelp =
    "Prints the line trace TRACE decoded: each frame with its command, fields and\n"
    "BCC, each ACK, NAK and DLE, with its time in milliseconds and its direction\n"
    "(host> what the library wrote, dev> what it read). Any program that uses the\n"
    "library writes such a trace when QUARN_TRACE names a file.";

// The lines go out in blocks of about this many bytes: one stream write a
// line would cost as much as decoding it.
constexpr std::size_t kOutputBlock = std::size_t{64} * 1024;

int runDecode(const std::string& path, std::ostream& out, std::ostream& err) {
    std::string error;
    std::string pending;
    pending.reserve(kOutputBlock + 1024);
    const bool decoded = decodeTraceFile(
        path,
        [&](const std::string& line) {
            appendTraceLine(pending, line);
            if (pending.size() < kOutputBlock) return;
            out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
            pending.clear();
        },
        error);
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    if (!decoded) {
        err << "quarnctl: " << error << "\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace

void addDecodeCommand(CLI::App& tool, CommandRun& chosen) {
    auto path = std::make_shared<std::string>();
    CLI::App* decode = addCommand(tool, chosen, "decode", "print a QUARN_TRACE file decoded, as --trace shows the line",
                                  [path](const Options&, std::ostream& out, std::ostream& err) {
                                      return runDecode(*path, out, err);
                                  });
    decode->footer(kDecodeHelp);
    decode->add_option("TRACE", *path, "the trace file")->required()->type_name("");
}

}  // namespace quarnctl
