// Reading and writing bytes on the open port. Waits block in the operating
// system, never on the processor.
#include "port/byte_transfer.h"
#include "trace/line_trace.h"

namespace quarn {

using namespace os;

namespace {

std::uint32_t readOverlapped(ComPort& port, void* destination, std::uint32_t maxCount) {
    DWORD errors = 0;
    COMSTAT stat{};
    ClearCommError(port.hComm, &errors, &stat);
    // Take only what is already waiting; never wait for more.
    DWORD n = maxCount < stat.cbInQue ? maxCount : stat.cbInQue;
    if (n == 0) return 0;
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

std::uint32_t readPortWithin(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms) {
    // Plain mode: the blocking read under the port's read time-out.
    if (!port.overlappedMode()) return readPort(port, destination, maxCount);
    if (maxCount == 0) return 0;
    // Several bytes: take what is waiting first. A single byte goes straight
    // to the pending read, which completes at once when one is waiting and
    // so saves asking for the input count.
    std::uint32_t n = 0;
    if (maxCount > 1 || ms == 0) {
        n = readOverlapped(port, destination, maxCount);
        if (n > maxCount) n = maxCount;
    }
    if (n == 0 && ms != 0) n = readOverlappedWithin(port, destination, ms) != 0 ? 1 : 0;
    if (n) traceTransfer(TraceDirection::Read, destination, n);
    return n;
}

std::uint32_t readPortAwaiting(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t ms) {
    if (port.overlappedMode()) return readPortWithin(port, destination, maxCount, ms);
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

std::uint32_t writePort(ComPort& port, const void* bytes, std::uint32_t count) {
    const std::uint32_t handed = port.overlappedMode() ? writeOverlapped(port, bytes, count)
                                                       : writePlain(port, bytes, count);
    traceTransfer(TraceDirection::Written, bytes, count, handed == 0);
    return handed;
}

}  // namespace quarn
