// System-call helpers of the POSIX platform: the thread's last error, errno
// translated to the Windows error codes, EINTR retries and the monotonic
// millisecond clock.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace quarn::os::posix {

constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;

// Setting the last error also sets what FormatMessageA says of it: the
// system's text of an errno, a reason of our own, or the code's own text.
void setLastError(DWORD code);
DWORD lastError();
DWORD errorFromErrno(int error);
// Sets the last error from errno; returns kFalse for the caller to pass on.
BOOL failFromErrno();
BOOL fail(DWORD code);
// As fail(), with `reason` (a text that lives for the process) to report.
BOOL failWithReason(DWORD code, const char* reason);
void setLastErrorFromErrno(int error);
// The text FormatMessageA gives for `code`, into `out` (at most `size`
// bytes with the NUL); returns its length.
DWORD describeError(DWORD code, char* out, DWORD size);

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
// Time from now until nowMs() reaches `tickMs`, as a relative timeout for
// ppoll (zero once it has).
timespec untilTick(std::uint64_t tickMs);

}  // namespace quarn::os::posix
