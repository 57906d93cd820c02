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

ComPort::ComPort()
    : hComm(nullptr), portNumber(0), byteSize(8), stopBits(0), parity(2), baudRate(9600), eventChar(13),
      connected(0), flowFlags(kFlowXonXoff) {}

ComPort::ComPort(std::uint8_t portNumber_, std::uint8_t byteSize_, std::uint8_t stopBits_, std::uint8_t parity_,
                 std::uint32_t baudRate_, char eventChar_)
    : hComm(nullptr), portNumber(portNumber_), byteSize(byteSize_), stopBits(stopBits_), parity(parity_),
      baudRate(baudRate_), eventChar(eventChar_), connected(0), flowFlags(0) {}

ComPort& globalPort() { return g_port; }

int ComPort::OpenOverlapped() {
    if (portNumber > kLastPortNumber || hComm != nullptr) return 0;
    // The write multiplier divides by the baud rate: 0 cannot be opened.
    if (baudRate == 0) return 0;
    if (!giveEvent(readOverlapped)) {
        reportOpenFailure(portNumber, "CreateEventA", GetLastError());
        return 0;
    }
    if (!giveEvent(writeOverlapped)) {
        reportOpenFailure(portNumber, "CreateEventA", GetLastError());
        CloseHandle(readOverlapped.hEvent);
        readOverlapped.hEvent = nullptr;
        return 0;
    }
    hComm = openPortHandle(portNumber, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
    if (hComm == invalidHandle()) {
        reportOpenFailure(portNumber, "CreateFileA", GetLastError());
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
    timeouts.WriteTotalTimeoutMultiplier = 19200u / baudRate;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(hComm, &timeouts);
    if (!ConfigureOverlapped()) {
        reportOpenFailure(portNumber, "SetCommState", GetLastError());
        CloseOverlapped();
        return 0;
    }
    EscapeCommFunction(hComm, SETDTR);
    connected = 1;
    return 1;
}

int ComPort::ConfigureOverlapped() {
    if (hComm == nullptr) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(hComm, &dcb);
    dcb.BaudRate = baudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = (flowFlags & kFlowRtsCts) ? 1 : 0;
    dcb.fOutxDsrFlow = (flowFlags & kFlowDtrDsr) ? 1 : 0;
    dcb.fDtrControl = (flowFlags & kFlowDtrDsr) ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fOutX = (flowFlags & kFlowXonXoff) ? 1 : 0;
    dcb.fInX = (flowFlags & kFlowXonXoff) ? 1 : 0;
    dcb.fRtsControl = (flowFlags & kFlowRtsCts) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    dcb.ByteSize = byteSize;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.XonChar = 0;
    dcb.XoffChar = 0;
    dcb.EvtChar = eventChar;
    return SetCommState(hComm, &dcb);
}

int ComPort::CloseOverlapped() {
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

int ComPort::OpenPlain() {
    if (portNumber > kLastPortNumber || hComm != nullptr) return 0;
    hComm = openPortHandle(portNumber, FILE_ATTRIBUTE_NORMAL);
    if (hComm == invalidHandle()) {
        reportOpenFailure(portNumber, "CreateFileA", GetLastError());
        hComm = nullptr;
        return 0;
    }
    SetupComm(hComm, kPlainQueue, kPlainQueue);
    if (!ConfigurePlain()) {
        ClosePlain();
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

int ComPort::ConfigurePlain() {
    if (hComm == nullptr) return 0;
    SetupComm(hComm, kPlainQueue, kPlainQueue);
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(hComm, &dcb);
    dcb.BaudRate = baudRate;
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
    if (!SetCommState(hComm, &dcb)) reportRefusedPlainSettings(portNumber, GetLastError());
    return 1;
}

int ComPort::ClosePlain() {
    if (hComm == nullptr) return 1;
    connected = 0;
    PurgeComm(hComm, kPurgeAll);
    CloseHandle(hComm);
    hComm = nullptr;
    return 1;
}

std::int32_t openCom(std::uint32_t portNumber, std::uint32_t byteSize, std::uint32_t stopBits, std::uint32_t parity,
                     std::uint32_t baudRate) {
    ComPort& port = g_port;
    if (port.connected) return -1;
    // The caller's settings stay in the object whatever the open gives; the
    // records are kept, as OpenOverlapped sets what it uses.
    const ComPort fresh(static_cast<std::uint8_t>(portNumber), static_cast<std::uint8_t>(byteSize),
                        static_cast<std::uint8_t>(stopBits), static_cast<std::uint8_t>(parity), baudRate, 13);
    port.hComm = fresh.hComm;
    port.portNumber = fresh.portNumber;
    port.byteSize = fresh.byteSize;
    port.stopBits = fresh.stopBits;
    port.parity = fresh.parity;
    port.baudRate = fresh.baudRate;
    port.eventChar = fresh.eventChar;
    port.connected = fresh.connected;
    port.flowFlags = fresh.flowFlags;
    const int opened = port.overlappedMode() ? port.OpenOverlapped() : port.OpenPlain();
    return opened ? 0 : -1;
}

std::int32_t closeCom(std::uint32_t portNumber) {
    ComPort& port = g_port;
    const auto low = static_cast<std::uint8_t>(portNumber);
    if (low != port.portNumber) return port.portNumber;
    // The mode is chosen by the same low byte that was compared.
    if (low <= kLastOverlappedPort) {
        if (port.IsConnected()) port.CloseOverlapped();
    } else {
        if (port.IsConnected()) port.ClosePlain();
    }
    return 0;
}

}  // namespace quarn
