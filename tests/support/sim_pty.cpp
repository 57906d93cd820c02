/*
 * Serves a simulated device on a pty from a background thread. The constructor builds the watch
 * and the server on the open pty before the thread starts; from then on device_ is shared, and the
 * methods here reach it through withDevice, under mutex_. pullPlug takes it all down again.
 */
#include "sim_pty.h"

#include <chrono>
#include <cstdlib>

namespace quarn::testing {

SimPty::SimPty() : SimPty(sim::Behaviour{}) {}

SimPty::SimPty(const sim::Behaviour& behaviour) : pty_(sim::openPty()) {
    device_.behaviour() = behaviour;
    watch_ = std::make_unique<sim::HostWatch>(pty_);
    server_ = std::make_unique<sim::LineServer>(device_, mutex_, pty_.master);
    server_->alsoWatch(watch_->fd(), [this] { watch_->handle(); });
    thread_ = std::thread([this] { server_->run(); });
}

SimPty::~SimPty() { pullPlug(); }

void SimPty::exportAs(int comNumber) const {
    setenv(("QUARN_COM" + std::to_string(comNumber)).c_str(), pty_.slavePath.c_str(), 1);
}

sim::State SimPty::state() {
    return withDevice([](sim::Device& d) { return d.state(); });
}

bool SimPty::waitFor(const std::function<bool(const sim::State&)>& condition, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (withDevice([&](sim::Device& d) { return condition(d.state()); })) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SimPty::setBehaviour(const sim::Behaviour& behaviour) {
    withDevice([&](sim::Device& d) { d.behaviour() = behaviour; });
}

void SimPty::pullPlug() {
    // A null server_ means an earlier call has done the work.
    if (!server_) return;
    server_->stop();
    // The thread runs in server_ and its callback uses watch_, so both must outlive the join.
    thread_.join();
    server_.reset();
    watch_.reset();
    sim::closePty(pty_);
}

}  // namespace quarn::testing
