// The doctor's system steps on Linux: the mapping (posix_port_map.h), the
// path, the tty, the permission, other holders and the line settings.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "doctor/doctor.h"
#include "platform/posix/posix_port_map.h"
#include "platform/posix/termios_speeds.h"

namespace quarnctl {

namespace {

struct Holder {
    int pid;
    std::string command;
    bool ptyCreator;  // holds a pty master too: the program that made the pty
};

std::string commandOf(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

// Other processes with an open descriptor on `device`.
std::vector<Holder> holdersOf(dev_t device) {
    std::vector<Holder> holders;
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == getpid()) continue;
        const std::string fds = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (!dir) continue;  // another user's process
        bool holds = false;
        bool master = false;
        while (dirent* fd = readdir(dir)) {
            if (fd->d_name[0] == '.') continue;
            struct stat st {};
            if (stat((fds + "/" + fd->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == device) holds = true;
            char target[PATH_MAX] = "";
            const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == "/dev/ptmx") master = true;
        }
        closedir(dir);
        if (holds) holders.push_back({static_cast<int>(pid), commandOf(static_cast<int>(pid)), master});
    }
    closedir(proc);
    return holders;
}

std::string groupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

std::string userName(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

bool inGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid) return true;
    return false;
}

std::string modeText(mode_t mode) {
    std::string text = "---------";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (1 << (8 - i))) text[static_cast<std::size_t>(i)] = letters[i];
    return text;
}

std::string serialCandidates() {
    std::string found;
    if (DIR* dev = opendir("/dev")) {
        while (dirent* entry = readdir(dev)) {
            const std::string name = entry->d_name;
            if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
                found += (found.empty() ? "" : ", ") + ("/dev/" + name);
        }
        closedir(dev);
    }
    return found.empty() ? "none seen" : found;
}

bool isPty(const struct stat& st) {
    const unsigned major = static_cast<unsigned>(st.st_rdev >> 8) & 0xFFF;
    return major >= 136 && major <= 143;
}

// Tries the port mode's settings on the open line and puts the old ones back.
void lineSettings(int fd, const Options& options, int port, bool pty, DoctorReport& report) {
    termios before {};
    if (tcgetattr(fd, &before) != 0) {
        report.step(Verdict::Failed, "line settings", std::string("tcgetattr: ") + std::strerror(errno),
                    "this is not a serial line");
        return;
    }
    speed_t code = 0;
    if (!quarn::termios_speeds::speedCode(options.baud, code)) {
        report.step(Verdict::Failed, "line settings", "Linux has no setting for " + std::to_string(options.baud) +
                                                          " baud",
                    "use one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
        return;
    }
    const bool plain = port > kLastOverlappedPort;
    termios wanted = before;
    cfmakeraw(&wanted);
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    wanted.c_cflag |= CS8 | CLOCAL | CREAD | (plain ? CRTSCTS : PARENB);
    cfsetispeed(&wanted, code);
    cfsetospeed(&wanted, code);
    const std::string format = std::to_string(options.baud) + (plain ? " 8N1 with CTS flow control" : " 8E1");
    const int set = tcsetattr(fd, TCSANOW, &wanted);
    termios applied {};
    tcgetattr(fd, &applied);
    tcsetattr(fd, TCSANOW, &before);
    if (pty) {
        report.step(Verdict::Ok, "line settings",
                    "a pty: it takes any setting and carries no line format (speed, parity, modem lines)");
        return;
    }
    if (set != 0 || cfgetospeed(&applied) != code || (applied.c_cflag & (CSIZE | PARENB | CSTOPB)) !=
                                                         (wanted.c_cflag & (CSIZE | PARENB | CSTOPB))) {
        report.step(Verdict::Failed, "line settings", "the device does not take " + format,
                    "use another --baud, or a port number of the other mode");
        return;
    }
    report.step(Verdict::Ok, "line settings", "the device takes " + format);
}

// The ports file's ignored lines, told as notes of the doctor's report.
DoctorReport* g_report = nullptr;
void noteIgnoredLine(const char* text) {
    while (*text == '\n') ++text;
    if (g_report) g_report->step(Verdict::Note, "ignored line", text);
}

}  // namespace

