// The platform operations over POSIX: COM ports are ttys opened through
// QUARN_COM<n>, the ports file or /dev/ttyS<n-1> (posix_port_map.h),
// configured with termios, and read and written without blocking, the waits
// done with poll under the port's time-outs. Overlapped transfers that cannot finish at once are carried on
// in GetOverlappedResult.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/platform.h"
#include "platform/posix/posix_handles.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/posix_sink.h"
#include "platform/posix/posix_port_map.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/posix_transfer.h"

namespace quarn::os {

using namespace posix;

namespace {

constexpr int kFormatLimit = 1024;

bool startsWithNoCase(const char*& text, const char* prefix) {
    const char* at = text;
    for (; *prefix; ++prefix, ++at)
        if (std::toupper(static_cast<unsigned char>(*at)) != *prefix) return false;
    text = at;
    return true;
}

// "COM<n>" or "\\.\COM<n>", n decimal without leading zeros, up to 255.
bool parsePortName(const char* name, unsigned& number) {
    const char* at = name;
    if (at[0] == '\\' && at[1] == '\\' && at[2] == '.' && at[3] == '\\') at += 4;
    if (!startsWithNoCase(at, "COM")) return false;
    if (!std::isdigit(static_cast<unsigned char>(*at)) || (at[0] == '0' && at[1] != '\0')) return false;
    number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        number = number * 10 + static_cast<unsigned>(*at - '0');
        if (number > 255) return false;
    }
    return *at == '\0';
}

// Ignored lines of the ports file go where a debugger would show them.
void reportToDebugger(const char* text) { OutputDebugStringA(text); }

int closeDevice(int fd, bool exclusive) {
    // The exclusive flag outlives the fd on a pty whose master stays open;
    // drop it so the port can be opened again. A hung-up tty refuses it.
    if (exclusive) (void)retryEintr([&] { return ioctl(fd, TIOCNXCL); });
    return ::close(fd);  // not retried: the fd is gone even after EINTR
}

// Closes what the failed open made and sets the last error: `code`, with
// `reason` or, for kFromErrno, the errno of the failed call.
constexpr const char* kFromErrno = nullptr;
HANDLE failOpen(int fd, DWORD code, const char* reason, bool exclusive = false) {
    const int error = errno;
    if (fd >= 0) closeDevice(fd, exclusive);
    if (reason == kFromErrno)
        setLastErrorFromErrno(error);
    else
        failWithReason(code, reason);
    return invalidHandle();
}

// Claims the device for this handle alone. TIOCEXCL keeps other opens out
// (root passes it, so a device already claimed is refused here too). On
// failure `reason` tells why (kFromErrno: errno does).
DWORD claimDevice(int fd, dev_t device, const char*& reason) {
    reason = kFromErrno;
    if (deviceInUse(device)) {
        reason = "the port is already open in this process";
        return ERROR_ACCESS_DENIED;
    }
#ifdef TIOCGEXCL
    int claimed = 0;
    if (retryEintr([&] { return ioctl(fd, TIOCGEXCL, &claimed); }) != 0) return errorFromErrno(errno);
    if (claimed) {
        reason = "another process holds the port open for itself alone";
        return ERROR_ACCESS_DENIED;
    }
#endif
    if (retryEintr([&] { return ioctl(fd, TIOCEXCL); }) != 0) return errorFromErrno(errno);
    return ERROR_SUCCESS;
}

// Applies `wanted`. A pty refuses with EINVAL a change made only of what it
// cannot carry (parity, data bits); then the rest is applied and that is
// success.
DWORD applyTermios(int fd, bool pty, termios& wanted, const termios& before) {
    if (retryEintr([&] { return tcsetattr(fd, TCSANOW, &wanted); }) == 0) return ERROR_SUCCESS;
    if (errno != EINVAL || !pty) return errorFromErrno(errno);
    if (!keepLineFormat(wanted, before)) return ERROR_INVALID_PARAMETER;
    if (retryEintr([&] { return tcsetattr(fd, TCSANOW, &wanted); }) != 0) return errorFromErrno(errno);
    return ERROR_SUCCESS;
}

// Sets or clears modem lines; a device without them (a pty) is not an error.
bool setModemLines(int fd, int lines, bool on) {
    if (retryEintr([&] { return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &lines); }) == 0) return true;
    if (errno == ENOTTY || errno == EINVAL) return true;
    failFromErrno();
    return false;
}

