// Reading and writing bytes on the open port, the millisecond tick and the
// busy-wait pause.
#include "port/com_port.h"
#include "port/line_trace.h"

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

std::uint32_t ReadPort(ComPort& port, void* destination, std::uint32_t maxCount) {
    std::uint32_t n = port.overlappedMode() ? readOverlapped(port, destination, maxCount)
                                            : readPlain(port, destination, maxCount);
    // Callers copy the count they are given out of `destination`: never let a
    // count reported by the platform exceed what was asked for.
    if (n > maxCount) n = maxCount;
    if (n) traceTransfer(TraceDirection::Read, destination, n);
    return n;
}

std::uint32_t WritePort(ComPort& port, const void* bytes, std::uint32_t count) {
    const std::uint32_t handed = port.overlappedMode() ? writeOverlapped(port, bytes, count)
                                                       : writePlain(port, bytes, count);
    traceTransfer(TraceDirection::Written, bytes, count, handed == 0);
    return handed;
}

std::uint32_t Tick() { return GetTickCount(); }

void Pause(std::uint32_t ms) {
    const std::uint32_t start = GetTickCount();
    while (static_cast<std::uint32_t>(GetTickCount() - start) < ms) {
    }
}

}  // namespace quarn
