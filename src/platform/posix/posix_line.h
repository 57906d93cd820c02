// The port configuration (DCB) in termios terms: line speed, data bits,
// parity, stop bits and flow control, and which devices carry them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include "platform/platform.h"

namespace quarn::os::posix {

// A pseudo-terminal, either side. It has no line: speed, parity, stop bits
// and modem lines are not carried.
bool isPseudoTerminal(int fd, dev_t device);

// No line-discipline processing; a read takes what is there (the fd is
// non-blocking, so an empty read gives EAGAIN and 0 means hung up).
void makeRaw(termios& t);

// False for a DCB that termios cannot express: a speed without a B-constant,
// data bits outside 5..8, 1.5 stop bits, an unknown parity, RTS toggling, or
// in-band flow control with equal XON and XOFF characters.
bool dcbExpressible(const DCB& dcb);
// Why a DCB is not expressible, or null when it is.
const char* whyNotExpressible(const DCB& dcb);

// Writes the DCB's line format and flow control into `t`. DSR output flow,
// DTR handshaking, error and null-byte handling, the limits and the event
// character have no termios form and are kept in the recorded DCB only.
// False when the DCB is not expressible.
bool applyDcb(termios& t, const DCB& dcb);

// The DCB that `t` describes; what termios does not hold comes from `base`.
DCB dcbFromTermios(const termios& t, const DCB& base);

// Line format, flow control and raw-mode bits of `a` and `b` agree.
bool sameLineSettings(const termios& a, const termios& b);

// Replaces the line-format bits of `t` (speed, size, parity, stop bits,
// hardware flow) by those of `from`.
bool keepLineFormat(termios& t, const termios& from);

}  // namespace quarn::os::posix
