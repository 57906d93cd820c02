#include "exports/port_lock.h"

#include <condition_variable>
#include <mutex>

#include "port/com_port.h"

namespace quarn {

namespace {

// A ticket lock: calls are let in in the order they arrived, so a CloseCom
// waits for the calls ahead of it, not for every call that any other thread
// makes meanwhile (a plain mutex lets the thread that just left come back
// first, for ever).
struct FairLock {
    std::mutex guard;  // constexpr constructor: ready before any constructor runs
    std::condition_variable turn;
    unsigned long nextTicket = 0;
    unsigned long serving = 0;
};

// Built when the library is loaded, before its entry point and any call.
FairLock g_portLock;

}  // namespace

PortCall::PortCall() {
    std::unique_lock<std::mutex> hold(g_portLock.guard);
    const unsigned long ticket = g_portLock.nextTicket++;
    g_portLock.turn.wait(hold, [&] { return g_portLock.serving == ticket; });
}

ComPort& PortCall::port() const { return globalPort(); }

PortCall::~PortCall() {
    {
        const std::lock_guard<std::mutex> hold(g_portLock.guard);
        ++g_portLock.serving;
    }
    g_portLock.turn.notify_all();
}

}  // namespace quarn
