// The platform operations on Windows: each forwards to the kernel32/user32
// operation of the same name. Records are copied member by member between
// our types and the Windows ones, except OVERLAPPED: Windows keeps a pointer
// to it for the whole transfer (ReadFile to GetOverlappedResult), so ours is
// handed over as the Windows record itself, which its layout allows.
// platform.h goes first: windows.h defines GENERIC_READ and the like as
// macros, which would rewrite our constants of the same names.
#include "platform/platform.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>

namespace quarn::os {

namespace {

using WinOverlapped = ::OVERLAPPED;

// win() below casts the pointer without converting anything, so size and the offset of each member
// named here must agree; a mismatch stops the build instead of letting Windows write its status
// into the wrong member.
static_assert(sizeof(OVERLAPPED) == sizeof(WinOverlapped), "OVERLAPPED layout");
static_assert(offsetof(OVERLAPPED, Internal) == offsetof(WinOverlapped, Internal), "OVERLAPPED layout");
static_assert(offsetof(OVERLAPPED, InternalHigh) == offsetof(WinOverlapped, InternalHigh), "OVERLAPPED layout");
static_assert(offsetof(OVERLAPPED, Offset) == offsetof(WinOverlapped, Offset), "OVERLAPPED layout");
static_assert(offsetof(OVERLAPPED, OffsetHigh) == offsetof(WinOverlapped, OffsetHigh), "OVERLAPPED layout");
static_assert(offsetof(OVERLAPPED, hEvent) == offsetof(WinOverlapped, hEvent), "OVERLAPPED layout");
// These three records are copied by member, so only their sizes are compared. For the DCB the size
// matters at run time too: the caller's DCBlength is handed to Windows as it stands.
static_assert(sizeof(DCB) == sizeof(::DCB), "DCB layout");
static_assert(sizeof(COMMTIMEOUTS) == sizeof(::COMMTIMEOUTS), "COMMTIMEOUTS layout");
static_assert(sizeof(COMSTAT) == sizeof(::COMSTAT), "COMSTAT layout");
// After windows.h both names are its macros, so this pins the numbers Windows itself uses;
// WaitForSingleObject below passes them on untranslated.
static_assert(WAIT_OBJECT_0 == 0 && WAIT_TIMEOUT == 258, "wait results");

// A null record stays null, which makes the transfer a synchronous one. Any other must stay alive
// and in place until its transfer has ended, as Windows writes to this very object.
WinOverlapped* win(OVERLAPPED* record) { return reinterpret_cast<WinOverlapped*>(record); }

// Our DCB and the Windows one have the same members; bit-fields are copied
// one by one, as their placement is the compiler's.
template <typename From, typename To>
void copyDcb(const From& in, To& out) {
    out.DCBlength = in.DCBlength;
    out.BaudRate = in.BaudRate;
    out.fBinary = in.fBinary;
    out.fParity = in.fParity;
    out.fOutxCtsFlow = in.fOutxCtsFlow;
    out.fOutxDsrFlow = in.fOutxDsrFlow;
    out.fDtrControl = in.fDtrControl;
    out.fDsrSensitivity = in.fDsrSensitivity;
    out.fTXContinueOnXoff = in.fTXContinueOnXoff;
    out.fOutX = in.fOutX;
    out.fInX = in.fInX;
    out.fErrorChar = in.fErrorChar;
    out.fNull = in.fNull;
    out.fRtsControl = in.fRtsControl;
    out.fAbortOnError = in.fAbortOnError;
    // The dummy and reserved members are copied as well, so a state read with GetCommState goes
    // back through SetCommState unchanged.
    out.fDummy2 = in.fDummy2;
    out.wReserved = in.wReserved;
    out.XonLim = in.XonLim;
    out.XoffLim = in.XoffLim;
    out.ByteSize = in.ByteSize;
    out.Parity = in.Parity;
    out.StopBits = in.StopBits;
    out.XonChar = in.XonChar;
    out.XoffChar = in.XoffChar;
    out.ErrorChar = in.ErrorChar;
    out.EofChar = in.EofChar;
    out.EvtChar = in.EvtChar;
    out.wReserved1 = in.wReserved1;
}

}  // namespace

// The handle comes back as Windows gives it: a failure is INVALID_HANDLE_VALUE here, but null from
// CreateEventA, so the two need different checks.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    return ::CreateFileA(fileName, desiredAccess, shareMode, static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
                         creationDisposition, flagsAndAttributes, templateFile);
}

BOOL CloseHandle(HANDLE object) { return ::CloseHandle(object); }

HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name) {
    return ::CreateEventA(static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes), manualReset, initialState, name);
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) { return ::SetupComm(file, inQueue, outQueue); }

