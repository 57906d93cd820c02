// System-call helpers of the POSIX platform: the thread's last error, errno
// translated to the Windows error codes, EINTR retries and the monotonic
// millisecond clock.
#pragma once

#include <cerrno>
#include <cstdint>

#include "port/platform.h"

namespace quarn::os::posix {

constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;

void setLastError(DWORD code);
DWORD lastError();
DWORD errorFromErrno(int error);
// Sets the last error from errno; returns kFalse for the caller to pass on.
BOOL failFromErrno();
BOOL fail(DWORD code);

// Runs `call` again while it fails with EINTR.
template <typename Call>
auto retryEintr(Call call) -> decltype(call()) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

// Milliseconds of the monotonic clock.
std::uint64_t nowMs();

}  // namespace quarn::os::posix
