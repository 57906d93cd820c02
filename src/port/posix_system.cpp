/*
 * Keeps one last-error code per thread, so a failure on one thread never overwrites another's. The
 * fail helpers store the code and return kFalse together. failFromErrno must run straight after
 * the failing call, before another call changes errno.
 */
#include "port/posix_system.h"

#include <chrono>

namespace quarn::os::posix {

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

void setLastError(DWORD code) { t_lastError = code; }
DWORD lastError() { return t_lastError; }

// Several errno values share one code: EBUSY, like EACCES, becomes ERROR_ACCESS_DENIED, and
// unlisted ones end as ERROR_GEN_FAILURE.
DWORD errorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ENOTTY:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

BOOL failFromErrno() { return fail(errorFromErrno(errno)); }

BOOL fail(DWORD code) {
    t_lastError = code;
    return kFalse;
}

std::uint64_t nowMs() {
    // steady_clock is CLOCK_MONOTONIC here, without an error path.
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace quarn::os::posix
