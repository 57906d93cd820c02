// Reads and writes on a non-blocking tty with the time-outs of COMMTIMEOUTS,
// as the Windows serial driver applies them.
#pragma once

#include "platform/posix/posix_handles.h"

namespace quarn::os::posix {

enum class Progress { Complete, Pending, Failed };

// Blocks without a bound (waitMs), or waits for the device first (start).
constexpr std::int64_t kWaitForever = -1;
enum class Start { Move, Poll };

// Moves `t` on: takes (from the port's input queue first, posix_input.h) or
// gives what the device allows at once and blocks
// until the transfer is complete, its time-outs end it (that is a completion
// with the count so far) or the device fails (`error` says why). It blocks
// for at most `waitMs` (0: not at all) and returns Pending when that ends
// first. With Start::Poll it waits for the device before it moves bytes: for
// a transfer that has just found nothing to move. A signal resumes the wait
// with what is left of its time.
Progress advance(PortObject& port, Transfer& t, std::int64_t waitMs, DWORD& error, Start start = Start::Move);

}  // namespace quarn::os::posix
