#include "os_handoff.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn::bench {

double medianOsHandOffUs(int handOffs) {
    using Clock = std::chrono::steady_clock;
    std::mutex guard;
    std::condition_variable turnChanged;
    int turn = 0;  // whose turn: 0 this thread, 1 the other
    Clock::time_point woken;
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(handOffs));

    // The other thread waits for its turn, notes when it runs and hands back.
    std::thread other([&] {
        for (int i = 0; i < handOffs; ++i) {
            std::unique_lock<std::mutex> hold(guard);
            turnChanged.wait(hold, [&] { return turn == 1; });
            woken = Clock::now();
            turn = 0;
            hold.unlock();
            turnChanged.notify_all();
        }
    });
    for (int i = 0; i < handOffs; ++i) {
        std::unique_lock<std::mutex> hold(guard);
        turn = 1;
        hold.unlock();
        const Clock::time_point handed = Clock::now();
        turnChanged.notify_all();
        hold.lock();
        turnChanged.wait(hold, [&] { return turn == 0; });
        samples.push_back(std::chrono::duration<double, std::micro>(woken - handed).count());
        hold.unlock();
        // Let the other thread go to sleep before the next hand-off, as a
        // waiter of the port lock sleeps for a whole call.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    other.join();
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace quarn::bench
