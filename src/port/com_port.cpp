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

bool giveEvent(OVERLAPPED& record) {
    record.Offset = 0;
    record.OffsetHigh = 0;
    record.hEvent = CreateEventA(nullptr, kTrue, kFalse, nullptr);
    return record.hEvent != nullptr;
}

}  // namespace

ComPort& globalPort() { return g_port; }

int ComPort::openOverlapped() {
    if (settings.portNumber > kLastPortNumber || hComm != nullptr) return 0;
    // The write multiplier divides by the baud rate: 0 cannot be opened.
    if (settings.baudRate == 0) return 0;
    if (!giveEvent(readOverlapped)) {
        reportOpenFailure(settings.portNumber, "CreateEventA", GetLastError());
        return 0;
    }
    if (!giveEvent(writeOverlapped)) {
        reportOpenFailure(settings.portNumber, "CreateEventA", GetLastError());
        CloseHandle(readOverlapped.hEvent);
        readOverlapped.hEvent = nullptr;
        return 0;
    }
    hComm = openPortHandle(settings.portNumber, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (hComm == invalidHandle()) {
        reportOpenFailure(settings.portNumber, "CreateFileA", GetLastError());
        hComm = nullptr;
        CloseHandle(readOverlapped.hEvent);
        CloseHandle(writeOverlapped.hEvent);
        readOverlapped.hEvent = nullptr;
        writeOverlapped.hEvent = nullptr;
        return 0;
    }
    SetCommMask(hComm, EV_RXCHAR);
    SetupComm(hComm, kOverlappedQueue, kOverlappedQueue);
    PurgeComm(hComm, kPurgeAll);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutMultiplier = 19200u / settings.baudRate;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(hComm, &timeouts);
    if (!configureOverlapped()) {
        reportOpenFailure(settings.portNumber, "SetCommState", GetLastError());
        closeOverlapped();
        return 0;
    }
    EscapeCommFunction(hComm, SETDTR);
    connected = 1;
    return 1;
}

int ComPort::configureOverlapped() {
    if (hComm == nullptr) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(hComm, &dcb);
    dcb.BaudRate = settings.baudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = (settings.flowFlags & kFlowRtsCts) ? 1 : 0;
    dcb.fOutxDsrFlow = (settings.flowFlags & kFlowDtrDsr) ? 1 : 0;
    dcb.fDtrControl = (settings.flowFlags & kFlowDtrDsr) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fOutX = (settings.flowFlags & kFlowXonXoff) ? 1 : 0;
    dcb.fInX = (settings.flowFlags & kFlowXonXoff) ? 1 : 0;
    dcb.fRtsControl = (settings.flowFlags & kFlowRtsCts) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.EvtChar = settings.eventChar;
    return SetCommState(hComm, &dcb);
}

int ComPort::closeOverlapped() {
    if (hComm == nullptr) return 1;
    connected = 0;
    SetCommMask(hComm, 0);
    EscapeCommFunction(hComm, CLRDTR);
    PurgeComm(hComm, kPurgeAll);
    CloseHandle(hComm);
    hComm = nullptr;
    CloseHandle(readOverlapped.hEvent);
    CloseHandle(writeOverlapped.hEvent);
    readOverlapped.hEvent = nullptr;
    writeOverlapped.hEvent = nullptr;
    return 1;
}

int ComPort::openPlain() {
    if (settings.portNumber > kLastPortNumber || hComm != nullptr) return 0;
    hComm = openPortHandle(settings.portNumber, FILE_ATTRIBUTE_NORMAL);
    if (hComm == invalidHandle()) {
        reportOpenFailure(settings.portNumber, "CreateFileA", GetLastError());
        hComm = nullptr;
        return 0;
    }
    SetupComm(hComm, kPlainQueue, kPlainQueue);
    if (!configurePlain()) {
        closePlain();
        return 0;
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 200;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 200;
    SetCommTimeouts(hComm, &timeouts);
    PurgeComm(hComm, kPurgeAll);
    connected = 1;
    return 1;
}

int ComPort::configurePlain() {
    if (hComm == nullptr) return 0;
    SetupComm(hComm, kPlainQueue, kPlainQueue);
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(hComm, &dcb);
    dcb.BaudRate = settings.baudRate;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    // Plain mode goes on with whatever the port kept; only a debug text
    // tells that the settings were refused.
    if (!SetCommState(hComm, &dcb)) reportRefusedPlainSettings(settings.portNumber, GetLastError());
    return 1;
}

int ComPort::closePlain() {
    if (hComm == nullptr) return 1;
    connected = 0;
    PurgeComm(hComm, kPurgeAll);
    CloseHandle(hComm);
    hComm = nullptr;
    return 1;
}

std::int32_t openCom(ComPort& port, std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits,
                     std::uint32_t parity, std::uint32_t baudRate) {
    if (port.connected) return -1;
    // The caller's settings stay in the object whatever the open gives; the
    // records are kept, as openOverlapped sets what it uses.
    port.settings = PortSettings{static_cast<std::uint8_t>(portNumber), static_cast<std::uint8_t>(byteSize),
                                 static_cast<std::uint8_t>(stopBits), static_cast<std::uint8_t>(parity), baudRate, 13, 0};
    port.hComm = nullptr;
    port.connected = 0;
    port.awaitingQuiet = false;  // a new open starts without recovery
    const int opened = port.overlappedMode() ? port.openOverlapped() : port.openPlain();
    return opened ? 0 : -1;
}

std::int32_t closeCom(ComPort& port, std::uint32_t portNumber) {
    // With nothing open there is nothing to close, whatever the number.
    if (!port.isConnected()) return 0;
    const auto low = static_cast<std::uint8_t>(portNumber);
    if (low != port.settings.portNumber) return port.settings.portNumber;
    // The mode is chosen by the same low byte that was compared.
    if (low <= kLastOverlappedPort)
        port.closeOverlapped();
    else
        port.closePlain();
    return 0;
}

}  // namespace quarn
