// Reading and writing bytes on the open port. Waits block in the operating
// system, never on the processor.
#include "port/byte_transfer.h"
#include "trace/line_trace.h"

#include <cstring>

namespace quarn {

using namespace os;

namespace {

std::uint32_t readAheadCount(const ComPort& port) { return port.readAheadEnd - port.readAheadStart; }

// Hands out up to `maxCount` bytes of the input read ahead.
std::uint32_t takeReadAhead(ComPort& port, std::uint8_t* destination, std::uint32_t maxCount) {
    const std::uint32_t held = readAheadCount(port);
    const std::uint32_t n = maxCount < held ? maxCount : held;
    if (n == 0) return 0;
    std::memcpy(destination, port.readAhead + port.readAheadStart, n);
    port.readAheadStart += n;
    if (port.readAheadStart == port.readAheadEnd) port.dropReadAhead();
    return n;
}

// Reads `count` bytes the port reports waiting, so the read completes at
// once; a pending outcome is collected.
std::uint32_t readWaiting(ComPort& port, void* destination, DWORD count) {
    DWORD errors = 0;
    COMSTAT stat{};
    DWORD n = count;
    if (ReadFile(port.hComm, destination, n, &n, &port.readOverlapped)) return n;
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.hComm, &errors, &stat);
        return 0;
    }
    OutputDebugStringA("\n\rIO Pending");
    while (!GetOverlappedResult(port.hComm, &port.readOverlapped, &n, kTrue)) {
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
            ClearCommError(port.hComm, &errors, &stat);
            break;
        }
    }
    return n;
}

// Takes only what is already waiting, the input read ahead first; never
// waits for more. When more is waiting than asked for, all of it is read in
// one read and the rest kept for the next reader: each read of the port is
// a costly call on some systems, while the count waiting is cheap to learn.
std::uint32_t readOverlapped(ComPort& port, void* destination, std::uint32_t maxCount) {
    auto* to = static_cast<std::uint8_t*>(destination);
    const std::uint32_t held = takeReadAhead(port, to, maxCount);
    if (held != 0 && held == maxCount) return held;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.hComm, &errors, &stat);
    const std::uint32_t wanted = maxCount - held;
    if (stat.cbInQue == 0 || wanted == 0) return held;
    if (stat.cbInQue <= wanted) return held + readWaiting(port, to + held, stat.cbInQue);
    const DWORD ahead = stat.cbInQue < kReadAheadSize ? stat.cbInQue : kReadAheadSize;
    std::uint32_t got = readWaiting(port, port.readAhead, ahead);
    if (got > ahead) got = ahead;
    port.readAheadStart = 0;
    port.readAheadEnd = got;
    return held + takeReadAhead(port, to + held, wanted);
}

// Waits for the first byte with a pending one-byte read: it completes as soon
// as a byte comes, or with none when the port's read time-out ends it. When
// `ms` run out first the read is cancelled and its outcome collected, so no
// transfer stays pending; a byte that came before the cancel is kept.
std::uint32_t readOverlappedWithin(ComPort& port, void* destination, std::uint32_t ms) {
    DWORD n = 0;
    if (ReadFile(port.hComm, destination, 1, &n, &port.readOverlapped)) return n;
    DWORD errors = 0;
    COMSTAT stat{};
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.hComm, &errors, &stat);
        return 0;
    }
    if (WaitForSingleObject(port.readOverlapped.hEvent, ms) != WAIT_OBJECT_0) CancelIo(port.hComm);
    if (GetOverlappedResult(port.hComm, &port.readOverlapped, &n, kTrue)) return n;
    if (GetLastError() != ERROR_OPERATION_ABORTED) ClearCommError(port.hComm, &errors, &stat);
    return 0;
}

std::uint32_t readPlain(ComPort& port, void* destination, std::uint32_t maxCount) {
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.hComm, &errors, &stat);
    if (maxCount == 0) return 0;
    DWORD n = 0;
    if (ReadFile(port.hComm, destination, maxCount, &n, nullptr)) return n;
    ClearCommError(port.hComm, &errors, &stat);
    return 0;
}

