#include "platform/posix/posix_transfer.h"

#include <poll.h>
#include <unistd.h>

#include "platform/posix/posix_system.h"
#include "platform/serial_timeouts.h"

namespace quarn::os::posix {

namespace {

constexpr std::int64_t kForever = kWaitForever;

std::int64_t until(std::uint64_t deadline, std::uint64_t now) {
    return deadline > now ? static_cast<std::int64_t>(deadline - now) : 0;
}

std::int64_t earlier(std::int64_t a, std::int64_t b) {
    if (a == kForever) return b;
    if (b == kForever) return a;
    return a < b ? a : b;
}

// Milliseconds the read may still wait: 0 ends it now, kForever has no bound.
std::int64_t readWait(const Transfer& t, std::uint64_t now) {
    const ReadEnd end = readEnd(t.timeouts, t.count);
    if (end.atOnce || (end.withFirstBytes && t.done > 0)) return 0;
    std::int64_t wait = end.hasTotal ? until(t.startMs + end.totalMs, now) : kForever;
    if (end.intervalMs != 0 && t.done > 0) wait = earlier(wait, until(t.lastByteMs + end.intervalMs, now));
    return wait;
}

std::int64_t writeWait(const Transfer& t, std::uint64_t now) {
    const WriteEnd end = writeEnd(t.timeouts, t.count);
    return end.hasTotal ? until(t.startMs + end.totalMs, now) : kForever;
}

// Writes as many bytes as the device takes without blocking. False when
// the device failed.
bool writeBytes(int fd, Transfer& t, DWORD& error) {
    while (t.done < t.count) {
        const ssize_t n = retryEintr([&] { return ::write(fd, t.buffer + t.done, t.count - t.done); });
        if (n > 0) {
            t.done += static_cast<DWORD>(n);
            continue;
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;
        error = errorFromErrno(errno);
        return false;
    }
    return true;
}

// Reads what the port's queue and the tty give without blocking; the tty
// is not looked at while a recent look found it empty. False when the
// device failed or hung up.
bool readBytes(PortObject& port, Transfer& t, DWORD& error) {
    InputQueue& queue = port.input;
    while (t.done < t.count) {
        if (queue.held() == 0) {
            if (knownEmpty(queue)) return true;
            if (!lookAtTty(port.fd, queue, error)) return false;
            if (queue.held() == 0) return true;
        }
        t.done += static_cast<DWORD>(takeInput(queue, t.buffer + t.done, t.count - t.done));
        t.lastByteMs = nowMs();
    }
    return true;
}

}  // namespace

Progress advance(PortObject& port, Transfer& t, std::int64_t waitMs, DWORD& error, Start start) {
    const std::uint64_t begun = nowMs();
    const std::uint64_t bound = waitMs == kWaitForever ? 0 : begun + static_cast<std::uint64_t>(waitMs);
    // Input already queued is taken at once, whatever the start.
    bool move = start == Start::Move || (!t.write && port.input.held() != 0);
    for (;;) {
        if (move && !(t.write ? writeBytes(port.fd, t, error) : readBytes(port, t, error))) return Progress::Failed;
        move = true;
        if (t.done == t.count) return Progress::Complete;
        const std::uint64_t now = nowMs();
        std::int64_t left = t.write ? writeWait(t, now) : readWait(t, now);
        if (left == 0) return Progress::Complete;
        if (waitMs != kWaitForever) {
            const std::int64_t budget = until(bound, now);
            if (budget == 0) return Progress::Pending;
            left = earlier(left, budget);
        }
        const short usable = t.write ? POLLOUT : POLLIN;
        pollfd p{port.fd, usable, 0};
        // Bounds count whole ticks, as the bound of Sleep: the wait ends when
        // the tick counter reaches now + left, not `left` ms after this moment,
        // which would overrun the bound by the part of a tick already gone.
        const timespec timeout = left == kForever ? timespec{} : untilTick(now + static_cast<std::uint64_t>(left));
        const int ready = ::ppoll(&p, 1, left == kForever ? nullptr : &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            error = errorFromErrno(errno);
            return Progress::Failed;
        }
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & usable)) {
            error = ERROR_GEN_FAILURE;
            return Progress::Failed;
        }
        // What the wait saw stands in for a look at the tty's input.
        if (!t.write && ready > 0) inputSeen(port.input);
        if (!t.write && ready == 0) noInputSeen(port.input);
    }
}

}  // namespace quarn::os::posix
