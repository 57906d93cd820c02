// quarn-sim.exe's line on Windows: a COM port (--port COMn), for example one
// end of a virtual null-modem pair whose other end the host opens. Input
// that comes in quick succession is gathered into one piece, as on POSIX,
// and the answer's chunks go out with their delays.
#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "serve/serving.h"
#include "windows/system_message.h"

namespace quarn::sim {

namespace {

// Input closer together than this belongs to one piece.
constexpr DWORD kQuietMs = 2;

volatile LONG g_stop = 0;

BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

HANDLE openPort(const Options& options) {
    const std::string path = options.port.rfind("\\\\.\\", 0) == 0 ? options.port : "\\\\.\\" + options.port;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "quarn-sim: cannot open %s: %s\n", path.c_str(), systemMessage(GetLastError()).c_str());
        return port;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = options.ttySpeed;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = options.ttyParity == 'e' ? EVENPARITY : options.ttyParity == 'o' ? ODDPARITY : NOPARITY;
    dcb.fBinary = 1;
    dcb.fParity = options.ttyParity != 'n';
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A virtual pair may carry no line format at all: go on without it.
    if (!SetCommState(port, &dcb))
        std::fprintf(stderr, "quarn-sim: %s keeps its own line settings (%s)\n", path.c_str(),
                     systemMessage(GetLastError()).c_str());
    // Reads return at once with what has come; writes wait until done.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(port, &timeouts);
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return port;
}

// Appends what has come; returns its count, 0 when none came or the read failed.
DWORD readWaiting(HANDLE port, std::vector<std::uint8_t>& piece) {
    std::uint8_t buffer[4096];
    DWORD n = 0;
    if (!ReadFile(port, buffer, sizeof buffer, &n, nullptr)) {
        DWORD errors = 0;
        ClearCommError(port, &errors, nullptr);
        return 0;
    }
    piece.insert(piece.end(), buffer, buffer + n);
    return n;
}

struct Pending {
    DWORD due;
    std::vector<std::uint8_t> bytes;
};

bool isDue(DWORD due) { return static_cast<LONG>(GetTickCount() - due) >= 0; }

}  // namespace

int serveLine(const Options& options, Served& served) {
    if (options.port.empty()) {
        std::fprintf(stderr, "quarn-sim: on Windows give --port COMn (one end of a null-modem pair)\n");
        return 2;
    }
    HANDLE port = openPort(options);
    if (port == INVALID_HANDLE_VALUE) return 1;
    std::printf("%s\n", options.port.c_str());
    std::fflush(stdout);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);

    TracePrinter printer(options);

    std::deque<Pending> queue;
    while (!g_stop) {
        std::vector<std::uint8_t> piece;
        if (readWaiting(port, piece) > 0) {
            do Sleep(kQuietMs);
            while (readWaiting(port, piece) > 0);
        }
        if (!piece.empty()) {
            if (!options.quiet) printer.host(piece.data(), piece.size());
            std::vector<Chunk> chunks;
            {
                std::lock_guard<std::mutex> lock(served.mutex);
                chunks = served.responder().receive(piece.data(), piece.size());
            }
            DWORD at = GetTickCount();
            for (Chunk& chunk : chunks) {
                at += chunk.delayMs;
                // Bytes keep their order even when a later answer is due sooner.
                if (!queue.empty() && static_cast<LONG>(queue.back().due - at) > 0) at = queue.back().due;
                queue.push_back({at, std::move(chunk.bytes)});
            }
        }
        bool wrote = false;
        while (!queue.empty() && isDue(queue.front().due)) {
            Pending& head = queue.front();
            DWORD written = 0;
            if (!WriteFile(port, head.bytes.data(), static_cast<DWORD>(head.bytes.size()), &written, nullptr)) {
                DWORD errors = 0;
                ClearCommError(port, &errors, nullptr);
            }
            if (!options.quiet && written) printer.device(head.bytes.data(), written);
            queue.pop_front();
            wrote = true;
        }
        if (piece.empty() && !wrote) Sleep(1);
    }
    if (!options.quiet) printer.finish();
    CloseHandle(port);
    return 0;
}

}  // namespace quarn::sim
