#include "port/ticket_lock.h"

#include <chrono>
#include <thread>

namespace quarn {

void TicketLock::lock() {
    std::unique_lock<std::mutex> hold(guard_);
    const unsigned long ticket = nextTicket_++;
    std::condition_variable& slot = slots_[ticket % kSlots];
    // Asleep until served, or until next in line.
    slot.wait(hold, [&] { return ticket - serving_.load() <= 1; });
    if (serving_.load() == ticket) return;
    hold.unlock();
    // Served while watching: the load that saw it orders this thread after
    // the holder's store, so the guard is not needed to enter.
    if (watchFor(ticket)) return;
    hold.lock();
    slot.wait(hold, [&] { return serving_.load() == ticket; });
}

bool TicketLock::watchFor(unsigned long ticket) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWatchMicroseconds);
    for (;;) {
        if (serving_.load() == ticket) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

void TicketLock::unlock() {
    unsigned long next = 0;
    {
        const std::lock_guard<std::mutex> hold(guard_);
        next = serving_.load() + 1;
        serving_.store(next);
    }
    // The one served now, in case it sleeps, and the one behind it, which
    // is now next in line. Beyond kSlots waiters later tickets share these
    // slots and must not take the wake-up meant for another: all are woken.
    slots_[next % kSlots].notify_all();
    slots_[(next + 1) % kSlots].notify_all();
}

unsigned long TicketLock::holdersAndWaiters() {
    const std::lock_guard<std::mutex> hold(guard_);
    return nextTicket_ - serving_.load();
}

}  // namespace quarn