// Signals or resets an event; `pendingOn` names the port whose transfer
// will signal it (null once none will).
void setEvent(HANDLE event, bool on, HANDLE pendingOn = nullptr) {
    if (EventObject* e = findEvent(event)) {
        e->signalled = on;
        e->pendingOn = pendingOn;
    }
}

Transfer* pendingFor(PortObject& port, const OVERLAPPED* record) {
    for (Transfer& t : port.pending)
        if (t.key == record) return &t;
    return nullptr;
}

// Writes the outcome into the caller's record and frees the slot.
void finish(Transfer& t, DWORD error) {
    t.key->Internal = error;
    t.key->InternalHigh = t.done;
    setEvent(t.key->hEvent, true);
    t.key = nullptr;
}

void abortPending(PortObject& port, bool writes) {
    for (Transfer& t : port.pending)
        if (t.key && t.write == writes) finish(t, ERROR_OPERATION_ABORTED);
}

BOOL transfer(HANDLE file, unsigned char* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped, bool write) {
    if (done) *done = 0;
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if ((!buffer && count != 0) || (port->overlapped && !overlapped)) return fail(ERROR_INVALID_PARAMETER);

    Transfer t;
    t.key = overlapped;
    t.write = write;
    t.buffer = buffer;
    t.count = count;
    t.startMs = t.lastByteMs = nowMs();
    t.timeouts = port->timeouts;
    if (overlapped) {
        overlapped->Internal = STATUS_PENDING;
        overlapped->InternalHigh = 0;
        setEvent(overlapped->hEvent, false);
    }

    DWORD error = ERROR_SUCCESS;
    const Progress progress = advance(*port, t, port->overlapped ? 0 : kWaitForever, error);
    if (progress == Progress::Pending) {
        Transfer* slot = pendingFor(*port, overlapped);
        for (int i = 0; !slot && i < PortObject::kPendingSlots; ++i)
            if (!port->pending[i].key) slot = &port->pending[i];
        if (!slot) {
            overlapped->Internal = ERROR_NOT_ENOUGH_MEMORY;
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        *slot = t;
        overlapped->InternalHigh = t.done;
        setEvent(overlapped->hEvent, false, file);
        return fail(ERROR_IO_PENDING);
    }
    if (overlapped) finish(t, error);
    if (progress == Progress::Failed) return fail(error);
    if (done) *done = t.done;
    return kTrue;
}

}  // namespace

