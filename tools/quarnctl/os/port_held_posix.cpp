#include "os/port_held.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/port_holders.h"
#include "platform/posix/posix_port_map.h"

namespace quarnctl {

namespace {

// Whether an open of the device is refused because another process has it:
// busy, or claimed for one process alone (TIOCEXCL, as the library claims it).
std::string refusedOpen(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY ? path + ": " + std::strerror(errno) : "";
    int claimed = 0;
#ifdef TIOCGEXCL
    if (ioctl(fd, TIOCGEXCL, &claimed) != 0) claimed = 0;
#endif
    close(fd);
    return claimed ? path + " is claimed by another process for itself alone" : "";
}

}  // namespace

std::string heldReason(int comPort) {
    const quarn::os::posix::PortMapping mapping = quarn::os::posix::mapPort(static_cast<unsigned>(comPort), {});
    if (mapping.source == quarn::os::posix::PortSource::None) return "";
    const std::string path = mapping.path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    const std::vector<PortHolder> holders = otherHolders(st.st_rdev, ptyIndexOf(st.st_rdev));
    if (!holders.empty()) return path + " is open in " + holdersText(holders);
    return refusedOpen(path);
}

}  // namespace quarnctl
