// The tty's input taken off it ahead of the caller's reads, as a serial
// driver holds received bytes in its own queue. Each look at the tty is one
// read that takes all it holds, so that learning the count waiting also
// brings the bytes, and the read that follows needs no system call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace quarn::os::posix {

struct InputQueue {
    static constexpr std::size_t kSize = 4096;  // a tty's input buffer
    unsigned char bytes[kSize];
    std::size_t start = 0;
    std::size_t end = 0;
    // When a look last found the tty holding nothing more (steady clock,
    // ns), whether that look brought bytes, and how long the finding stands:
    // one character time at the port's speed, at most kFreshLookNs. A UART's
    // FIFO keeps bytes from the driver that long and more, so no caller can
    // tell the difference. A read may then go pending without a look of its
    // own (its wait sees the tty itself), and the count asked for just
    // behind a read that took all the input needs no second look; a count
    // after a look that found nothing looks again, so a line that hangs up
    // between two counts fails the second.
    std::int64_t emptyAtNs = kUnknown;
    bool emptyAfterInput = false;
    std::int64_t freshNs = kFreshLookNs;

    static constexpr std::int64_t kUnknown = -1;
    static constexpr std::int64_t kFreshLookNs = 50'000;

    std::size_t held() const { return end - start; }
};

// The speed of the line sets how long a look stands.
void setLineSpeed(InputQueue& queue, DWORD baudRate);
// Forgets the bytes held and what the last look found (PurgeComm).
void clearInput(InputQueue& queue);
// The tty is known to hold nothing: nothing is queued and the last look,
// recent enough, found it empty.
bool knownEmpty(const InputQueue& queue);
// knownEmpty, by a look that brought bytes: a count needs no look of its own.
bool knownDrained(const InputQueue& queue);
// The tty has shown input (a wait saw it readable): the next look reads.
void inputSeen(InputQueue& queue);
// A wait that ran out without input: the tty is empty as of now.
void noInputSeen(InputQueue& queue);
// Moves up to `count` queued bytes into `to`; the count moved.
std::size_t takeInput(InputQueue& queue, unsigned char* to, std::size_t count);
// Reads what the tty holds into the empty queue: true with the bytes queued
// (none when there were none); false when the read failed or the line hung
// up, with `error` set.
bool lookAtTty(int fd, InputQueue& queue, DWORD& error);

}  // namespace quarn::os::posix
