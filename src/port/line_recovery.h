// What the link learns about the line across calls. It is kept with the
// port object, so that a new open or a reset of the object starts without
// it; only the link reads and writes it.
#pragma once

#include <cstdint>

namespace quarn {

struct LineRecovery {
    // Set when an exchange ended without its reply: the next exchange first
    // waits for the line to fall quiet, counted from `quietSince`, the tick
    // of the last input seen (or of the failed exchange's deadline).
    bool awaitingQuiet = false;
    std::uint32_t quietSince = 0;
    // Set once an exact copy of a sent frame came back in front of the
    // device's answer: the line echoes what the host writes. `unechoedControl`
    // is the last ACK or NAK the host wrote (0: none), whose copy may still
    // come in front of the next answer.
    bool lineEchoes = false;
    std::uint8_t unechoedControl = 0;
};

}  // namespace quarn
