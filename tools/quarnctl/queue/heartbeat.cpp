/*
 * Keeps a station alive in the queue from a loop that wakes once a second. start() takes the
 * station's lock before the thread exists; after that only the thread uses the connection. The
 * mutex guards `stopping_` alone and is released during database work.
 */
#include "queue/heartbeat.h"

#include <chrono>

namespace quarnctl::queue {

namespace {

constexpr auto kReapPeriod = std::chrono::seconds(1);

}  // namespace

Heartbeat::Heartbeat(std::unique_ptr<Database> db, std::string station, double leaseSeconds)
    : db_(std::move(db)), queue_(*db_), station_(std::move(station)), leaseSeconds_(leaseSeconds) {}

Heartbeat::~Heartbeat() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Heartbeat::start(std::string& error) {
    if (!queue_.lockStation(station_, error)) return false;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void Heartbeat::loop() {
    using Clock = std::chrono::steady_clock;
    // A lease of 60 s is renewed every 15 s, checked at each one-second wake.
    const auto renewPeriod = std::chrono::duration<double>(leaseSeconds_ / 4);
    Clock::time_point renewed = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kReapPeriod, [this] { return stopping_; })) {
        lock.unlock();
        const bool renewNow = Clock::now() - renewed >= renewPeriod;
        if (renewNow) renewed = Clock::now();
        beat(renewNow);
        lock.lock();
    }
}

void Heartbeat::beat(bool renewNow) {
    std::string error;
    if (!connected_) {
        // Back: the lock first, so that no one takes this station's cards as lost.
        connected_ = db_->reconnect(error) && queue_.lockStation(station_, error);
        // After an outage the leases are renewed at once, whatever the period says, and before
        // lost cards are reaped. A failed attempt is repeated at the next beat.
        renewNow = connected_;
        if (!connected_) return;
    }
    std::size_t reaped = 0;
    Failure failure = renewNow ? queue_.renew(station_, leaseSeconds_, error) : Failure::None;
    if (failure == Failure::None) failure = queue_.reapLost(station_, reaped, error);
    if (failure == Failure::Lost) connected_ = false;
}

}  // namespace quarnctl::queue
