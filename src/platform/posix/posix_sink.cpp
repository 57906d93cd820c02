/*
 * Opens and writes output files so that neither a full FIFO nor one whose reader left stops the
 * calling process. write keeps a SigpipeHeld for its whole run, tells it when a write failed with
 * EPIPE, and turns the outcome into a Written value. It counts on a non-blocking descriptor, as
 * openForAppend makes it: on a blocking one a full FIFO would make it wait.
 */
#include "platform/posix/posix_sink.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace quarn::posix_sink {

namespace {

// Holds SIGPIPE back in this thread for its lifetime. A SIGPIPE that was
// already pending stays so; one raised meanwhile is taken before the mask
// is restored, so that it is never delivered.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // A pending SIGPIPE is blocked already, and a new one would merge with it; masking and
        // taking are then skipped, so that the earlier one is not lost.
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = !wasPending_ && pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~SigpipeHeld() {
        if (!held_) return;
        if (raised_) {
            const timespec none{};
            while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    void raised() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
    bool held_ = false;
    bool raised_ = false;
};

}  // namespace

int openForAppend(const char* path) {
    int fd = -1;
    do {
        fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

Written write(int fd, const char* text, std::size_t length) {
    const int savedErrno = errno;
    SigpipeHeld held;
    Written result = Written::Whole;
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Earlier rounds may have written the start of the text; only the rest is left out.
            result = Written::Dropped;
            break;
        }
        if (n <= 0) {
            if (n < 0 && errno == EPIPE) held.raised();
            result = Written::Ended;
            break;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
    errno = savedErrno;
    return result;
}

}  // namespace quarn::posix_sink
