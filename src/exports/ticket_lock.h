// A first-come-first-served lock: each thread draws a ticket and enters when
// its number is served. A thread that leaves wakes the next ticket's waiter
// alone, not every waiter, so that a queue of threads does not all wake to
// find it is not their turn. Waiters block in the operating system.
// Nothing is allocated: the waiters sleep on a fixed set of condition
// variables, one per ticket modulo their count; more waiters than that share
// a condition variable and a hand-off wakes those that share it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quarn {

class TicketLock {
public:
    static constexpr std::size_t kSlots = 32;

    void lock();
    void unlock();
    // Wakes the next ticket's waiter ahead of the hand-over, when there is
    // one: it finds it is not its turn yet and sleeps again until unlock,
    // whose wake-up then finds a processor already awake. Nothing spins.
    void wakeNextEarly();

    // Threads that hold or wait for the lock.
    unsigned long holdersAndWaiters();

private:
    std::mutex guard_;
    std::condition_variable slots_[kSlots];
    unsigned long nextTicket_ = 0;
    unsigned long serving_ = 0;
};

}  // namespace quarn
