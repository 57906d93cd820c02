// The simulated device on the master side of a fresh pty, served by a thread
// of its own, with a model of the wire between host and device: at `baud`
// (0: no wire, the device answers at once) every byte, in either direction,
// arrives when its ten bits have crossed, one byte after another. Each piece
// the host wrote is handed to the device as soon as it has crossed, without
// waiting for the line to fall quiet.
//
// The wire is modelled here, byte by byte to the microsecond, rather than by
// the device's own pacing, which lays bytes out in whole milliseconds: at
// 115200 baud that sends a short reply frame in one piece and would hide the
// gathering pause that a real line makes the host take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "device/device.h"
#include "serve/pty.h"

namespace quarn::bench {

class DeviceLine {
public:
    // `behaviour`: how the device answers (at once by default).
    explicit DeviceLine(std::uint32_t baud, const sim::Behaviour& behaviour = {});
    ~DeviceLine();
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    // The slave side, for QUARN_COM<n> or a baseline link.
    const std::string& slavePath() const { return pty_.slavePath; }
    std::uint32_t baud() const { return baud_; }

    // How the device answers from now on.
    void setBehaviour(const sim::Behaviour& behaviour);

    // Command frames the device has taken, good and bad.
    std::size_t framesTaken();
    // Reply frames the device has sent, resends included.
    int replyFrames();

private:
    void serve();

    std::uint32_t baud_;
    sim::PtyPair pty_;
    sim::Device device_;
    std::mutex mutex_;
    int wake_[2] = {-1, -1};
    std::thread server_;
};

}  // namespace quarn::bench
