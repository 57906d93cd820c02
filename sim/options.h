// The command line of quarn-sim.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device.h"

namespace quarn::sim {

struct Options {
    std::string link;              // --link PATH: a symlink to the pty slave
    std::string tty;               // --tty DEVICE: serve a serial device instead of a new pty
    std::string port;              // --port COMn: serve a Windows COM port (Windows only)
    std::string replay;            // --replay TRACE: answer as the traced device did
    std::string printLog;          // --print-log FILE: each printed card's texts, a line each
    std::uint32_t ttySpeed = 9600;
    char ttyParity = 'n';
    Behaviour behaviour;
    std::uint8_t statusByte = 0x00;
    TrackCodes trackCodes;
    bool showBytes = false;        // --hex
    bool quiet = false;            // --quiet: no trace
    bool help = false;
    bool version = false;          // --version
};

// Returns false with `error` set for an unknown option or a bad value.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

extern const char* const kUsage;

}  // namespace quarn::sim
