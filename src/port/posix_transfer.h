// Reads and writes on a non-blocking tty with the time-outs of COMMTIMEOUTS,
// as the Windows serial driver applies them.
#pragma once

#include "port/posix_handles.h"

namespace quarn::os::posix {

enum class Progress { Complete, Pending, Failed };

// Moves `t` on: takes or gives what the device allows at once and, when
// `wait`, blocks until the transfer is complete, its time-outs end it (that
// is a completion with the count so far) or the device fails (`error` says
// why). Without `wait` it returns Pending where it would have blocked.
Progress advance(int fd, Transfer& t, bool wait, DWORD& error);

}  // namespace quarn::os::posix