HANDLE CreateFileA(const char* fileName, DWORD /*desiredAccess*/, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (!fileName || creationDisposition != OPEN_EXISTING)
        return failOpen(-1, ERROR_INVALID_PARAMETER, "not an open of an existing port");
    unsigned number = 0;
    // Only COM ports are opened; any other name is refused.
    if (!parsePortName(fileName, number)) return failOpen(-1, ERROR_FILE_NOT_FOUND, "not a COM port name");
    const PortMapping mapping = mapPort(number, {[](const char* text, void*) { reportToDebugger(text); }, nullptr});
    if (mapping.source == PortSource::None)
        return failOpen(-1, ERROR_FILE_NOT_FOUND, "COM0 has no default device: set QUARN_COM0");
    if (mapping.source == PortSource::Refused)
        return failOpen(-1, ERROR_FILE_NOT_FOUND, "the ports file is no regular file of at most 64 KiB");

    const int fd = retryEintr([&] { return ::open(mapping.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failOpen(-1, 0, kFromErrno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failOpen(fd, 0, kFromErrno);
    // Anything but a terminal device is not a port.
    if (!S_ISCHR(info.st_mode) || !::isatty(fd))
        return failOpen(fd, ERROR_FILE_NOT_FOUND, "not a terminal device (a serial port or pty)");
    // A port is never shared: not within this process, nor with others.
    const char* refusal = kFromErrno;
    if (const DWORD refused = claimDevice(fd, info.st_rdev, refusal)) return failOpen(fd, refused, refusal);

    const bool pty = isPseudoTerminal(fd, info.st_rdev);
    termios before{};
    if (retryEintr([&] { return tcgetattr(fd, &before); }) != 0) return failOpen(fd, 0, kFromErrno, true);
    termios settings = before;
    makeRaw(settings);
    if (const DWORD error = applyTermios(fd, pty, settings, before))
        return failOpen(fd, error, "the device refused raw mode", true);

    auto port = std::unique_ptr<PortObject>(new (std::nothrow) PortObject);
    if (!port) return failOpen(fd, ERROR_NOT_ENOUGH_MEMORY, "not enough memory", true);
    port->fd = fd;
    port->device = info.st_rdev;
    port->overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
    port->pty = pty;
    DCB opened{};
    opened.fDtrControl = DTR_CONTROL_ENABLE;  // open raises DTR and RTS
    opened.fRtsControl = RTS_CONTROL_ENABLE;
    opened.BaudRate = 9600;
    port->dcb = dcbFromTermios(settings, opened);

    const HANDLE handle = registerObject(std::move(port));
    if (!handle) return failOpen(fd, ERROR_NOT_ENOUGH_MEMORY, "too many open handles", true);
    return handle;
}

BOOL CloseHandle(HANDLE object) {
    std::unique_ptr<Object> released = releaseObject(object);
    if (!released) return fail(ERROR_INVALID_HANDLE);
    if (released->kind != Object::Kind::Port) return kTrue;
    auto& port = static_cast<PortObject&>(*released);
    abortPending(port, false);
    abortPending(port, true);
    if (closeDevice(port.fd, true) != 0 && errno != EINTR) return failFromErrno();
    return kTrue;
}

HANDLE CreateEventA(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState, const char* name) {
    // Named events would be shared between processes; none are needed.
    if (name) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Every event is manual-reset: the transfer records use no other kind.
    (void)manualReset;
    auto event = std::unique_ptr<EventObject>(new (std::nothrow) EventObject);
    if (!event) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    event->signalled = initialState != kFalse;
    const HANDLE handle = registerObject(std::move(event));
    if (!handle) setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    // The kernel sizes its own queues.
    (void)inQueue;
    (void)outQueue;
    return kTrue;
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return fail(ERROR_INVALID_PARAMETER);
    if (flags & PURGE_RXABORT) abortPending(*port, false);
    if (flags & PURGE_TXABORT) abortPending(*port, true);
    const bool rx = (flags & PURGE_RXCLEAR) != 0;
    if (rx) clearInput(port->input);
    const bool tx = (flags & PURGE_TXCLEAR) != 0;
    if (rx || tx) {
        const int queue = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
        if (retryEintr([&] { return tcflush(port->fd, queue); }) != 0) return failFromErrno();
    }
    return kTrue;
}

BOOL SetCommMask(HANDLE file, DWORD eventMask) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    // Input is waited for through the read's event; the mask has no effect.
    (void)eventMask;
    return kTrue;
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if (!timeouts) return fail(ERROR_INVALID_PARAMETER);
    port->timeouts = *timeouts;
    return kTrue;
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    termios current{};
    if (retryEintr([&] { return tcgetattr(port->fd, &current); }) != 0) return failFromErrno();
    DCB reported = dcbFromTermios(current, port->dcb);
    if (port->pty) {
        // A pty holds no line format: report the one last set, as a line would.
        reported.BaudRate = port->dcb.BaudRate;
        reported.ByteSize = port->dcb.ByteSize;
        reported.Parity = port->dcb.Parity;
        reported.StopBits = port->dcb.StopBits;
        reported.fOutxCtsFlow = port->dcb.fOutxCtsFlow;
        reported.fRtsControl = port->dcb.fRtsControl;
    }
    *dcb = reported;
    return kTrue;
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if (!dcb) return fail(ERROR_INVALID_PARAMETER);
    if (const char* refusal = whyNotExpressible(*dcb)) return failWithReason(ERROR_INVALID_PARAMETER, refusal);

    termios before{};
    if (retryEintr([&] { return tcgetattr(port->fd, &before); }) != 0) return failFromErrno();
    termios wanted = before;
    makeRaw(wanted);
    if (!applyDcb(wanted, *dcb)) return failWithReason(ERROR_INVALID_PARAMETER, "termios refused the line settings");
    if (const DWORD error = applyTermios(port->fd, port->pty, wanted, before))
        return error == ERROR_INVALID_PARAMETER ? failWithReason(error, "the device refused the line settings")
                                                : fail(error);
    // tcsetattr succeeds when any part took; a real line must take it all.
    if (!port->pty) {
        termios applied{};
        if (retryEintr([&] { return tcgetattr(port->fd, &applied); }) != 0) return failFromErrno();
        if (!sameLineSettings(applied, wanted)) {
            (void)retryEintr([&] { return tcsetattr(port->fd, TCSANOW, &before); });
            return failWithReason(ERROR_INVALID_PARAMETER, "the device does not take these line settings");
        }
    }
    if (!setModemLines(port->fd, TIOCM_DTR, dcb->fDtrControl != DTR_CONTROL_DISABLE)) return kFalse;
    if (!setModemLines(port->fd, TIOCM_RTS, dcb->fRtsControl != RTS_CONTROL_DISABLE)) return kFalse;
    port->dcb = *dcb;
    port->dcb.DCBlength = sizeof(DCB);
    setLineSpeed(port->input, dcb->BaudRate);
    return kTrue;
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    // The core raises and drops DTR; no other function is used.
    if (function != SETDTR && function != CLRDTR) return fail(ERROR_INVALID_PARAMETER);
    return setModemLines(port->fd, TIOCM_DTR, function == SETDTR) ? kTrue : kFalse;
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    // The core reads only the result and cbInQue. The count is that of the
    // input queue; an empty queue is filled by one read of the tty, which a
    // hung-up line (a pty whose master closed) fails, unless the read just
    // before took all there was.
    InputQueue& queue = port->input;
    if (queue.held() == 0 && !knownDrained(queue)) {
        DWORD error = ERROR_SUCCESS;
        if (!lookAtTty(port->fd, queue, error)) return fail(error);
    }
    // Line errors are not tracked: a byte with a parity error reads as NUL.
    if (errors) *errors = 0;
    if (stat) {
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(queue.held());
    }
    return kTrue;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    return transfer(file, static_cast<unsigned char*>(buffer), toRead, read, overlapped, false);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    // The buffer is only read from on a write.
    return transfer(file, static_cast<unsigned char*>(const_cast<void*>(buffer)), toWrite, written, overlapped, true);
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    if (transferred) *transferred = 0;
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    if (!overlapped) return fail(ERROR_INVALID_PARAMETER);
    Transfer* t = pendingFor(*port, overlapped);
    if (t) {
        DWORD error = ERROR_SUCCESS;
        const Progress progress = advance(*port, *t, wait != kFalse ? kWaitForever : 0, error);
        if (progress == Progress::Pending) {
            overlapped->InternalHigh = t->done;
            if (transferred) *transferred = t->done;
            return fail(ERROR_IO_INCOMPLETE);
        }
        finish(*t, progress == Progress::Failed ? error : ERROR_SUCCESS);
    }
    // Complete: the record holds the outcome. A record that claims to be
    // pending with no transfer behind it was never started on this port.
    if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal == STATUS_PENDING) return fail(ERROR_INVALID_PARAMETER);
    if (overlapped->Internal != ERROR_SUCCESS) return fail(static_cast<DWORD>(overlapped->Internal));
    return kTrue;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
    EventObject* event = findEvent(object);
    if (!event) {
        setLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (event->signalled) return WAIT_OBJECT_0;
    PortObject* port = event->pendingOn ? findPort(event->pendingOn) : nullptr;
    Transfer* t = nullptr;
    if (port)
        for (Transfer& candidate : port->pending)
            if (candidate.key && candidate.key->hEvent == object) t = &candidate;
    if (!t) {
        // Nothing will signal it: the wait runs out.
        if (ms != INFINITE) Sleep(ms);
        return WAIT_TIMEOUT;
    }
    // The transfer found nothing to move when it was started or last moved
    // on: wait for the device before trying again.
    DWORD error = ERROR_SUCCESS;
    const Progress progress = advance(*port, *t, ms == INFINITE ? kWaitForever : static_cast<std::int64_t>(ms), error,
                                      Start::Poll);
    if (progress == Progress::Pending) {
        t->key->InternalHigh = t->done;
        return WAIT_TIMEOUT;
    }
    finish(*t, progress == Progress::Failed ? error : ERROR_SUCCESS);
    return WAIT_OBJECT_0;
}

BOOL CancelIo(HANDLE file) {
    PortObject* port = findPort(file);
    if (!port) return fail(ERROR_INVALID_HANDLE);
    abortPending(*port, false);
    abortPending(*port, true);
    return kTrue;
}

void Sleep(DWORD ms) {
    // Until GetTickCount's clock has moved on by `ms`: as on Windows the
    // sleep ends on a tick, so it may be up to a millisecond short of `ms`
    // but never waits for the tick after. An absolute deadline also lets a
    // signal resume the sleep with what is left.
    const std::uint64_t until = nowMs() + ms;
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(until / 1000);
    deadline.tv_nsec = static_cast<long>(until % 1000) * 1000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

DWORD GetLastError() { return lastError(); }

DWORD GetTickCount() { return static_cast<DWORD>(nowMs()); }

// Where a debugger would show the text: QUARN_DEBUG=1 writes it to
// standard error, QUARN_DEBUG=<file> appends it to that file; unset (or
// 0), it goes nowhere. Each text goes out in one write, with a line break
// after it, so that texts of several processes stay apart. A FIFO that no
// one reads, or that has no room, takes no text, and never blocks the call.
void OutputDebugStringA(const char* text) {
    const char* debug = std::getenv("QUARN_DEBUG");
    if (!text || !debug || !*debug || std::strcmp(debug, "0") == 0) return;
    const bool toStderr = std::strcmp(debug, "1") == 0;
    const int fd = toStderr ? STDERR_FILENO : posix_sink::openForAppend(debug);
    if (fd < 0) return;
    while (*text == '\n' || *text == '\r') ++text;  // the texts begin with a line break for a debugger
    char line[kFormatLimit + 2];
    const int n = std::snprintf(line, sizeof line, "%s\n", text);
    if (n > 0)
        posix_sink::write(fd, line, static_cast<std::size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
    if (!toStderr) ::close(fd);
}

DWORD FormatMessageA(DWORD flags, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, char* buffer,
                     DWORD size, void* /*arguments*/) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM)) return fail(ERROR_INVALID_PARAMETER);
    return describeError(messageId, buffer, size);
}

// COM<n> stands for the device its mapping names, told with where the
// mapping comes from (describeMapping).
DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max) {
    unsigned number = 0;
    if (!deviceName || !parsePortName(deviceName, number)) return fail(ERROR_FILE_NOT_FOUND);
    const PortMapping mapping = mapPort(number, {});
    if (mapping.source == PortSource::None) return fail(ERROR_FILE_NOT_FOUND);
    char text[3 * kPortPathLimit];
    const std::size_t length = describeMapping(number, mapping, text, sizeof text);
    if (!targetPath || max < length + 2) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(targetPath, text, length + 1);
    targetPath[length + 1] = '\0';
    return static_cast<DWORD>(length + 2);
}

int wsprintfA(char* out, const char* format, ...) {
    if (!out || !format) return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, kFormatLimit, format, args);
    va_end(args);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return n < kFormatLimit ? n : kFormatLimit - 1;
}

}  // namespace quarn::os
