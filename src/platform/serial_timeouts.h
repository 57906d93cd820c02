// When the Windows serial driver ends a read or a write, from the port's
// COMMTIMEOUTS and the count asked for. Pure, so that the POSIX emulation
// and the tests' recording stand-in apply the same rules.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quarn::os {

// How a read ends before it has all its bytes.
struct ReadEnd {
    // With the bytes already waiting, without any wait (MAXDWORD, 0, 0).
    bool atOnce = false;
    // With the first bytes to come (MAXDWORD, 0 or MAXDWORD, constant): the
    // total below bounds the wait for them.
    bool withFirstBytes = false;
    // When the total time-out, counted from the read's start, has passed;
    // without one the read waits until it has its bytes.
    bool hasTotal = false;
    std::uint64_t totalMs = 0;
    // When this long has passed since the last byte, once one has come
    // (0: no interval time-out).
    std::uint32_t intervalMs = 0;
};

constexpr ReadEnd readEnd(const COMMTIMEOUTS& c, DWORD count) {
    ReadEnd end;
    if (c.ReadIntervalTimeout == MAXDWORD && c.ReadTotalTimeoutMultiplier == 0 && c.ReadTotalTimeoutConstant == 0) {
        end.atOnce = true;
        return end;
    }
    if (c.ReadIntervalTimeout == MAXDWORD &&
        (c.ReadTotalTimeoutMultiplier == 0 || c.ReadTotalTimeoutMultiplier == MAXDWORD)) {
        end.withFirstBytes = true;
        end.hasTotal = true;
        end.totalMs = c.ReadTotalTimeoutConstant;
        return end;
    }
    end.hasTotal = c.ReadTotalTimeoutMultiplier != 0 || c.ReadTotalTimeoutConstant != 0;
    end.totalMs = static_cast<std::uint64_t>(c.ReadTotalTimeoutMultiplier) * count + c.ReadTotalTimeoutConstant;
    end.intervalMs = c.ReadIntervalTimeout;
    return end;
}

// How a write ends before all its bytes are taken: at the total time-out,
// counted from its start, if it has one.
struct WriteEnd {
    bool hasTotal = false;
    std::uint64_t totalMs = 0;
};

constexpr WriteEnd writeEnd(const COMMTIMEOUTS& c, DWORD count) {
    WriteEnd end;
    end.hasTotal = c.WriteTotalTimeoutMultiplier != 0 || c.WriteTotalTimeoutConstant != 0;
    end.totalMs = static_cast<std::uint64_t>(c.WriteTotalTimeoutMultiplier) * count + c.WriteTotalTimeoutConstant;
    return end;
}

}  // namespace quarn::os
