/*
 * Runs a simulated device behind a modelled serial line. The server thread reads host bytes from
 * the pty master, queues them as timed pieces, passes each to the device once it has crossed, and
 * queues the answers to be written back as their bytes fall due. The queues belong to that thread
 * alone; the mutex guards only the device, which callers also reach. The constructor starts the
 * thread last, and the destructor wakes and joins it before closing any descriptor.
 */
#include "device_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <system_error>
#include <vector>

namespace quarn::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes on the wire: the k-th (from 1) has arrived at start + k byte times.
struct OnWire {
    // May lie in the future, while earlier bytes occupy the line or the device delays its answer.
    Clock::time_point start;
    std::vector<std::uint8_t> bytes;
    // Bytes already written to the pty; used for outbound pieces only.
    std::size_t sent = 0;
};

// Ten bits a byte, rounded down to the nanosecond: one byte at 9600 baud takes 1041666 ns.
Clock::duration wireTime(std::size_t bytes, std::uint32_t baud) {
    if (baud == 0) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(bytes) * 10 * 1000000000LL / baud));
}

// Bytes of `w` that have arrived by `now`.
std::size_t arrived(const OnWire& w, Clock::time_point now, std::uint32_t baud) {
    if (now < w.start) return 0;  // a piece the device holds back
    // The end is tested against wireTime itself because the division below rounds down too. One
    // byte at 9600 baud is due at 1041666 ns, yet 1041666 * 9600 / 10^10 gives 0.
    if (baud == 0 || now >= w.start + wireTime(w.bytes.size(), baud)) return w.bytes.size();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - w.start).count();
    return static_cast<std::size_t>(ns * baud / (10 * 1000000000LL));
}

}  // namespace

DeviceLine::DeviceLine(std::uint32_t baud, const sim::Behaviour& behaviour) : baud_(baud), pty_(sim::openPty()) {
    device_.behaviour() = behaviour;
    if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    // Started last: serve() uses the pty, the pipe and the behaviour set above without waiting for
    // them.
    server_ = std::thread([this] { serve(); });
}

DeviceLine::~DeviceLine() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    // Pieces still crossing are dropped. Joining first keeps the thread from polling a closed
    // descriptor.
    server_.join();
    close(wake_[0]);
    close(wake_[1]);
    sim::closePty(pty_);
}

// Answers already queued keep their bytes and times.
void DeviceLine::setBehaviour(const sim::Behaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    device_.behaviour() = behaviour;
}

std::size_t DeviceLine::framesTaken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.state().frames.size();
}

int DeviceLine::replyFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.state().counters.replyFrames;
}

void DeviceLine::serve() {
    // Wake-ups a byte time apart need a timer that keeps to the microsecond.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::deque<OnWire> inbound;   // host bytes crossing to the device
    std::deque<OnWire> outbound;  // device bytes crossing to the host
    // When each direction's last scheduled byte has crossed. They are separate, so both directions
    // can carry bytes at once.
    Clock::time_point inboundFree = Clock::now();
    Clock::time_point outboundFree = inboundFree;
    const int master = pty_.master;

    for (;;) {
        // Hand over each piece of host input once it has crossed whole.
        while (!inbound.empty() && arrived(inbound.front(), Clock::now(), baud_) == inbound.front().bytes.size()) {
            OnWire& piece = inbound.front();
            std::vector<sim::Chunk> chunks;
            {
                // Held for the device call only, so callers never wait for pty traffic.
                std::lock_guard<std::mutex> lock(mutex_);
                chunks = device_.receive(piece.bytes.data(), piece.bytes.size());
            }
            // Taken from the model and not from the clock, so a late wake-up does not push the
            // reply back.
            const Clock::time_point crossed = piece.start + wireTime(piece.bytes.size(), baud_);
            for (sim::Chunk& chunk : chunks) {
                const Clock::time_point due = crossed + std::chrono::milliseconds(chunk.delayMs);
                // At 9600 baud a 4-byte command crosses in 4.17 ms. An undelayed 1-byte answer
                // then ends at 5.21 ms, and a second undelayed chunk starts there, not at 4.17.
                const Clock::time_point start = outboundFree > due ? outboundFree : due;
                outboundFree = start + wireTime(chunk.bytes.size(), baud_);
                outbound.push_back({start, std::move(chunk.bytes), 0});
            }
            inbound.pop_front();
        }
        // Put on the pty what has crossed to the host.
        bool blocked = false;
        while (!outbound.empty()) {
            OnWire& head = outbound.front();
            const std::size_t ready = arrived(head, Clock::now(), baud_);
            if (ready == head.sent) break;
            const ssize_t n = write(master, head.bytes.data() + head.sent, ready - head.sent);
            if (n < 0 && errno == EINTR) continue;
            // The pty has no room. The rest waits for POLLOUT, since a timer for bytes already due
            // would expire at once and spin.
            if (n < 0 && errno == EAGAIN) {
                blocked = true;
                break;
            }
            if (n < 0) {
                outbound.clear();
                break;
            }
            head.sent += static_cast<std::size_t>(n);
            if (head.sent == head.bytes.size()) outbound.pop_front();
        }

        // Sleep until input, the next arrival or the wake-up.
        Clock::time_point next = Clock::time_point::max();
        if (!inbound.empty()) next = inbound.front().start + wireTime(inbound.front().bytes.size(), baud_);
        if (!outbound.empty() && !blocked) {
            const OnWire& head = outbound.front();
            // Due time of the first unsent byte, counted from the head's start even if that is
            // still ahead.
            const Clock::time_point byteDue = head.start + wireTime(head.sent + 1, baud_);
            if (byteDue < next) next = byteDue;
        }
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
            // A moment already past becomes a zero timeout, because ppoll rejects negative ones.
            // With nothing due, the null timeout waits for a descriptor.
            wait.tv_sec = left > 0 ? left / 1000000000 : 0;
            wait.tv_nsec = left > 0 ? left % 1000000000 : 0;
            timeout = &wait;
        }
        // POLLOUT is requested only while blocked; a writable pty would otherwise end every wait
        // immediately.
        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}, {wake_[0], POLLIN, 0}};
        if (ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "ppoll");
        if (fds[1].revents & POLLIN) return;

        if (fds[0].revents & POLLIN) {
            std::vector<std::uint8_t> piece;
            std::uint8_t buffer[4096];
            // Everything readable now forms one piece, even if the host wrote it in several calls.
            for (;;) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) {
                    piece.insert(piece.end(), buffer, buffer + n);
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            if (!piece.empty()) {
                // A piece starts crossing once the one before it has crossed.
                const Clock::time_point now = Clock::now();
                // Bytes read while the line is busy queue behind it; on an idle line they start
                // now.
                const Clock::time_point start = inboundFree > now ? inboundFree : now;
                inboundFree = start + wireTime(piece.size(), baud_);
                inbound.push_back({start, std::move(piece), 0});
            }
        }
    }
}

}  // namespace quarn::bench
