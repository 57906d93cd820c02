// Counts the system calls the calling thread makes, through the kernel's
// syscall-entry tracepoint. Threads of the simulator are not counted.
#pragma once

#include <cstdint>

namespace quarn::bench {

class SyscallCounter {
public:
    // Opens the counter for this thread; available() tells whether the
    // kernel allowed it (tracefs readable, perf events permitted).
    SyscallCounter();
    ~SyscallCounter();
    SyscallCounter(const SyscallCounter&) = delete;
    SyscallCounter& operator=(const SyscallCounter&) = delete;

    bool available() const { return fd_ >= 0; }
    // System calls since the counter was opened (0 when unavailable).
    std::uint64_t read() const;

private:
    int fd_ = -1;
};

}  // namespace quarn::bench
