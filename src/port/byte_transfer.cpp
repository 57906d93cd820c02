// Reading and writing bytes on the open port. Waits block in the operating
// system, never on the processor.
#include "port/byte_transfer.h"
#include "trace/line_trace.h"

namespace quarn {

using namespace os;

namespace {

// Reads `count` bytes the port reports waiting, so the read completes at
// once; a pending outcome is collected.
std::uint32_t readWaiting(ComPort& port, void* destination, DWORD count) {
    DWORD errors = 0;
    COMSTAT stat{};
    DWORD n = count;
    if (ReadFile(port.handle(), destination, n, &n, &port.readRecord())) return n;
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.handle(), &errors, &stat);
        return 0;
    }
    OutputDebugStringA("\n\rIO Pending");
    while (!GetOverlappedResult(port.handle(), &port.readRecord(), &n, kTrue)) {
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
            ClearCommError(port.handle(), &errors, &stat);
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
    ReadAhead& ahead = port.readAhead();
    const std::uint32_t held = ahead.take(to, maxCount);
    if (held != 0 && held == maxCount) return held;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.handle(), &errors, &stat);
    const std::uint32_t wanted = maxCount - held;
    if (stat.cbInQue == 0 || wanted == 0) return held;
    if (stat.cbInQue <= wanted) return held + readWaiting(port, to + held, stat.cbInQue);
    const DWORD fill = stat.cbInQue < kReadAheadSize ? stat.cbInQue : kReadAheadSize;
    const std::uint32_t got = readWaiting(port, ahead.fillArea(), fill);
    ahead.filled(got < fill ? got : fill);
    return held + ahead.take(to + held, wanted);
}

// Waits for the first byte with a pending one-byte read: it completes as soon
// as a byte comes, or with none when the port's read time-out ends it. When
// `ms` run out first the read is cancelled and its outcome collected, so no
// transfer stays pending; a byte that came before the cancel is kept.
std::uint32_t readOverlappedWithin(ComPort& port, void* destination, std::uint32_t ms) {
    DWORD n = 0;
    if (ReadFile(port.handle(), destination, 1, &n, &port.readRecord())) return n;
    DWORD errors = 0;
    COMSTAT stat{};
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.handle(), &errors, &stat);
        return 0;
    }
    if (WaitForSingleObject(port.readRecord().hEvent, ms) != WAIT_OBJECT_0) CancelIo(port.handle());
    if (GetOverlappedResult(port.handle(), &port.readRecord(), &n, kTrue)) return n;
    if (GetLastError() != ERROR_OPERATION_ABORTED) ClearCommError(port.handle(), &errors, &stat);
    return 0;
}

std::uint32_t readPlain(ComPort& port, void* destination, std::uint32_t maxCount) {
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.handle(), &errors, &stat);
    if (maxCount == 0) return 0;
    DWORD n = 0;
    if (ReadFile(port.handle(), destination, maxCount, &n, nullptr)) return n;
    ClearCommError(port.handle(), &errors, &stat);
    return 0;
}

std::uint32_t writeOverlapped(ComPort& port, const void* bytes, std::uint32_t count) {
    DWORD total = 0;
    DWORD w = 0;
    if (WriteFile(port.handle(), bytes, count, &w, &port.writeRecord())) return 1;
    DWORD errors = 0;
    COMSTAT stat{};
    if (GetLastError() != ERROR_IO_PENDING) {
        ClearCommError(port.handle(), &errors, &stat);
        return 0;
    }
    while (!GetOverlappedResult(port.handle(), &port.writeRecord(), &w, kTrue)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) {
            total += w;
            continue;
        }
        ClearCommError(port.handle(), &errors, &stat);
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
    if (WriteFile(port.handle(), bytes, count, &w, nullptr)) return 1;
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.handle(), &errors, &stat);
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
    if (!SetCommTimeouts(port.handle(), &awaiting)) return 0;
    const std::uint32_t n = readPort(port, destination, maxCount);
    SetCommTimeouts(port.handle(), &usual);
    return n;
}

bool probeInput(ComPort& port, std::uint32_t& waiting) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(port.handle(), &errors, &stat)) return false;
    waiting = port.readAhead().count() + stat.cbInQue;
    return true;
}

std::uint32_t writePort(ComPort& port, const void* bytes, std::uint32_t count) {
    const std::uint32_t handed = port.overlappedMode() ? writeOverlapped(port, bytes, count)
                                                       : writePlain(port, bytes, count);
    traceTransfer(TraceDirection::Written, bytes, count, handed == 0);
    return handed;
}

}  // namespace quarn