bool checkSystemSteps(const Options& options, int port, DoctorReport& report) {
    using namespace quarn::os::posix;
    const std::string variable = "QUARN_COM" + std::to_string(port);
    g_report = &report;
    const PortMapping mapping = mapPort(static_cast<unsigned>(port), noteIgnoredLine);
    g_report = nullptr;
    std::string path = mapping.path;
    if (mapping.source == PortSource::Variable) {
        report.step(Verdict::Ok, "mapping", "COM" + std::to_string(port) + " is " + variable + "=" + path);
    } else if (mapping.source == PortSource::File) {
        report.step(Verdict::Ok, "mapping",
                    "COM" + std::to_string(port) + " is " + path + " (ports file " + mapping.file + " line " +
                        std::to_string(mapping.line) + ")");
    } else if (mapping.source == PortSource::Refused) {
        report.step(Verdict::Failed, "mapping",
                    std::string("the ports file ") + mapping.file + " is refused: " + mapping.refusal,
                    "make it a regular file of COM<n>=/dev/... lines, or set " + variable);
        return false;
    } else if (port == 0) {
        report.step(Verdict::Failed, "mapping", "COM0 has no default device and " + variable + " is not set",
                    "set " + variable + "=/dev/ttyUSB0 (your device), or give --device PATH");
        return false;
    } else {
        report.step(Verdict::Ok, "mapping",
                    "COM" + std::to_string(port) + " is " + path + " (" + variable + " is not set)");
    }

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        report.step(Verdict::Failed, "path", path + ": " + std::strerror(errno),
                    "plug the device in, or set " + variable + " to its device (USB serial adapters seen: " +
                        serialCandidates() + ")");
        return false;
    }
    report.step(Verdict::Ok, "path", path + " exists");
    if (!S_ISCHR(st.st_mode)) {
        report.step(Verdict::Failed, "tty",
                    path + " is " + (S_ISREG(st.st_mode) ? "a regular file" : S_ISDIR(st.st_mode) ? "a folder"
                                                                                                   : "no device") +
                        ", not a serial device",
                    "set " + variable + " to the serial device, such as /dev/ttyUSB0");
        return false;
    }
    const bool pty = isPty(st);

    if (access(path.c_str(), R_OK | W_OK) != 0) {
        const std::string group = groupName(st.st_gid);
        report.step(Verdict::Failed, "permission",
                    path + " is " + modeText(st.st_mode) + " for the user " + userName(st.st_uid) +
                        " and the group " + group + "; you (" + userName(geteuid()) + ") may not read and write it" +
                        (inGroup(st.st_gid) ? "" : " and are not in " + group),
                    "sudo usermod -aG " + group + " " + userName(geteuid()) +
                        ", then log in again (or run as a member of " + group + ")");
        return false;
    }
    report.step(Verdict::Ok, "permission", "you may read and write " + path + " (group " + groupName(st.st_gid) + ")");

    std::string others;
    for (const Holder& h : holdersOf(st.st_rdev))
        if (!(pty && h.ptyCreator))
            others += (others.empty() ? "" : ", ") + ("pid " + std::to_string(h.pid) + " (" + h.command + ")");
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // No device behind the node (an unplugged adapter, /dev/tty without
        // a controlling terminal): nothing holds it, there is no line.
        if (error == ENXIO || error == ENODEV) {
            report.step(Verdict::Failed, "tty",
                        path + ": " + std::strerror(error) + ": no such device, or not a serial line",
                        "plug the device in, or set " + variable + " to the serial device");
            return false;
        }
        report.step(Verdict::Failed, "held by another process",
                    path + ": " + std::strerror(error) + (others.empty() ? "" : "; held by " + others),
                    error == EBUSY ? "end the program that has the port open for itself, or use another port"
                                   : "check the device");
        return false;
    }
    if (!isatty(fd)) {
        close(fd);
        report.step(Verdict::Failed, "tty", path + " is a character device but not a terminal",
                    "set " + variable + " to the serial device");
        return false;
    }
    report.step(Verdict::Ok, "tty", path + (pty ? " is a pseudo-terminal" : " is a terminal device"));
    if (!others.empty()) {
        close(fd);
        report.step(Verdict::Failed, "held by another process", path + " is open in " + others,
                    "end that program (two programs on one port garble each other's frames), or use another port");
        return false;
    }
    report.step(Verdict::Ok, "held by another process", "no other process has " + path + " open");
    lineSettings(fd, options, port, pty, report);
    close(fd);
    return true;
}

}  // namespace quarnctl
