// Opening the lines the simulator serves: a new pseudo-terminal, or a serial
// device. Both come raw (no echo, no line editing, no translation) and
// non-blocking.
#pragma once

#include <cstdint>
#include <string>

namespace quarn::sim {

struct PtyPair {
    int master = -1;
    // Held open by the simulator itself: a pty master sees a hang-up while no
    // slave is open, which would come between the host's opens.
    int slave = -1;
    std::string slavePath;
};

// Throws std::system_error when the pty cannot be made.
PtyPair openPty();
void closePty(PtyPair& pty);

// Opens a serial device at `speed` baud, 8 data bits, one stop bit and the
// parity 'n', 'e' or 'o'. Throws std::system_error, or std::invalid_argument
// for a speed termios has no constant for.
int openTty(const std::string& path, std::uint32_t speed, char parity);

}  // namespace quarn::sim
