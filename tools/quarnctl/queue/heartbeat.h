// A station's second connection, on a thread of its own: it holds the
// session's advisory lock that tells the other stations this one is alive,
// renews the station's leases at least three times a lease period, and once
// a second hands back the cards of stations that are gone. Its connection
// lost, it connects again and takes the lock again.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "queue/card_queue.h"

namespace quarnctl::queue {

class Heartbeat {
public:
    Heartbeat(std::unique_ptr<Database> db, std::string station, double leaseSeconds);
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    // Takes the station's lock; then the thread runs until destruction.
    bool start(std::string& error);

private:
    void loop();
    void beat(bool renewNow);

    std::unique_ptr<Database> db_;
    CardQueue queue_;
    std::string station_;
    double leaseSeconds_;
    bool connected_ = true;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quarnctl::queue
