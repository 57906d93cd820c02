// The command line of quarn-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/device.h"

namespace quarn::sim {

struct Options {
    std::string link;      // --link PATH: a symlink to the pty slave
    std::string tty;       // --tty DEVICE: serve a serial device instead of a new pty
    std::string port;      // --port COMn: serve a Windows COM port (Windows only)
    std::string replay;    // --replay TRACE: answer as the traced device did
    std::string printLog;  // --print-log FILE: each printed card's texts, a line each
    std::uint32_t ttySpeed = 9600;
    char ttyParity = 'n';
    Behaviour behaviour;
    std::uint8_t statusByte = 0x00;
    TrackCodes trackCodes;
    bool showBytes = false;  // --hex
    bool quiet = false;      // --quiet: no trace
};

// Reads the program's arguments (without its name) into `options`. Returns
// the exit status when they end the run: 0 after --help or --version
// (printed to `out`), 2 after a usage error (told on `err`).
std::optional<int> parseCommandLine(const std::vector<std::string>& args, Options& options, std::ostream& out,
                                    std::ostream& err);

// The same for options given by a program (a test's peer): false with the
// message for anything the command line would refuse.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace quarn::sim
