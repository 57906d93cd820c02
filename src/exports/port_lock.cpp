#include "exports/port_lock.h"

#include "port/com_port.h"
#include "exports/ticket_lock.h"

namespace quarn {

namespace {

// A ticket lock: calls are let in in the order they arrived, so a CloseCom
// waits for the calls ahead of it, not for every call that any other thread
// makes meanwhile (a plain mutex lets the thread that just left come back
// first, for ever). Built when the library is loaded, before its entry point
// and any call.
TicketLock g_portLock;

void wakeNextCall() { g_portLock.wakeNextEarly(); }

}  // namespace

PortCall::PortCall() {
    g_portLock.lock();
    globalPort().onNearingEnd(wakeNextCall);
}

ComPort& PortCall::port() const { return globalPort(); }

PortCall::~PortCall() { g_portLock.unlock(); }

}  // namespace quarn
