// Watches who holds a pty's slave open. The simulator keeps a slave
// descriptor of its own (see pty.h), so the exclusive flag a host sets on
// the slave would outlive a host that died without closing the port and
// keep every later host out. Once no host holds the slave open any more,
// the watch clears the flag.
#pragma once

#include "serve/pty.h"

namespace quarn::sim {

class HostWatch {
public:
    // Throws std::system_error when the slave cannot be watched.
    explicit HostWatch(const PtyPair& pty);
    ~HostWatch();
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    // Readable when opens or closes of the slave are waiting to be handled.
    int fd() const { return notify_; }
    // Takes the waiting opens and closes; clears the exclusive flag when the
    // last host's descriptor has closed.
    void handle();

private:
    int notify_ = -1;
    int slave_ = -1;
    int hostOpens_ = 0;  // descriptors of the slave that others hold
};

}  // namespace quarn::sim
