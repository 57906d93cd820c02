// A simulated device on a new pseudo-terminal, served in real time by a
// background thread for as long as the object lives. The host opens the
// slave path (directly, or as COM<n> through QUARN_COM<n>).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/device.h"
#include "serve/host_watch.h"
#include "serve/line_server.h"
#include "serve/pty.h"

namespace quarn::testing {

class SimPty {
public:
    SimPty();
    explicit SimPty(const sim::Behaviour& behaviour);
    ~SimPty();
    SimPty(const SimPty&) = delete;
    SimPty& operator=(const SimPty&) = delete;

    const std::string& path() const { return pty_.slavePath; }
    // Points COM<comNumber> at this pty for the library's next open.
    void exportAs(int comNumber) const;

    // Runs `f` on the device while the serving thread keeps off it.
    template <class F>
    auto withDevice(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(device_);
    }
    sim::State state();
    // Polls the state until `condition` holds, for at most `limitMs`: what
    // the host sent last may still be on its way to the device.
    bool waitFor(const std::function<bool(const sim::State&)>& condition, int limitMs = 1000);
    void setBehaviour(const sim::Behaviour& behaviour);

    // Stops serving and closes the master, as if the cable were pulled: the
    // host's end of the line goes dead. Idempotent; the destructor does it.
    void pullPlug();

private:
    sim::Device device_;
    std::mutex mutex_;
    sim::PtyPair pty_;
    std::unique_ptr<sim::HostWatch> watch_;
    std::unique_ptr<sim::LineServer> server_;
    std::thread thread_;
};

}  // namespace quarn::testing
