// Serves a Responder (the simulated device, or a replay) on a file descriptor (a pty master or a serial device) in
// real time: what the host writes goes to the device, and the device's
// chunks go out with their delays. Input that comes in quick succession is
// gathered into one piece first, so that a frame reaches the device whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "device/responder.h"

namespace quarn::sim {

class LineServer {
public:
    using Tap = std::function<void(const std::uint8_t* data, std::size_t length)>;

    // `fd` must be non-blocking; the server does not close it. `deviceMutex`
    // is held while the device is used, so that others may read its state.
    LineServer(Responder& device, std::mutex& deviceMutex, int fd);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Called on the serving thread with each piece of host input, and with
    // each piece of device output as it is written.
    void onHostBytes(Tap tap) { hostTap_ = std::move(tap); }
    void onDeviceBytes(Tap tap) { deviceTap_ = std::move(tap); }
    // Also waits on `fd`, and calls `ready` on the serving thread whenever it
    // is readable (a HostWatch of the pty served).
    void alsoWatch(int fd, std::function<void()> ready) {
        watchFd_ = fd;
        watchReady_ = std::move(ready);
    }

    // Serves until stop(). A hang-up on the line is waited out: the host may
    // open it again.
    void run();
    // Safe from any thread and from a signal handler.
    void stop();

private:
    class Outbox;
    // Reads a piece of host input and queues the device's answer to it; true
    // when the line has hung up.
    bool takeHostInput(Outbox& outbox);

    Responder& device_;
    std::mutex& mutex_;
    int fd_;
    int wake_[2] = {-1, -1};
    Tap hostTap_;
    Tap deviceTap_;
    int watchFd_ = -1;
    std::function<void()> watchReady_;
};

}  // namespace quarn::sim
