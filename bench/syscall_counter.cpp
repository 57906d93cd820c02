#include "syscall_counter.h"

#include <linux/perf_event.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace quarn::bench {

namespace {

// Id of the raw_syscalls:sys_enter tracepoint, or -1.
long readTracepointId() {
    static const char* const places[] = {
        "/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
        "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id",
    };
    for (const char* place : places) {
        if (std::FILE* file = std::fopen(place, "r")) {
            long id = -1;
            if (std::fscanf(file, "%ld", &id) != 1) id = -1;
            std::fclose(file);
            if (id >= 0) return id;
        }
    }
    return -1;
}

// The id, mounting tracefs first where it is not mounted yet, as perf does:
// a machine that boots without it would otherwise count nothing.
long tracepointId() {
    const long id = readTracepointId();
    if (id >= 0) return id;
    if (::mount("tracefs", "/sys/kernel/tracing", "tracefs", 0, nullptr) != 0) return -1;
    return readTracepointId();
}

}  // namespace

SyscallCounter::SyscallCounter() {
    const long id = tracepointId();
    if (id < 0) return;
    perf_event_attr attr;
    // Zero fields mean defaults: the event starts enabled, and a read yields one bare 64-bit
    // count.
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = static_cast<unsigned long long>(id);
    // The tracepoint fires in kernel mode, so excluding the kernel would count nothing.
    attr.exclude_kernel = 0;
    // This thread only, on any CPU.
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

SyscallCounter::~SyscallCounter() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t SyscallCounter::read() const {
    if (fd_ < 0) return 0;
    std::uint64_t count = 0;
    // This read is itself a system call and is counted: two reads in a row differ by 1.
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
}

}  // namespace quarn::bench
