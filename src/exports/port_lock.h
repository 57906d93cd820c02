// The one lock that serialises, process-wide, every exported call that uses
// the port: calls from several threads run one after another and never
// interleave on the line. Calls are let in in the order they arrive. It is
// built when the library is loaded, before the library's entry point runs,
// and works on any thread, also on threads the library did not create. Only
// the exports take it, once per call, so no internal call can take it again
// and deadlock. The guard hands out the port it guards: the exports reach the
// port through it and pass it down, so nothing below them reaches for the
// port without the lock.
#pragma once

namespace quarn {

class ComPort;

class PortCall {
public:
    PortCall();
    ~PortCall();
    PortCall(const PortCall&) = delete;
    PortCall& operator=(const PortCall&) = delete;

    // The process-wide port, for as long as this call holds the lock.
    ComPort& port() const;
};

// The shape of every export that uses the port: `run(port, args...)` with the
// lock held for the whole call.
template <typename Run, typename... Args>
auto onPort(Run run, Args... args) {
    const PortCall call;
    return run(call.port(), args...);
}

}  // namespace quarn
