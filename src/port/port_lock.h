// The one lock that serialises, process-wide, every exported call that uses
// the port: calls from several threads run one after another and never
// interleave on the line. Calls are let in in the order they arrive. It is
// built when the library is loaded, before the library's entry point runs,
// and works on any thread, also on threads the library did not create. Only
// the exports take it, once per call, so no internal call can take it again
// and deadlock.
#pragma once

namespace quarn {

class PortCall {
public:
    PortCall();
    ~PortCall();
    PortCall(const PortCall&) = delete;
    PortCall& operator=(const PortCall&) = delete;
};

}  // namespace quarn
