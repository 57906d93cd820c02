#include "exports/ticket_lock.h"

namespace quarn {

void TicketLock::lock() {
    std::unique_lock<std::mutex> hold(guard_);
    const unsigned long ticket = nextTicket_++;
    slots_[ticket % kSlots].wait(hold, [&] { return serving_ == ticket; });
}

void TicketLock::unlock() {
    unsigned long next = 0;
    {
        const std::lock_guard<std::mutex> hold(guard_);
        next = ++serving_;
    }
    // Beyond kSlots waiters later tickets share the slot and must not take
    // the wake-up meant for another: all on it are woken.
    slots_[next % kSlots].notify_all();
}

void TicketLock::wakeNextEarly() {
    unsigned long next = 0;
    {
        const std::lock_guard<std::mutex> hold(guard_);
        if (nextTicket_ - serving_ < 2) return;
        next = serving_ + 1;
    }
    slots_[next % kSlots].notify_all();
}

unsigned long TicketLock::holdersAndWaiters() {
    const std::lock_guard<std::mutex> hold(guard_);
    return nextTicket_ - serving_;
}

}  // namespace quarn
