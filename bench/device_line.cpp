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

// What is crossing the wire in each direction, and when each direction is
// next free: a piece starts crossing once the one before it has crossed.
struct Wire {
    std::deque<OnWire> inbound;   // host bytes crossing to the device
    std::deque<OnWire> outbound;  // device bytes crossing to the host
    Clock::time_point inboundFree;
    Clock::time_point outboundFree;
};

// Hands each piece of host input to the device once it has crossed whole,
// and puts the device's answers on the wire behind what is already there.
void handOverCrossedInput(Wire& wire, sim::Device& device, std::mutex& mutex, std::uint32_t baud) {
    while (!wire.inbound.empty() &&
           arrived(wire.inbound.front(), Clock::now(), baud) == wire.inbound.front().bytes.size()) {
        OnWire& piece = wire.inbound.front();
        std::vector<sim::Chunk> chunks;
        {
            std::lock_guard<std::mutex> lock(mutex);
            chunks = device.receive(piece.bytes.data(), piece.bytes.size());
        }
        const Clock::time_point crossed = piece.start + wireTime(piece.bytes.size(), baud);
        for (sim::Chunk& chunk : chunks) {
            const Clock::time_point due = crossed + std::chrono::milliseconds(chunk.delayMs);
            const Clock::time_point start = wire.outboundFree > due ? wire.outboundFree : due;
            wire.outboundFree = start + wireTime(chunk.bytes.size(), baud);
            wire.outbound.push_back({start, std::move(chunk.bytes), 0});
        }
        wire.inbound.pop_front();
    }
}

// Puts on the pty what has crossed to the host. True when the pty is full.
bool writeArrivedOutput(int master, std::deque<OnWire>& outbound, std::uint32_t baud) {
    while (!outbound.empty()) {
        OnWire& head = outbound.front();
        const std::size_t ready = arrived(head, Clock::now(), baud);
        if (ready == head.sent) break;
        const ssize_t n = write(master, head.bytes.data() + head.sent, ready - head.sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0) {
            outbound.clear();
            break;
        }
        head.sent += static_cast<std::size_t>(n);
        if (head.sent == head.bytes.size()) outbound.pop_front();
    }
    return false;
}

// When the next byte is due in either direction (max: nothing is due; the
// pty's output waits for room while it is full).
Clock::time_point nextArrival(const Wire& wire, bool blocked, std::uint32_t baud) {
    Clock::time_point next = Clock::time_point::max();
    if (!wire.inbound.empty()) next = wire.inbound.front().start + wireTime(wire.inbound.front().bytes.size(), baud);
    if (!wire.outbound.empty() && !blocked) {
        const OnWire& head = wire.outbound.front();
        const Clock::time_point byteDue = head.start + wireTime(head.sent + 1, baud);
        if (byteDue < next) next = byteDue;
    }
    return next;
}

enum class Wake { Stop, HostInput, Other };

// Sleeps until host input, room on a full pty, `next` or the stop signal.
Wake sleepUntil(Clock::time_point next, int master, bool blocked, int stop) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (next != Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
        wait.tv_sec = left > 0 ? left / 1000000000 : 0;
        wait.tv_nsec = left > 0 ? left % 1000000000 : 0;
        timeout = &wait;
    }
    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}, {stop, POLLIN, 0}};
    if (ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "ppoll");
    if (fds[1].revents & POLLIN) return Wake::Stop;
    return fds[0].revents & POLLIN ? Wake::HostInput : Wake::Other;
}

// Reads all the host has written and puts it on the wire to the device.
void takeHostInput(int master, Wire& wire, std::uint32_t baud) {
    std::vector<std::uint8_t> piece;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            piece.insert(piece.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (piece.empty()) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point start = wire.inboundFree > now ? wire.inboundFree : now;
    wire.inboundFree = start + wireTime(piece.size(), baud);
    wire.inbound.push_back({start, std::move(piece), 0});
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
    Wire wire;
    wire.inboundFree = Clock::now();
    wire.outboundFree = wire.inboundFree;
    for (;;) {
        handOverCrossedInput(wire, device_, mutex_, baud_);
        const bool blocked = writeArrivedOutput(pty_.master, wire.outbound, baud_);
        switch (sleepUntil(nextArrival(wire, blocked, baud_), pty_.master, blocked, wake_[0])) {
            case Wake::Stop: return;
            case Wake::HostInput: takeHostInput(pty_.master, wire, baud_); break;
            case Wake::Other: break;
        }
    }
}

}  // namespace quarn::bench
