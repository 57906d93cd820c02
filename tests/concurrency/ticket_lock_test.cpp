// The port's ticket lock on its own: threads enter in the order they came,
// one at a time, also when more threads wait than the lock has condition
// variables and when each holder wakes the next waiter ahead of its unlock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "exports/ticket_lock.h"

namespace quarn {
namespace {

class TicketLockOrder : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TicketLockOrder, WaitersEnterInTheOrderTheyArrived) {
    const std::size_t waiters = GetParam();
    TicketLock lock;
    std::mutex orderGuard;
    std::vector<std::size_t> order;
    std::vector<std::thread> threads;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};  // entries while another thread was in
    lock.lock();
    for (std::size_t i = 0; i < waiters; ++i) {
        threads.emplace_back([&, i] {
            lock.lock();
            if (++inside != 1) ++overlaps;
            {
                const std::lock_guard<std::mutex> hold(orderGuard);
                order.push_back(i);
            }
            // Woken ahead, the next waiter must still wait for the unlock.
            lock.wakeNextEarly();
            for (int spin = 0; spin < 100; ++spin) std::this_thread::yield();
            --inside;
            lock.unlock();
        });
        // The next thread starts only once this one has drawn its ticket.
        while (lock.holdersAndWaiters() != i + 2) std::this_thread::yield();
    }
    lock.unlock();
    for (std::thread& t : threads) t.join();
    std::vector<std::size_t> expected(waiters);
    for (std::size_t i = 0; i < waiters; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(lock.holdersAndWaiters(), 0u);
}

// A few waiters, each on a condition variable of its own; and more waiters
// than condition variables, where later tickets share them.
INSTANTIATE_TEST_SUITE_P(Waiters, TicketLockOrder, ::testing::Values(3, TicketLock::kSlots + 5));

}  // namespace
}  // namespace quarn
