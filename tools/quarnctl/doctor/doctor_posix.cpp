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
#include "os/port_held.h"
#include "os/port_holders.h"
#include "platform/posix/posix_port_map.h"
#include "platform/posix/termios_speeds.h"

namespace quarnctl {

namespace {

// Falls back to the decimal number when the group database has no entry, so messages still
// identify the group.
std::string groupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

// Has the same fallback as groupName. The name is copied into a string at once, because getpwuid
// may reuse its storage and permissionStep calls this twice for one report.
std::string userName(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p ? p->pw_name : std::to_string(uid);
}

// Tests the effective group separately, since getgroups need not list it. These are the groups of
// the running process, so a membership added after login does not count until the next login.
bool inGroup(gid_t gid) {
    if (getegid() == gid) return true;
    // Size 0 asks only for the count, and the second call fills the vector. If either call fails
    // or the counts differ, the answer is false.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid) return true;
    return false;
}

// Tests bit 8 (the owner's read bit) for index 0 down to bit 0 for index 8, so mode 0660 gives
// rw-rw----. Set-ID and sticky bits are not shown.
std::string modeText(mode_t mode) {
    std::string text = "---------";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (1 << (8 - i))) text[static_cast<std::size_t>(i)] = letters[i];
    return text;
}

// Lists the nodes in the order readdir gives them, which is not sorted. A /dev that cannot be
// opened gives the same text as one without adapters.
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

// Tries the port mode's settings on the open line and puts the old ones back.
void lineSettings(int fd, const Options& options, int port, bool pty, DoctorReport& report) {
    // The settings to put back. Nothing on the line is changed until this read has succeeded.
    termios before{};
    if (tcgetattr(fd, &before) != 0) {
        report.step(Verdict::Failed, "line settings", std::string("tcgetattr: ") + std::strerror(errno),
                    "this is not a serial line");
        return;
    }
    speed_t code = 0;
    // termios takes speed codes, not numbers, so a rate without a code ends the step before the
    // line is touched.
    if (!quarn::termios_speeds::speedCode(options.baud, code)) {
        report.step(Verdict::Failed, "line settings",
                    "Linux has no setting for " + std::to_string(options.baud) + " baud",
                    "use one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
        return;
    }
    const bool plain = port > kLastOverlappedPort;
    termios wanted = before;
    cfmakeraw(&wanted);
    // cfmakeraw leaves the stop bit, odd parity and flow control flags as they were; clearing them
    // keeps an earlier program's choice out of the new format.
    wanted.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // Port 1 gets PARENB without PARODD, which is even parity (8E1); port 3 gets CRTSCTS and no
    // parity (8N1). CLOCAL ignores the carrier line, and CREAD turns the receiver on.
    wanted.c_cflag |= CS8 | CLOCAL | CREAD | (plain ? CRTSCTS : PARENB);
    cfsetispeed(&wanted, code);
    cfsetospeed(&wanted, code);
    const std::string format = std::to_string(options.baud) + (plain ? " 8N1 with CTS flow control" : " 8E1");
    // tcsetattr succeeds if it could make any of the changes, so the result is read back for the
    // comparison below. The read must come before the restore, or it would show the old settings.
    const int set = tcsetattr(fd, TCSANOW, &wanted);
    // Zeroed so that a failed read-back cannot pass: wanted has CS8 set, and zero does not match
    // it.
    termios applied{};
    tcgetattr(fd, &applied);
    tcsetattr(fd, TCSANOW, &before);
    if (pty) {
        report.step(Verdict::Ok, "line settings",
                    "a pty: it takes any setting and carries no line format (speed, parity, modem lines)");
        return;
    }
    if (set != 0 || cfgetospeed(&applied) != code ||
        (applied.c_cflag & (CSIZE | PARENB | CSTOPB)) != (wanted.c_cflag & (CSIZE | PARENB | CSTOPB))) {
        report.step(Verdict::Failed, "line settings", "the device does not take " + format,
                    "use another --baud, or a port number of the other mode");
        return;
    }
    report.step(Verdict::Ok, "line settings", "the device takes " + format);
}

// What the steps find out and hand on, from the COM number to the open line.
struct PortContext {
    // For n = 3 the variable is QUARN_COM3. Options and report are held by reference and must
    // outlive the context.
    PortContext(const Options& o, int n, DoctorReport& r)
        : options(o), port(n), report(r), variable("QUARN_COM" + std::to_string(n)) {}
    // Closes the line whichever step ended the walk, so the doctor's own descriptor is gone before
    // deviceSteps opens the port through the library.
    ~PortContext() {
        if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptor a second time.
    PortContext(const PortContext&) = delete;
    PortContext& operator=(const PortContext&) = delete;

    const Options& options;
    const int port;
    DoctorReport& report;
    const std::string variable;  // QUARN_COM<port>
    std::string path;            // the device the mapping leads to
    // Filled by pathStep; the device type and permission steps read it without another stat.
    struct stat st {};
    // Set by characterDeviceStep. It changes the wording in openStep and makes lineSettings skip
    // its comparison.
    bool pty = false;
    int fd = -1;  // the line, open from the open step on
};

// A step reports itself and says whether the ones after it can be tested.
using Step = bool (*)(PortContext& c);

// The ports file's ignored lines, told as notes of the doctor's report.
void noteIgnoredLine(const char* text, void* report) {
    while (*text == '\n') ++text;
    // The void pointer is the one that mappingStep passes with this function, so the two must
    // agree on DoctorReport.
    static_cast<DoctorReport*>(report)->step(Verdict::Note, "ignored line", text);
}

bool mappingStep(PortContext& c) {
    using namespace quarn::os::posix;
    // An ignored line that mapPort tells of during this call is printed ahead of the mapping
    // step's own line.
    const PortMapping mapping = mapPort(static_cast<unsigned>(c.port), {noteIgnoredLine, &c.report});
    c.path = mapping.path;
    const std::string com = "COM" + std::to_string(c.port);
    if (mapping.source == PortSource::Variable) {
        c.report.step(Verdict::Ok, "mapping", com + " is " + c.variable + "=" + c.path);
    } else if (mapping.source == PortSource::File) {
        c.report.step(Verdict::Ok, "mapping",
                      com + " is " + c.path + " (ports file " + mapping.file + " line " + std::to_string(mapping.line) +
                          ")");
    } else if (mapping.source == PortSource::Refused) {
        c.report.step(Verdict::Failed, "mapping",
                      std::string("the ports file ") + mapping.file + " is refused: " + mapping.refusal,
                      "make it a regular file of COM<n>=/dev/... lines, or set " + c.variable);
        return false;
    } else if (c.port == 0) {
        // The default device for COM<N> is /dev/ttyS<N-1>: COM1 is /dev/ttyS0, and COM0 would need
        // number -1, so it has to be mapped explicitly.
        c.report.step(Verdict::Failed, "mapping", "COM0 has no default device and " + c.variable + " is not set",
                      "set " + c.variable + "=/dev/ttyUSB0 (your device), or give --device PATH");
        return false;
    } else {
        c.report.step(Verdict::Ok, "mapping", com + " is " + c.path + " (" + c.variable + " is not set)");
    }
    return true;
}

bool pathStep(PortContext& c) {
    // stat follows symbolic links, so an alias for an adapter is judged by the device it points
    // to.
    if (stat(c.path.c_str(), &c.st) != 0) {
        c.report.step(Verdict::Failed, "path", c.path + ": " + std::strerror(errno),
                      "plug the device in, or set " + c.variable +
                          " to its device (USB serial adapters seen: " + serialCandidates() + ")");
        return false;
    }
    c.report.step(Verdict::Ok, "path", c.path + " exists");
    return true;
}

// Reports only a failure; the ok line for the tty comes from openStep, once isatty has confirmed
// it.
bool characterDeviceStep(PortContext& c) {
    if (S_ISCHR(c.st.st_mode)) {
        c.pty = ptyIndexOf(c.st.st_rdev) >= 0;
        return true;
    }
    c.report.step(Verdict::Failed, "tty",
                  c.path + " is " +
                      (S_ISREG(c.st.st_mode)   ? "a regular file"
                       : S_ISDIR(c.st.st_mode) ? "a folder"
                                               : "no device") +
                      ", not a serial device",
                  "set " + c.variable + " to the serial device, such as /dev/ttyUSB0");
    return false;
}

bool permissionStep(PortContext& c) {
    const std::string group = groupName(c.st.st_gid);
    // Both rights are asked for because openStep opens for reading and writing. With mode 0640 a
    // group member is refused too, so the words about missing membership depend on inGroup.
    if (access(c.path.c_str(), R_OK | W_OK) != 0) {
        c.report.step(Verdict::Failed, "permission",
                      c.path + " is " + modeText(c.st.st_mode) + " for the user " + userName(c.st.st_uid) +
                          " and the group " + group + "; you (" + userName(geteuid()) + ") may not read and write it" +
                          (inGroup(c.st.st_gid) ? "" : " and are not in " + group),
                      "sudo usermod -aG " + group + " " + userName(geteuid()) +
                          ", then log in again (or run as a member of " + group + ")");
        return false;
    }
    c.report.step(Verdict::Ok, "permission", "you may read and write " + c.path + " (group " + group + ")");
    return true;
}

bool openStep(PortContext& c) {
    // O_NOCTTY keeps the line from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    c.fd = open(c.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (c.fd < 0) {
        // Saved first, because the calls that build the report may change errno.
        const int error = errno;
        // No device behind the node (an unplugged adapter, /dev/tty without
        // a controlling terminal): nothing holds it, there is no line.
        if (error == ENXIO || error == ENODEV) {
            c.report.step(Verdict::Failed, "tty",
                          c.path + ": " + std::strerror(error) + ": no such device, or not a serial line",
                          "plug the device in, or set " + c.variable + " to the serial device");
            return false;
        }
        // The text from heldReason is preferred to the system's message. EBUSY is what Linux gives
        // for a terminal that another process has claimed for exclusive use.
        const std::string held = heldReason(c.port);
        c.report.step(Verdict::Failed, "held by another process",
                      held.empty() ? c.path + ": " + std::strerror(error) : held,
                      error == EBUSY ? "end the program that has the port open for itself, or use another port"
                                     : "check the device");
        return false;
    }
    // A character device such as /dev/null opens without an error, and this test tells it from a
    // terminal. The descriptor is left for the context's destructor to close.
    if (!isatty(c.fd)) {
        c.report.step(Verdict::Failed, "tty", c.path + " is a character device but not a terminal",
                      "set " + c.variable + " to the serial device");
        return false;
    }
    c.report.step(Verdict::Ok, "tty", c.path + (c.pty ? " is a pseudo-terminal" : " is a terminal device"));
    return true;
}

// A terminal can be open in several processes at once, so the successful open does not prove the
// port free. Stopping here also keeps lineSettingsStep from changing a line that another program
// is using.
bool holdersStep(PortContext& c) {
    const std::string held = heldReason(c.port);
    if (!held.empty()) {
        c.report.step(Verdict::Failed, "held by another process", held,
                      "end that program (two programs on one port garble each other's frames), or use another port");
        return false;
    }
    c.report.step(Verdict::Ok, "held by another process", "no other process has " + c.path + " open");
    return true;
}

// Returns true even when the settings failed, so the device is still queried; the failure stays in
// the report and decides the verdict.
bool lineSettingsStep(PortContext& c) {
    lineSettings(c.fd, c.options, c.port, c.pty, c.report);
    return true;
}

// The order is needed: mappingStep sets the path, pathStep the stat data, characterDeviceStep the
// pty flag and openStep the descriptor, and later steps read them unchecked.
constexpr Step kSystemSteps[] = {mappingStep, pathStep,    characterDeviceStep, permissionStep,
                                 openStep,    holdersStep, lineSettingsStep};

}  // namespace

bool checkSystemSteps(const Options& options, int port, DoctorReport& report) {
    PortContext context(options, port, report);
    for (Step step : kSystemSteps)
        if (!step(context)) return false;
    return true;
}

}  // namespace quarnctl
