// Byte transfer over the open port, in the mode its number chooses.
#pragma once

#include <cstdint>

#include "port/com_port.h"

namespace quarn {

// What ends each read, by mode (n: the count asked for; ms: the wait given;
// the input read ahead is always handed out first):
//
//                        overlapped                     plain
//   readPort             the bytes waiting, none if     n bytes, or the read
//                        none are                       time-out (200 ms)
//   readPortUntilByte    the bytes waiting; with none,  as readPort
//                        the first byte, or ms
//   readPortWithinMs     as readPortUntilByte           the bytes waiting, or
//                                                       the first to come, or ms
//
// Each returns the count read (0 when none came or the read failed) and
// never more than n. When more is waiting than an overlapped read asks for,
// all of it comes off the port in one read and the rest is read ahead: kept
// in the port object and handed to the next reads first. Nothing stays
// pending on return. readPortWithinMs sets plain mode's read time-outs for
// its one read, so that they do not stretch the wait, and puts them back.
// writePort returns 1 when the bytes were handed to the port, else 0.
std::uint32_t readPort(ComPort& port, void* destination, std::uint32_t maxCount);
std::uint32_t readPortUntilByte(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms);
std::uint32_t readPortWithinMs(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms);
std::uint32_t writePort(ComPort& port, const void* bytes, std::uint32_t count);
// The port's state and its input in one call: false when the port refuses
// it (a fault); else `waiting` gets the count of bytes waiting, the input
// read ahead included.
bool probeInput(ComPort& port, std::uint32_t& waiting);

}  // namespace quarn
