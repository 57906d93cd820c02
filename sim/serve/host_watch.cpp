/*
 * Counts opens and closes of the pty's slave through inotify and lifts the exclusive flag when the
 * count falls to zero. The simulator's own descriptor was open before the watch began, so it is
 * not in the count.
 */
#include "serve/host_watch.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quarn::sim {

HostWatch::HostWatch(const PtyPair& pty) : slave_(pty.slave) {
    // Non-blocking, so that handle() can read until nothing is left.
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    // Opens refused by the exclusive flag fail before they count as opens,
    // and leave no close behind.
    if (inotify_add_watch(notify_, pty.slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        // close() may overwrite errno, and no destructor runs for a constructor that throws.
        const int saved = errno;
        close(notify_);
        throw std::system_error(saved, std::generic_category(), "inotify_add_watch " + pty.slavePath);
    }
}

HostWatch::~HostWatch() { close(notify_); }

void HostWatch::handle() {
    alignas(inotify_event) char buffer[4096];
    bool lastClosed = false;
    for (;;) {
        const ssize_t n = read(notify_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) {
                // Counts lost: take the line as free, as after a host's close.
                hostOpens_ = 0;
                lastClosed = true;
            } else if (event->mask & IN_OPEN) {
                ++hostOpens_;
            } else if (event->mask & IN_CLOSE) {
                // A close whose open was not counted must not take the count below zero.
                if (hostOpens_ > 0) --hostOpens_;
                lastClosed = hostOpens_ == 0;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // Decided only after all waiting events are read: a close followed by a new open leaves the
    // count at 1 and the new host's flag untouched.
    if (lastClosed && hostOpens_ == 0) ioctl(slave_, TIOCNXCL);
}

}  // namespace quarn::sim
