/*
 * Translates errno values to Windows codes, keeps each thread's last error with the detail behind
 * it, and supplies the monotonic time for bounded waits. The fail functions record an error and
 * return kFalse for the caller to pass on; lastError and describeError read that record later on
 * the same thread. Each new error replaces the whole record, so an errno or a reason never
 * outlives the code it came with.
 */
#include "platform/posix/posix_system.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace quarn::os::posix {

namespace {
// The thread's last error. Initial-exec: the block sits in the thread's
// static TLS, also when an application loads the library with dlopen, where
// the default model would have glibc allocate it at the thread's first call
// (and abort the process when that allocation fails).
struct LastError {
    DWORD code = ERROR_SUCCESS;
    // What lies behind it: the errno it came from, or a reason.
    int errnoValue = 0;
    const char* reason = nullptr;
};
__attribute__((tls_model("initial-exec"))) thread_local LastError t_last;

const char* codeText(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return "success";
        case ERROR_FILE_NOT_FOUND: return "no such device";
        case ERROR_ACCESS_DENIED: return "access denied";
        case ERROR_INVALID_HANDLE: return "invalid handle";
        case ERROR_NOT_ENOUGH_MEMORY: return "not enough memory";
        case ERROR_GEN_FAILURE: return "the device does not work";
        case ERROR_INVALID_PARAMETER: return "invalid parameter";
        case ERROR_OPERATION_ABORTED: return "the transfer was aborted";
        case ERROR_IO_INCOMPLETE: return "the transfer is not complete";
        case ERROR_IO_PENDING: return "the transfer is under way";
        default: return nullptr;
    }
}
}  // namespace

// Assigning a fresh record clears errnoValue and reason, so setLastErrorFromErrno and
// failWithReason call this first and add their detail afterwards.
void setLastError(DWORD code) { t_last = LastError{code}; }
DWORD lastError() { return t_last.code; }

void setLastErrorFromErrno(int error) {
    setLastError(errorFromErrno(error));
    t_last.errnoValue = error;
}

BOOL failWithReason(DWORD code, const char* reason) {
    setLastError(code);
    t_last.reason = reason;
    return kFalse;
}

// The recorded detail counts only while `code` is still the thread's last error, a reason before
// an errno; any other code gets its fixed text or its number.
DWORD describeError(DWORD code, char* out, DWORD size) {
    if (!out || size == 0) return 0;
    char system[128] = "";
    const char* text = nullptr;
    if (code == t_last.code && t_last.reason) {
        text = t_last.reason;
    } else if (code == t_last.code && t_last.errnoValue) {
        // The GNU strerror_r returns the text, which need not lie in `system`, so the result is
        // used and not the buffer.
        text = strerror_r(t_last.errnoValue, system, sizeof system);
    } else {
        text = codeText(code);
    }
    const int n = text ? std::snprintf(out, size, "%s", text)
                       : std::snprintf(out, size, "error %u", static_cast<unsigned>(code));
    if (n < 0) return 0;
    // snprintf returns the uncut length: "access denied" with size 8 gives 13, but 7 characters
    // were written, so 7 is returned.
    return static_cast<DWORD>(n < static_cast<int>(size) ? n : static_cast<int>(size) - 1);
}

DWORD errorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
        case ENOTDIR: return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        // Windows, too, reports a COM port that is already open as access denied.
        case EBUSY: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL:
        case ENOTTY: return ERROR_INVALID_PARAMETER;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_GEN_FAILURE;
    }
}

BOOL failFromErrno() {
    setLastErrorFromErrno(errno);
    return kFalse;
}

BOOL fail(DWORD code) {
    setLastError(code);
    return kFalse;
}

std::uint64_t nowMs() {
    // steady_clock is CLOCK_MONOTONIC here, without an error path.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

timespec untilTick(std::uint64_t tickMs) {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // nowMs() truncates, so a tick begins on a whole millisecond: at 5000.7 ms, tick 5010 is 9.3
    // ms away, which gives {0, 9300000}.
    const std::int64_t left = static_cast<std::int64_t>(tickMs) * 1000000 - now;
    if (left <= 0) return timespec{};
    return timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
}

}  // namespace quarn::os::posix
