// Turns the bytes of one direction of the line into readable lines: each
// frame with its command's name, its fields and whether its BCC is right,
// each ACK, NAK and DLE, and any other bytes between frames. It splits the
// stream as the device does (see frame_scanner.h), so feed it the pieces as
// they were written or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/commands.h"
#include "decode/frame_scanner.h"

namespace quarn::sim {

enum class Direction { HostToDevice, DeviceToHost };

struct LinePrinterOptions {
    bool showBytes = false;  // append each frame's bytes in hex
    TrackCodes trackCodes;   // codes to read as track commands
};

class LinePrinter {
public:
    explicit LinePrinter(Direction direction, LinePrinterOptions options = {});

    // Lines for what the piece completed; each begins "host> " or "dev>  ".
    std::vector<std::string> feed(const std::uint8_t* data, std::size_t length);
    // A line for a frame begun and never ended, if any.
    std::vector<std::string> finish();

private:
    std::string describe(const LineEvent& event) const;
    std::string describeFrame(const LineEvent& event) const;

    Direction direction_;
    LinePrinterOptions options_;
    FrameScanner scanner_;
};

}  // namespace quarn::sim
