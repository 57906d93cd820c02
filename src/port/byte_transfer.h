// Byte transfer over the open port, in the mode its number chooses.
#pragma once

#include <cstdint>

#include "port/com_port.h"

namespace quarn {

// readPort returns the count read (0 when none came or the read failed);
// writePort returns 1 when the bytes were handed to the port, else 0.
// In overlapped mode a read takes only what is waiting. When more is waiting
// than it asks for, all of it comes off the port in one read and the rest is
// read ahead: kept in the port object and handed to the next reads first.
std::uint32_t readPort(ComPort& port, void* destination, std::uint32_t maxCount);
std::uint32_t writePort(ComPort& port, const void* bytes, std::uint32_t count);
// The wait for input until a deadline: readPort, except that in overlapped
// mode, when nothing is waiting, it blocks in the operating system for up to
// `ms` milliseconds until a byte comes and then returns that one byte. It
// returns 0 when none came in time; nothing stays pending on return. In
// plain mode it is readPort, whose read time-out bounds the wait.
std::uint32_t readPortWithin(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms);
// The wait for input for at most `ms` milliseconds in either mode: the bytes
// waiting, or those that come first within `ms`; 0 when none came. In
// overlapped mode it is readPortWithin. In plain mode the read's time-outs
// are set for this one read, so that plain mode's read time-out does not
// stretch the wait, and put back after it.
std::uint32_t readPortAwaiting(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms);
// The port's state and its input in one call: false when the port refuses
// it (a fault); else `waiting` gets the count of bytes waiting, the input
// read ahead included.
bool probeInput(ComPort& port, std::uint32_t& waiting);

}  // namespace quarn
