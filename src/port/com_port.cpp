#include "port/com_port.h"

#include "port/open_failure.h"

namespace quarn {

using namespace os;

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kOverlappedQueue = 4096;
constexpr DWORD kPlainQueue = 256;

// Built before the entry point runs; never destroyed, so a port left open
// stays open until the process ends.
ComPort g_port;

// "\\.\COM%d": the device-namespace form opens ports above 9 too.
HANDLE openPortHandle(std::uint8_t portNumber, DWORD flags) {
    char name[32];
    wsprintfA(name, "\\\\.\\COM%d", static_cast<int>(portNumber));
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

// What a mode's configure puts into the state the port reports. The
// overlapped mode leaves the members that `setsAll` names as the port has
// them; the plain mode sets them too.
struct DcbValues {
    DWORD fParity;
    DWORD fOutxCtsFlow;
    DWORD fOutxDsrFlow;
    DWORD fDtrControl;
    DWORD fOutX;
    DWORD fInX;
    DWORD fRtsControl;
    WORD xonXoffLim;  // XonLim and XoffLim
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
    char evtChar;
    bool setsAll;  // also sets fDsrSensitivity, fTXContinueOnXoff, fErrorChar, fNull, fAbortOnError,
                   // ErrorChar and EofChar
};

// The plain mode's fixed line: 8 data bits, no parity, one stop bit; CTS and
// DSR watched on output, DTR and RTS on, no XON/XOFF.
constexpr DcbValues kPlainDcb{
    0,                   // fParity
    1,                   // fOutxCtsFlow
    1,                   // fOutxDsrFlow
    DTR_CONTROL_ENABLE,  // fDtrControl
    0,                   // fOutX
    0,                   // fInX
    RTS_CONTROL_ENABLE,  // fRtsControl
    0,                   // xonXoffLim
    8,                   // byteSize
    NOPARITY,            // parity
    ONESTOPBIT,          // stopBits
    0,                   // evtChar
    true,                // setsAll
};

// Reads the port's state, puts `values` and `baudRate` into it and sets it.
BOOL applyDcb(HANDLE port, DWORD baudRate, const DcbValues& values) {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(port, &dcb);
    dcb.BaudRate = baudRate;
    dcb.fBinary = 1;
    dcb.fParity = values.fParity;
    dcb.fOutxCtsFlow = values.fOutxCtsFlow;
    dcb.fOutxDsrFlow = values.fOutxDsrFlow;
    dcb.fDtrControl = values.fDtrControl;
    dcb.fOutX = values.fOutX;
    dcb.fInX = values.fInX;
    dcb.fRtsControl = values.fRtsControl;
    dcb.XonLim = values.xonXoffLim;
    dcb.XoffLim = values.xonXoffLim;
    dcb.ByteSize = values.byteSize;
    dcb.Parity = values.parity;
    dcb.StopBits = values.stopBits;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.EvtChar = values.evtChar;
    if (values.setsAll) {
        dcb.fDsrSensitivity = 0;
        dcb.fTXContinueOnXoff = 1;
        dcb.fErrorChar = 0;
        dcb.fNull = 0;
        dcb.fAbortOnError = 0;
        dcb.ErrorChar = 0;
        dcb.EofChar = 0;
    }
    return SetCommState(port, &dcb);
}

bool giveEvent(OVERLAPPED& record) {
    record.Offset = 0;
    record.OffsetHigh = 0;
    record.hEvent = CreateEventA(nullptr, kTrue, kFalse, nullptr);
    return record.hEvent != nullptr;
}

void dropEvent(OVERLAPPED& record) {
    CloseHandle(record.hEvent);
    record.hEvent = nullptr;
}

}  // namespace

ComPort& globalPort() { return g_port; }

int ComPort::openOverlapped() {
    if (settings_.portNumber > kLastPortNumber || hComm_ != nullptr) return 0;
    // The write multiplier divides by the baud rate: 0 cannot be opened.
    if (settings_.baudRate == 0) return 0;
    if (!giveEvent(readOverlapped_)) {
        reportOpenFailure(settings_.portNumber, "CreateEventA", GetLastError());
        return 0;
    }
    if (!giveEvent(writeOverlapped_)) {
        reportOpenFailure(settings_.portNumber, "CreateEventA", GetLastError());
        dropEvent(readOverlapped_);
        return 0;
    }
    hComm_ = openPortHandle(settings_.portNumber, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (hComm_ == invalidHandle()) {
        reportOpenFailure(settings_.portNumber, "CreateFileA", GetLastError());
        hComm_ = nullptr;
        dropEvent(readOverlapped_);
        dropEvent(writeOverlapped_);
        return 0;
    }
    SetCommMask(hComm_, EV_RXCHAR);
    SetupComm(hComm_, kOverlappedQueue, kOverlappedQueue);
    PurgeComm(hComm_, kPurgeAll);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutMultiplier = 19200u / settings_.baudRate;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(hComm_, &timeouts);
    if (!configureOverlapped()) {
        reportOpenFailure(settings_.portNumber, "SetCommState", GetLastError());
        closeOverlapped();
        return 0;
    }
    EscapeCommFunction(hComm_, SETDTR);
    connected_ = 1;
    return 1;
}

int ComPort::configureOverlapped() {
    if (hComm_ == nullptr) return 0;
    const DWORD rtsCts = (settings_.flowFlags & kFlowRtsCts) ? 1 : 0;
    const DWORD dtrDsr = (settings_.flowFlags & kFlowDtrDsr) ? 1 : 0;
    const DWORD xonXoff = (settings_.flowFlags & kFlowXonXoff) ? 1 : 0;
    // The caller's line, and the flow control that the settings' flags ask for.
    const DcbValues values{
        1,                                                    // fParity
        rtsCts,                                               // fOutxCtsFlow
        dtrDsr,                                               // fOutxDsrFlow
        dtrDsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE,  // fDtrControl
        xonXoff,                                              // fOutX
        xonXoff,                                              // fInX
        rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE,  // fRtsControl
        100,                                                  // xonXoffLim
        settings_.byteSize,                                   // byteSize
        settings_.parity,                                     // parity
        settings_.stopBits,                                   // stopBits
        settings_.eventChar,                                  // evtChar
        false,                                                // setsAll
    };
    return applyDcb(hComm_, settings_.baudRate, values);
}

int ComPort::closeOverlapped() {
    if (hComm_ == nullptr) return 1;
    connected_ = 0;
    SetCommMask(hComm_, 0);
    EscapeCommFunction(hComm_, CLRDTR);
    PurgeComm(hComm_, kPurgeAll);
    CloseHandle(hComm_);
    hComm_ = nullptr;
    readAhead_.drop();
    dropEvent(readOverlapped_);
    dropEvent(writeOverlapped_);
    return 1;
}

COMMTIMEOUTS plainTimeouts() {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kPlainReadTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 200;
    return timeouts;
}

int ComPort::openPlain() {
    if (settings_.portNumber > kLastPortNumber || hComm_ != nullptr) return 0;
    hComm_ = openPortHandle(settings_.portNumber, FILE_ATTRIBUTE_NORMAL);
    if (hComm_ == invalidHandle()) {
        reportOpenFailure(settings_.portNumber, "CreateFileA", GetLastError());
        hComm_ = nullptr;
        return 0;
    }
    SetupComm(hComm_, kPlainQueue, kPlainQueue);
    if (!configurePlain()) {
        closePlain();
        return 0;
    }
    const COMMTIMEOUTS timeouts = plainTimeouts();
    SetCommTimeouts(hComm_, &timeouts);
    PurgeComm(hComm_, kPurgeAll);
    connected_ = 1;
    return 1;
}

int ComPort::configurePlain() {
    if (hComm_ == nullptr) return 0;
    SetupComm(hComm_, kPlainQueue, kPlainQueue);
    // Plain mode goes on with whatever the port kept; only a debug text
    // tells that the settings were refused.
    if (!applyDcb(hComm_, settings_.baudRate, kPlainDcb))
        reportRefusedPlainSettings(settings_.portNumber, GetLastError());
    return 1;
}

int ComPort::closePlain() {
    if (hComm_ == nullptr) return 1;
    connected_ = 0;
    PurgeComm(hComm_, kPurgeAll);
    CloseHandle(hComm_);
    hComm_ = nullptr;
    return 1;
}

bool ComPort::open(const PortSettings& line) {
    if (connected_) return false;
    // The records are kept, as openOverlapped sets what it uses.
    settings_ = line;
    hComm_ = nullptr;
    recovery_ = LineRecovery{};  // a new open owes no quiet, nor knows whether its line echoes
    readAhead_.drop();
    return (overlappedMode() ? openOverlapped() : openPlain()) != 0;
}

void ComPort::close() {
    if (overlappedMode())
        closeOverlapped();
    else
        closePlain();
}

std::int32_t openCom(ComPort& port, std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits,
                     std::uint32_t parity, std::uint32_t baudRate) {
    const PortSettings line{static_cast<std::uint8_t>(portNumber),
                            static_cast<std::uint8_t>(byteSize),
                            static_cast<std::uint8_t>(stopBits),
                            static_cast<std::uint8_t>(parity),
                            baudRate,
                            13,
                            0};
    return port.open(line) ? 0 : -1;
}

std::int32_t closeCom(ComPort& port, std::uint32_t portNumber) {
    // With nothing open there is nothing to close, whatever the number.
    if (!port.isConnected()) return 0;
    // Only the low byte of the number is compared; the port closes in the
    // mode that number chose at its open.
    const std::uint8_t openNumber = port.settings().portNumber;
    if (static_cast<std::uint8_t>(portNumber) != openNumber) return openNumber;
    port.close();
    return 0;
}

}  // namespace quarn