std::uint32_t writeOverlapped(ComPort& port, const void* bytes, std::uint32_t count) {
    DWORD total = 0;
    DWORD w = 0;
    if (WriteFile(port.hComm, bytes, count, &w, &port.writeOverlapped)) return 1;
    DWORD errors = 0;
    COMSTAT stat{};
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.hComm, &errors, &stat);
        return 0;
    }
    while (!GetOverlappedResult(port.hComm, &port.writeOverlapped, &w, kTrue)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
            total += w;
            continue;
        }
        ClearCommError(port.hComm, &errors, &stat);
        break;
    }
    total += w;
    char text[96];
    if (total == count)
        wsprintfA(text, "\n%ld bytes written", static_cast<long>(static_cast<std::int32_t>(total)));
    else
        wsprintfA(text, "\nProbable Write Timeout: Total of %ld bytes sent",
                  static_cast<long>(static_cast<std::int32_t>(total)));
    OutputDebugStringA(text);
    return 1;
}

std::uint32_t writePlain(ComPort& port, const void* bytes, std::uint32_t count) {
    DWORD w = 0;
    if (WriteFile(port.hComm, bytes, count, &w, nullptr)) return 1;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.hComm, &errors, &stat);
    return 0;
}

}  // namespace

std::uint32_t readPort(ComPort& port, void* destination, std::uint32_t maxCount) {
    std::uint32_t n = port.overlappedMode() ? readOverlapped(port, destination, maxCount)
                                            : readPlain(port, destination, maxCount);
    // Callers copy the count they are given out of `destination`: never let a
    // count reported by the platform exceed what was asked for.
    if (n > maxCount) n = maxCount;
    if (n) traceTransfer(TraceDirection::Read, destination, n);
    return n;
}

std::uint32_t readPortUntilByte(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms) {
    // Plain mode: the blocking read under the port's read time-out.
    if (!port.overlappedMode()) return readPort(port, destination, maxCount);
    if (maxCount == 0) return 0;
    // What is waiting first; the pending read only when nothing is.
    std::uint32_t n = readOverlapped(port, destination, maxCount);
    if (n > maxCount) n = maxCount;
    if (n == 0 && ms != 0) n = readOverlappedWithin(port, destination, ms) != 0 ? 1 : 0;
    if (n) traceTransfer(TraceDirection::Read, destination, n);
    return n;
}

std::uint32_t readPortWithinMs(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms) {
    if (port.overlappedMode()) return readPortUntilByte(port, destination, maxCount, ms);
    // The read returns at once with the bytes waiting, or with the first to
    // come within `ms`; with no time at all, with what is waiting.
    COMMTIMEOUTS awaiting = plainTimeouts();
    awaiting.ReadIntervalTimeout = MAXDWORD;
    awaiting.ReadTotalTimeoutMultiplier = ms == 0 ? 0 : MAXDWORD;
    awaiting.ReadTotalTimeoutConstant = ms;
    const COMMTIMEOUTS usual = plainTimeouts();
    if (!SetCommTimeouts(port.hComm, &awaiting)) return 0;
    const std::uint32_t n = readPort(port, destination, maxCount);
    SetCommTimeouts(port.hComm, &usual);
    return n;
}

bool probeInput(ComPort& port, std::uint32_t& waiting) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(port.hComm, &errors, &stat)) return false;
    waiting = readAheadCount(port) + stat.cbInQue;
    return true;
}

std::uint32_t writePort(ComPort& port, const void* bytes, std::uint32_t count) {
    const std::uint32_t handed = port.overlappedMode() ? writeOverlapped(port, bytes, count)
                                                       : writePlain(port, bytes, count);
    traceTransfer(TraceDirection::Written, bytes, count, handed == 0);
    return handed;
}

}  // namespace quarn
