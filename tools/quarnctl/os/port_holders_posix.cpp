/*
 * Finds who has a device open by walking the numbered folders of /proc and comparing device
 * numbers, not paths. otherHolders does the walk, asks isMasterOf about pty masters and commandOf
 * for names, and holdersText puts the result into words. What cannot be read is passed over, so an
 * empty list does not prove that the device is free.
 */
#include "os/port_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace quarnctl {

namespace {

std::string commandOf(const std::string& pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    // The process may end during the walk; its name is then "?".
    return name.empty() ? "?" : name;
}

// Whether the descriptor `fd` of process `pid` is the master of pty
// `ptyIndex`: /dev/ptmx, with that index in its fdinfo.
bool isMasterOf(const std::string& pid, const std::string& fd, int ptyIndex) {
    char target[PATH_MAX] = "";
    // readlink adds no terminating null, hence the string built from n.
    const ssize_t n = readlink(("/proc/" + pid + "/fd/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != "/dev/ptmx") return false;
    std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("tty-index:", 0) == 0) return std::atoi(line.c_str() + 10) == ptyIndex;
    return true;  // a kernel without the index: any master counts, as before it was told
}

}  // namespace

// Linux gives pty slaves majors 136 to 143, counted here 256 apart: major 137, minor 4 is index
// 260.
int ptyIndexOf(dev_t device) {
    const unsigned major = ::major(device);
    if (major < 136 || major > 143) return -1;
    return static_cast<int>((major - 136) * 256 + ::minor(device));
}

std::vector<PortHolder> otherHolders(dev_t device, int ptyIndex) {
    std::vector<PortHolder> holders;
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    const std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;  // another user's process
        bool holds = false;
        bool master = false;
        while (dirent* fd = readdir(dir)) {
            if (fd->d_name[0] == '.') continue;
            struct stat st {};
            // stat follows the descriptor's link, so it tells of the open device itself.
            if (stat((fds + "/" + fd->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            holds = holds || st.st_rdev == device;
            master = master || (ptyIndex >= 0 && isMasterOf(pid, fd->d_name, ptyIndex));
        }
        closedir(dir);
        // Decided after all descriptors are seen: a process with both the slave and its master
        // open is left out, whichever came first.
        if (holds && !master) holders.push_back({std::atoi(pid.c_str()), commandOf(pid)});
    }
    closedir(proc);
    return holders;
}

std::string holdersText(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& h : holders)
        text += (text.empty() ? "" : ", ") + ("pid " + std::to_string(h.pid) + " (" + h.command + ")");
    return text;
}

}  // namespace quarnctl
