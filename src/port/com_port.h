// The one serial port the library talks through: its settings, its handle and
// the records of overlapped transfers, with the open, configure and close
// sequences of the two port modes (the byte transfer over the open port is
// in port/byte_transfer.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/port_numbers.h"
#include "port/line_recovery.h"
#include "port/read_ahead.h"

namespace quarn {

// Plain mode's read time-out: each read waits this long unless it gets all
// the bytes it asks for.
constexpr std::uint32_t kPlainReadTimeoutMs = 200;
// The time-outs a plain-mode port is opened with.
os::COMMTIMEOUTS plainTimeouts();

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

// The settings, the handle and the connection change only through an open
// and a close, so they always agree; the byte transfer works with the handle,
// records and read-ahead the port hands out, the link with the recovery.
class ComPort {
public:
    // Opens the port with `line`, in the mode its number chooses, afresh: no
    // input read ahead, nothing learnt of an earlier line. The settings stay
    // in the object whatever the open gives. False when it fails, or when a
    // port is open already (which stays as it is).
    bool open(const PortSettings& line);
    // Closes the open port in its mode; nothing when none is open.
    void close();

    int isConnected() const { return connected_; }
    const PortSettings& settings() const { return settings_; }
    bool overlappedMode() const { return settings_.portNumber <= kLastOverlappedPort; }

    // What the byte transfer uses on the open port: its handle (null when
    // none is open), the records of its overlapped reads and writes, and the
    // input it read ahead.
    os::HANDLE handle() const { return hComm_; }
    os::OVERLAPPED& readRecord() { return readOverlapped_; }
    const os::OVERLAPPED& readRecord() const { return readOverlapped_; }
    os::OVERLAPPED& writeRecord() { return writeOverlapped_; }
    const os::OVERLAPPED& writeRecord() const { return writeOverlapped_; }
    ReadAhead& readAhead() { return readAhead_; }

    // What the link has learnt of the line in earlier calls.
    LineRecovery& recovery() { return recovery_; }
    const LineRecovery& recovery() const { return recovery_; }

    // `tell` is told when a call has its reply and only its ACK is left to
    // send: the lock the exports hold wakes the next call's thread then, so
    // that its wake-up overlaps the end of this call. Null: nobody to tell.
    void onNearingEnd(void (*tell)()) { nearingEnd_ = tell; }
    void tellNearingEnd() const {
        if (nearingEnd_) nearingEnd_();
    }

private:
    // Each returns nonzero for success and 0 for failure.
    int openOverlapped();
    int configureOverlapped();
    int closeOverlapped();
    int openPlain();
    int configurePlain();
    int closePlain();

    PortSettings settings_;
    os::HANDLE hComm_ = nullptr;
    std::int32_t connected_ = 0;
    os::OVERLAPPED readOverlapped_{};
    os::OVERLAPPED writeOverlapped_{};
    ReadAhead readAhead_;
    LineRecovery recovery_;
    void (*nearingEnd_)() = nullptr;
};

// The process-wide port object, built by default construction at load. The
// exports reach it through their PortCall; tests reset it between cases.
ComPort& globalPort();

// The exported open and close of `port` (results as the exports return them).
std::int32_t openCom(ComPort& port, std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits,
                     std::uint32_t parity, std::uint32_t baudRate);
std::int32_t closeCom(ComPort& port, std::uint32_t portNumber);

}  // namespace quarn
