// A platform implementation for the frame benchmark: the line is memory and
// the device on it answers at once. Each command frame written is checked
// (STX, ETX, BCC) and answered with ACK and a reply frame echoing its code,
// so that a command call costs the library's own work and nothing else. The
// clock is virtual: a wait for input that cannot come (the settle behind a
// reply with data) and a pause move it on at once instead of taking time.
// No operation allocates.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace quarn::os {

namespace {

constexpr BYTE kStx = 0x02;
constexpr BYTE kEtx = 0x03;
constexpr BYTE kAck = 0x06;
constexpr BYTE kNak = 0x15;

// Device-to-host bytes not yet read.
BYTE pending[1024];
DWORD pendingStart = 0;
DWORD pendingEnd = 0;
bool portOpen = false;
// The virtual clock, and the last error of the calls that set one.
DWORD clockMs = 0;
DWORD lastError = ERROR_SUCCESS;

HANDLE fakeHandle(std::uintptr_t n) { return reinterpret_cast<HANDLE>(n); }

void queue(const BYTE* bytes, DWORD count) {
    if (pendingStart == pendingEnd) pendingStart = pendingEnd = 0;
    if (count > sizeof pending - pendingEnd) return;
    std::memcpy(pending + pendingEnd, bytes, count);
    pendingEnd += count;
}

bool frameIsSound(const BYTE* frame, DWORD length) {
    if (length < 4 || frame[0] != kStx || frame[length - 2] != kEtx) return false;
    BYTE bcc = 0;
    for (DWORD i = 1; i + 1 < length; ++i) bcc ^= frame[i];
    return bcc == frame[length - 1];
}

// ACK, then a reply with the echo, status 0 and six data bytes.
void answer(BYTE code) {
    BYTE reply[] = {kAck, kStx, code, 0x00, '1', '2', '3', '4', '5', '6', kEtx, 0};
    BYTE bcc = 0;
    for (std::size_t i = 2; i + 1 < sizeof reply; ++i) bcc ^= reply[i];
    reply[sizeof reply - 1] = bcc;
    queue(reply, sizeof reply);
}

}  // namespace

HANDLE CreateFileA(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
    portOpen = true;
    pendingStart = pendingEnd = 0;
    return fakeHandle(0x1000);
}
BOOL CloseHandle(HANDLE object) {
    if (object == fakeHandle(0x1000)) portOpen = false;
    return kTrue;
}
HANDLE CreateEventA(void*, BOOL, BOOL, const char*) { return fakeHandle(0x2000); }
BOOL SetupComm(HANDLE, DWORD, DWORD) { return kTrue; }
BOOL PurgeComm(HANDLE, DWORD) {
    pendingStart = pendingEnd = 0;
    return kTrue;
}
BOOL SetCommMask(HANDLE, DWORD) { return kTrue; }
BOOL SetCommTimeouts(HANDLE, const COMMTIMEOUTS*) { return kTrue; }
BOOL GetCommState(HANDLE, DCB* dcb) {
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    return kTrue;
}
BOOL SetCommState(HANDLE, const DCB*) { return kTrue; }
BOOL EscapeCommFunction(HANDLE, DWORD) { return kTrue; }

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    if (!portOpen || file == nullptr) return kFalse;
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        std::memset(stat, 0, sizeof *stat);
        stat->cbInQue = pendingEnd - pendingStart;
    }
    return kTrue;
}

BOOL ReadFile(HANDLE, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    DWORD n = pendingEnd - pendingStart;
    // The wait for a byte: it goes pending, and no byte can come before the
    // host writes again.
    if (n == 0 && overlapped != nullptr) {
        if (read != nullptr) *read = 0;
        lastError = ERROR_IO_PENDING;
        return kFalse;
    }
    if (n > toRead) n = toRead;
    std::memcpy(buffer, pending + pendingStart, n);
    pendingStart += n;
    if (read != nullptr) *read = n;
    return kTrue;
}

BOOL WriteFile(HANDLE, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED*) {
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    if (written != nullptr) *written = toWrite;
    // The host's ACK or NAK for a reply needs no answer.
    if (toWrite == 1 && (bytes[0] == kAck || bytes[0] == kNak)) return kTrue;
    if (frameIsSound(bytes, toWrite)) {
        answer(bytes[1]);
    } else {
        queue(&kNak, 1);
    }
    return kTrue;
}

// Only a pending read asks for its result, and it was cancelled.
BOOL GetOverlappedResult(HANDLE, OVERLAPPED*, DWORD* transferred, BOOL) {
    if (transferred != nullptr) *transferred = 0;
    lastError = ERROR_OPERATION_ABORTED;
    return kFalse;
}
// A pending read's wait runs out at once on the virtual clock.
DWORD WaitForSingleObject(HANDLE, DWORD ms) {
    clockMs += ms;
    return WAIT_TIMEOUT;
}
BOOL CancelIo(HANDLE) { return kTrue; }
void Sleep(DWORD ms) { clockMs += ms; }
DWORD GetLastError() { return lastError; }

DWORD GetTickCount() { return clockMs; }

void OutputDebugStringA(const char*) {}

DWORD FormatMessageA(DWORD, const void*, DWORD, DWORD, char* buffer, DWORD size, void*) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

DWORD QueryDosDeviceA(const char*, char*, DWORD) { return 0; }

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, 1024, format, args);
    va_end(args);
    return n;
}

}  // namespace quarn::os
