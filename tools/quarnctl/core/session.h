// The line and port one run of the tool works over: a real COM port given
// with --port, or the built-in simulator on COM1.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "builtin_sim/line.h"
#include "core/options.h"
#include "trace/port_trace.h"

namespace quarnctl {

// The COM number the built-in simulator is reached under: overlapped mode,
// which has no plain-mode read time-outs to sit out.
constexpr int kSimulatorPort = 1;

// The line format the tool gives OpenCom on every port: 8 data bits, one
// stop bit (0) and even parity (2), at --baud.
constexpr int kByteSize = 8;
constexpr int kOneStopBit = 0;
constexpr int kEvenParity = 2;

class Session {
public:
    explicit Session(const Options& options) : options_(options) {}
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // With no --port, starts the built-in simulator and says so on `err`.
    // With --port, maps the port to --device and starts the line trace for
    // --trace.
    bool prepare(std::ostream& err, std::string& error);

    // Opens the port with 8 data bits, one stop bit, even parity at --baud.
    bool open(std::string& error);
    // Marks a port opened by the call under test, so it is closed after.
    void adoptOpenPort(int portNumber);
    void close();

    int port() const { return options_.port ? *options_.port : kSimulatorPort; }
    bool onSimulator() const { return simulator_ != nullptr; }
    SimulatedLine* simulator() const { return simulator_.get(); }

    // Trace lines since the last call (with --trace); `last` is the last
    // byte of the call just made, the simulator's trace waits for it.
    std::vector<std::string> takeTrace(LastByte last = LastByte::None);

    // With --port and --trace, also builds the card from the bytes the
    // host writes, for the preview (where the build has one).
    void drawCard();
    // The card preview as SVG: the simulator's, or the one drawn from the
    // line; "" when there is none.
    std::string previewSvg() const;

private:
    const Options& options_;
    std::unique_ptr<SimulatedLine> simulator_;
    std::unique_ptr<PortTrace> portTrace_;
    std::unique_ptr<CardPicture> picture_;
    int openPort_ = -1;
};

}  // namespace quarnctl
