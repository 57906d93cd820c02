/*
 * Sets up the answering side from the options and prints the decoded traffic with time stamps.
 * prepare fills in the Served object first, and serveLine then asks it for its responder, which is
 * the replay if prepare made one. Host and device bytes go through separate decoders, so pieces
 * that alternate on the line do not mix.
 */
#include "serve/serving.h"

#include <cstdio>

namespace quarn::sim {

namespace {

LinePrinterOptions traceOptions(const Options& options) {
    LinePrinterOptions trace;
    trace.showBytes = options.showBytes;
    trace.trackCodes = options.trackCodes;
    return trace;
}

}  // namespace

TracePrinter::TracePrinter(const Options& options)
    : host_(Direction::HostToDevice, traceOptions(options)), device_(Direction::DeviceToHost, traceOptions(options)) {}

void TracePrinter::host(const std::uint8_t* data, std::size_t length) { print(host_.feed(data, length)); }
void TracePrinter::device(const std::uint8_t* data, std::size_t length) { print(device_.feed(data, length)); }

void TracePrinter::finish() {
    print(host_.finish());
    print(device_.finish());
}

void TracePrinter::print(const std::vector<std::string>& lines) {
    // Taken once, so the lines of one call share a stamp.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    for (const std::string& line : lines) {
        std::printf("%9.3f %s\n", seconds, line.c_str());
        std::fflush(stdout);
    }
}

bool prepare(const Options& options, Served& served, std::string& error) {
    served.device.behaviour() = options.behaviour;
    served.device.state().statusByte = options.statusByte;
    served.device.state().trackCodes = options.trackCodes;
    if (!options.printLog.empty()) {
        // Appended and flushed a card at a time, so the file holds every
        // print however the simulator is stopped.
        const std::string path = options.printLog;
        // The path is copied into the callback, which may run long after this function has
        // returned.
        served.device.onPrint([path](const std::string& texts) {
            if (std::FILE* file = std::fopen(path.c_str(), "a")) {
                std::fprintf(file, "%s\n", texts.c_str());
                std::fclose(file);
            }
        });
    }
    if (options.replay.empty()) return true;
    std::vector<TracedTransfer> transfers;
    if (!readTraceFile(options.replay, transfers, error)) return false;
    served.replay = std::make_unique<Replay>(transfers);
    // A trace that reads well but has no command frame is refused here, not when the host waits
    // for an answer.
    if (served.replay->framesLeft() == 0) {
        error = options.replay + " holds no command frame to answer";
        return false;
    }
    return true;
}

}  // namespace quarn::sim
