// A first-come-first-served lock: each thread draws a ticket and enters when
// its number is served. A thread that leaves wakes the next ticket's waiter
// alone, not every waiter, so a queue of threads keeps the pace of one.
// The waiter next in line watches for its turn, for a short while, instead of
// sleeping through it: a hand-off then costs no wake-up, which on a fast line
// would take a good part of a call's time. It is woken for that when it moves
// up to next in line, while the call ahead of it still runs.
// Nothing is allocated: the waiters sleep on a fixed set of condition
// variables, one per ticket modulo their count; more waiters than that share
// a condition variable and a hand-off wakes those that share it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quarn {

class TicketLock {
public:
    static constexpr std::size_t kSlots = 32;
    // How long the waiter next in line watches before it sleeps: longer
    // than a call on a fast line, a small share of one on a slow line.
    static constexpr long kWatchMicroseconds = 1000;

    void lock();
    void unlock();

    // Threads that hold or wait for the lock.
    unsigned long holdersAndWaiters();

private:
    // True once `ticket` is served; false when the watch ran out.
    bool watchFor(unsigned long ticket) const;

    std::mutex guard_;
    std::condition_variable slots_[kSlots];
    unsigned long nextTicket_ = 0;
    // Changed under guard_; read without it by the watching waiter.
    std::atomic<unsigned long> serving_{0};
};

}  // namespace quarn
