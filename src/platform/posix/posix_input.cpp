#include "platform/posix/posix_input.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/posix/posix_system.h"

namespace quarn::os::posix {

namespace {

std::int64_t nowNs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

}  // namespace

void setLineSpeed(InputQueue& queue, DWORD baudRate) {
    // Ten bits a character.
    const std::int64_t characterNs = baudRate != 0 ? 10'000'000'000LL / baudRate : InputQueue::kFreshLookNs;
    queue.freshNs = characterNs < InputQueue::kFreshLookNs ? characterNs : InputQueue::kFreshLookNs;
}

void clearInput(InputQueue& queue) {
    queue.start = queue.end = 0;
    queue.emptyAtNs = InputQueue::kUnknown;
}

bool knownEmpty(const InputQueue& queue) {
    return queue.held() == 0 && queue.emptyAtNs != InputQueue::kUnknown && nowNs() - queue.emptyAtNs < queue.freshNs;
}

bool knownDrained(const InputQueue& queue) { return queue.emptyAfterInput && knownEmpty(queue); }

void inputSeen(InputQueue& queue) { queue.emptyAtNs = InputQueue::kUnknown; }

void noInputSeen(InputQueue& queue) {
    if (queue.held() != 0) return;
    queue.emptyAtNs = nowNs();
    queue.emptyAfterInput = false;
}

std::size_t takeInput(InputQueue& queue, unsigned char* to, std::size_t count) {
    const std::size_t n = count < queue.held() ? count : queue.held();
    std::memcpy(to, queue.bytes + queue.start, n);
    queue.start += n;
    if (queue.start == queue.end) queue.start = queue.end = 0;
    return n;
}

bool lookAtTty(int fd, InputQueue& queue, DWORD& error) {
    queue.start = queue.end = 0;
    const ssize_t n = retryEintr([&] { return ::read(fd, queue.bytes, sizeof queue.bytes); });
    if (n > 0) {
        queue.end = static_cast<std::size_t>(n);
        // A read that did not fill the queue took all there was.
        queue.emptyAtNs = queue.end < sizeof queue.bytes ? nowNs() : InputQueue::kUnknown;
        queue.emptyAfterInput = true;
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        queue.emptyAtNs = nowNs();
        queue.emptyAfterInput = false;
        return true;
    }
    // With VMIN 1 on a non-blocking tty an empty read is EAGAIN: 0 means the
    // line was hung up.
    queue.emptyAtNs = InputQueue::kUnknown;
    error = n == 0 ? ERROR_GEN_FAILURE : errorFromErrno(errno);
    return false;
}

}  // namespace quarn::os::posix