BOOL PurgeComm(HANDLE file, DWORD flags) { return ::PurgeComm(file, flags); }

BOOL SetCommMask(HANDLE file, DWORD eventMask) { return ::SetCommMask(file, eventMask); }

// `timeouts` must not be null, as it is read before Windows sees it. The values go over unaltered,
// including MAXDWORD, which has a special meaning in the read members.
BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    ::COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts->ReadIntervalTimeout;
    t.ReadTotalTimeoutMultiplier = timeouts->ReadTotalTimeoutMultiplier;
    t.ReadTotalTimeoutConstant = timeouts->ReadTotalTimeoutConstant;
    t.WriteTotalTimeoutMultiplier = timeouts->WriteTotalTimeoutMultiplier;
    t.WriteTotalTimeoutConstant = timeouts->WriteTotalTimeoutConstant;
    return ::SetCommTimeouts(file, &t);
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    ::DCB d{};
    copyDcb(*dcb, d);  // DCBlength in, as the caller set it
    const BOOL ok = ::GetCommState(file, &d);
    // Copied back only on success, so a failed call leaves the caller's record as it was.
    if (ok) copyDcb(d, *dcb);
    return ok;
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    ::DCB d{};
    copyDcb(*dcb, d);
    return ::SetCommState(file, &d);
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) { return ::EscapeCommFunction(file, function); }

// Windows fills locals, so the caller may pass null for either result. Both start at zero and are
// copied out whatever the outcome. The call also clears the port's error flags, so a caller that
// drops `errors` loses them.
BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    ::COMSTAT s{};
    ::DWORD e = 0;
    const BOOL ok = ::ClearCommError(file, &e, &s);
    if (errors != nullptr) *errors = e;
    if (stat != nullptr) {
        stat->fCtsHold = s.fCtsHold;
        stat->fDsrHold = s.fDsrHold;
        stat->fRlsdHold = s.fRlsdHold;
        stat->fXoffHold = s.fXoffHold;
        stat->fXoffSent = s.fXoffSent;
        stat->fEof = s.fEof;
        stat->fTxim = s.fTxim;
        stat->fReserved = s.fReserved;
        stat->cbInQue = s.cbInQue;
        stat->cbOutQue = s.cbOutQue;
    }
    return ok;
}

// An overlapped read that cannot finish at once returns false with ERROR_IO_PENDING and a count of
// 0. The local `n` is gone by the time it ends, so the final count comes from GetOverlappedResult;
// until then `buffer` must stay valid too.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    ::DWORD n = 0;
    const BOOL ok = ::ReadFile(file, buffer, toRead, &n, win(overlapped));
    if (read != nullptr) *read = n;
    return ok;
}

// Pending writes follow the same rule as reads: the bytes in `buffer` must stay valid and
// unchanged until the transfer has ended.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    ::DWORD n = 0;
    const BOOL ok = ::WriteFile(file, buffer, toWrite, &n, win(overlapped));
    if (written != nullptr) *written = n;
    return ok;
}

// Takes the same record the transfer was started with. With `wait` false, an unfinished transfer
// returns false with ERROR_IO_INCOMPLETE. A read ended by its time-out still succeeds, so the
// count has to be compared with what was asked for.
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    ::DWORD n = 0;
    const BOOL ok = ::GetOverlappedResult(file, win(overlapped), &n, wait);
    if (transferred != nullptr) *transferred = n;
    return ok;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) { return ::WaitForSingleObject(object, ms); }

// Cancels only transfers the calling thread started, and only requests it: the record and the
// buffer stay in use until the transfer is reported as ended.
BOOL CancelIo(HANDLE file) { return ::CancelIo(file); }

void Sleep(DWORD ms) { ::Sleep(ms); }

// Still holds the forwarded call's error, because the wrappers above make no further Windows call
// after it, only member copies.
DWORD GetLastError() { return ::GetLastError(); }

// Wraps to 0 after about 49.7 days, so elapsed time is an unsigned difference: from 0xFFFFFFF0 to
// 0x10 is 0x20, 32 ms.
DWORD GetTickCount() { return ::GetTickCount(); }

// The caller's `arguments` are dropped and null is passed, so inserts such as %1 in a message get
// no values.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* /*arguments*/) {
    return ::FormatMessageA(flags, source, messageId, languageId, buffer, size, nullptr);
}

DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max) {
    return ::QueryDosDeviceA(deviceName, targetPath, max);
}

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A variadic list cannot be passed on as such, hence the va_list form. It knows no size for
    // `out` and writes at most 1024 characters with the NUL, so a buffer of 1024 holds any result.
    const int n = ::wvsprintfA(out, format, args);
    va_end(args);
    return n;
}

}  // namespace quarn::os
