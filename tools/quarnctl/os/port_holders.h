// The processes that have a device open, from /proc: the part of the held
// rule (port_held.h) that the doctor also shows step by step.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarnctl {

struct PortHolder {
    int pid;
    std::string command;
};

// Other processes than this one with an open descriptor on the device
// `device`. For a pty (`ptyIndex`, the N of /dev/pts/N, else -1) the
// processes that hold its master are left out: they made it and serve it.
// Processes of other users are not seen.
std::vector<PortHolder> otherHolders(dev_t device, int ptyIndex);

// "pid 812 (minicom), pid 990 (python3)".
std::string holdersText(const std::vector<PortHolder>& holders);

// The N of /dev/pts/N for a pty's device number, else -1.
int ptyIndexOf(dev_t device);

}  // namespace quarnctl
