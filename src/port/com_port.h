// The one serial port the library talks through: its settings, its handle and
// the records of overlapped transfers, with the open, configure and close
// sequences of the two port modes (the byte transfer over the open port is
// in port/byte_transfer.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/port_numbers.h"
#include "port/line_recovery.h"

namespace quarn {

// Plain mode's read time-out: each read waits this long unless it gets all
// the bytes it asks for.
constexpr std::uint32_t kPlainReadTimeoutMs = 200;
// The time-outs a plain-mode port is opened with.
os::COMMTIMEOUTS plainTimeouts();

// Room for input read ahead in overlapped mode (see byte_transfer.cpp).
constexpr std::uint32_t kReadAheadSize = 1024;

// flowFlags bits.
constexpr std::uint32_t kFlowDtrDsr = 1;
constexpr std::uint32_t kFlowRtsCts = 2;
constexpr std::uint32_t kFlowXonXoff = 4;

// What the open and configure sequences set the port to. The defaults are
// those of the object built at load time; an OpenCom call gives its own,
// with no flow control.
struct PortSettings {
    std::uint8_t portNumber = 0;
    std::uint8_t byteSize = 8;
    std::uint8_t stopBits = 0;
    std::uint8_t parity = 2;
    std::uint32_t baudRate = 9600;
    char eventChar = 13;
    std::uint32_t flowFlags = kFlowXonXoff;
};

class ComPort {
public:
    // Each returns nonzero for success and 0 for failure.
    int openOverlapped();
    int configureOverlapped();
    int closeOverlapped();
    int openPlain();
    int configurePlain();
    int closePlain();
    int isConnected() const { return connected; }

    bool overlappedMode() const { return settings.portNumber <= kLastOverlappedPort; }
    // Forgets the input read ahead, as a purge of the port forgets its own.
    void dropReadAhead() { readAheadStart = readAheadEnd = 0; }

    PortSettings settings;
    os::HANDLE hComm = nullptr;
    std::int32_t connected = 0;
    os::OVERLAPPED readOverlapped{};
    os::OVERLAPPED writeOverlapped{};
    // Input already taken off the port and not yet handed to a reader:
    // readAhead[readAheadStart, readAheadEnd). It is handed out before the
    // port's own input, in the order it came.
    std::uint8_t readAhead[kReadAheadSize]{};
    std::uint32_t readAheadStart = 0;
    std::uint32_t readAheadEnd = 0;
    // What the link has learnt of the line in earlier calls.
    LineRecovery recovery;
    // Told when a call has its reply and only its ACK is left to send: the
    // lock the exports hold wakes the next call's thread then, so that its
    // wake-up overlaps the end of this call. Null: nobody to tell.
    void (*nearingEnd)() = nullptr;
};

// The process-wide port object, built by default construction at load. The
// exports reach it through their PortCall; tests reset it between cases.
ComPort& globalPort();

// The exported open and close of `port` (results as the exports return them).
std::int32_t openCom(ComPort& port, std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits,
                     std::uint32_t parity, std::uint32_t baudRate);
std::int32_t closeCom(ComPort& port, std::uint32_t portNumber);

}  // namespace quarn
