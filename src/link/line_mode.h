// What the link does differently in the port's two modes, in one place: the
// link asks its port's mode these questions instead of branching on it.
#pragma once

#include <cstdint>

#include "link/line_quiet.h"
#include "port/com_port.h"

namespace quarn {

struct LineMode {
    // How long a read with nothing waiting listens before it returns: at
    // once in overlapped mode, the read time-out in plain mode.
    std::uint32_t emptyReadListensMs;
    // Who gives the verdict on a frame end found where a read stops. In
    // overlapped mode a read ends wherever the bytes that had arrived end,
    // so the end awaits the settle time; in plain mode the read has waited
    // out its time-out, so its end is the verdict.
    bool endAwaitsSettle;

    // The stale-input read before a sending: a plain read always listens;
    // an overlapped read finds nothing when the port check found nothing.
    bool staleReadNeeded(std::uint32_t waiting) const { return emptyReadListensMs != 0 || waiting != 0; }
    // What an ordinary exchange needs once the line is clear: a reply's
    // settle time, or the stale-input read and the gathering read, each
    // listening out its read time-out.
    std::uint32_t exchangeReserveMs(std::uint32_t baudRate) const {
        return endAwaitsSettle ? settleTimeMs(baudRate) : 2 * emptyReadListensMs;
    }
};

constexpr LineMode kOverlappedLine{0, true};
constexpr LineMode kPlainLine{kPlainReadTimeoutMs, false};

inline const LineMode& lineModeOf(const ComPort& port) { return port.overlappedMode() ? kOverlappedLine : kPlainLine; }

}  // namespace quarn
