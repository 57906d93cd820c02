#include "serve/line_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <system_error>
#include <utility>
#include <vector>

#include "link/frame.h"

namespace quarn::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Input closer together than this belongs to one piece.
constexpr int kQuietMs = 2;
// How long to wait before looking again at a line that hung up.
constexpr int kHangUpPauseMs = 20;
constexpr std::size_t kMaxPiece = std::size_t{64} * 1024;

struct Pending {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
};

enum class ReadResult { Data, Nothing, HungUp };

// The host writes its ACK or NAK of a reply on its own, and nothing follows
// it within the exchange: waiting kQuietMs for more would only hold back
// the trace of the exchange's last byte.
bool isLoneAnswer(const std::vector<std::uint8_t>& piece) {
    return piece.size() == 1 && (piece[0] == quarn::ACK || piece[0] == quarn::NAK);
}

// Reads what is waiting and what follows within kQuietMs.
ReadResult readPiece(int fd, std::vector<std::uint8_t>& piece) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            piece.insert(piece.end(), buffer, buffer + n);
            if (piece.size() >= kMaxPiece) return ReadResult::Data;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd more{fd, POLLIN, 0};
            if (!piece.empty() && !isLoneAnswer(piece) && poll(&more, 1, kQuietMs) > 0 && (more.revents & POLLIN))
                continue;
            return piece.empty() ? ReadResult::Nothing : ReadResult::Data;
        }
        // 0 or EIO: no one holds the other end just now.
        return piece.empty() ? ReadResult::HungUp : ReadResult::Data;
    }
}

int millisUntil(Clock::time_point due) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

// Waits for the line, the wake-up pipe or the watched descriptor. A hung-up
// line reports so at once: then the others alone are waited on a while.
void waitForEvents(pollfd* fds, nfds_t count, bool hungUp, int timeout) {
    const int ready = hungUp ? poll(&fds[1], count - 1, kHangUpPauseMs) : poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

// The device's answer, waiting for its time on the line.
class LineServer::Outbox {
public:
    void add(std::vector<Chunk> chunks) {
        Clock::time_point at = Clock::now();
        for (Chunk& chunk : chunks) {
            at += std::chrono::milliseconds(chunk.delayMs);
            // Bytes keep their order even when a later answer is due sooner.
            if (!queue_.empty() && queue_.back().due > at) at = queue_.back().due;
            queue_.push_back({at, std::move(chunk.bytes), 0});
        }
    }

    // How long until the next bytes are due; -1 when none wait.
    int millisUntilDue() const { return queue_.empty() ? -1 : millisUntil(queue_.front().due); }

    // Writes what is due. True when the line takes no more just now.
    bool sendDue(int fd, const Tap& tap) {
        while (!queue_.empty() && queue_.front().due <= Clock::now()) {
            Pending& head = queue_.front();
            const ssize_t n = write(fd, head.bytes.data() + head.sent, head.bytes.size() - head.sent);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n < 0) {
                // Nobody to hear it: what was to be said is lost with the line.
                queue_.clear();
                return false;
            }
            if (tap) tap(head.bytes.data() + head.sent, static_cast<std::size_t>(n));
            head.sent += static_cast<std::size_t>(n);
            if (head.sent == head.bytes.size()) queue_.pop_front();
        }
        return false;
    }

private:
    std::deque<Pending> queue_;
};

LineServer::LineServer(Responder& device, std::mutex& deviceMutex, int fd)
    : device_(device), mutex_(deviceMutex), fd_(fd) {
    if (pipe(wake_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    fcntl(wake_[0], F_SETFL, O_NONBLOCK);
    fcntl(wake_[1], F_SETFL, O_NONBLOCK);
}

LineServer::~LineServer() {
    close(wake_[0]);
    close(wake_[1]);
}

void LineServer::stop() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
}

void LineServer::run() {
    Outbox outbox;
    bool waitWritable = false;
    bool hungUp = false;
    for (;;) {
        pollfd fds[3] = {{fd_, static_cast<short>(POLLIN | (waitWritable ? POLLOUT : 0)), 0},
                         {wake_[0], POLLIN, 0},
                         {watchFd_, POLLIN, 0}};
        waitForEvents(fds, watchFd_ >= 0 ? 3 : 2, hungUp, waitWritable ? -1 : outbox.millisUntilDue());
        if (fds[2].revents & POLLIN) watchReady_();
        if (fds[1].revents & POLLIN) {
            drain(wake_[0]);
            return;
        }
        // After a hang-up the line is looked at again whatever poll said.
        const bool lookAgain = std::exchange(hungUp, false);
        if (lookAgain || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) hungUp = takeHostInput(outbox);
        waitWritable = outbox.sendDue(fd_, deviceTap_);
    }
}

bool LineServer::takeHostInput(Outbox& outbox) {
    std::vector<std::uint8_t> piece;
    const ReadResult result = readPiece(fd_, piece);
    if (!piece.empty()) {
        if (hostTap_) hostTap_(piece.data(), piece.size());
        std::vector<Chunk> chunks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chunks = device_.receive(piece.data(), piece.size());
        }
        outbox.add(std::move(chunks));
    }
    return result == ReadResult::HungUp;
}

}  // namespace quarn::sim
