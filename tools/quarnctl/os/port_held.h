// One rule for a port that another program holds, which `ports --probe`
// leaves alone and `doctor` reports: on Linux another process has the
// device open (the process that made a pty and serves it through its
// master is not counted), or the device refuses an open (busy, or claimed
// for one process alone); on Windows the system refuses the exclusive open
// as access denied. port_held_posix.cpp and port_held_win32.cpp give it.
#pragma once

#include <string>

namespace quarnctl {

// Why COM<comPort> is held by another program ("/dev/pts/4 is open in pid
// 812 (minicom)"), or "" when it is free or there is nothing to open.
std::string heldReason(int comPort);

}  // namespace quarnctl
