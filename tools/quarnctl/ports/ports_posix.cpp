// The serial ports of a Linux machine: each tty in /sys/class/tty with a
// device behind it, its USB identity from the sysfs folders above that
// device, its stable name from /dev/serial/by-id, and the COM numbers whose
// mapping (posix_port_map.h) leads to it. QUARNCTL_PORTS_ROOT, for tests,
// names a folder that stands for /: its sys/ is read instead, and a /dev/
// path is looked for under it first.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/port_numbers.h"
#include "platform/posix/posix_port_map.h"
#include "ports/ports.h"
#include "os/system.h"

namespace quarnctl {

namespace {

using namespace quarn::os::posix;

std::string root() { return environmentValue("QUARNCTL_PORTS_ROOT"); }

// The file system path of a /dev/ path: under the test's root when it is
// there.
std::string onDisk(const std::string& path) {
    if (root().empty() || path.rfind("/dev/", 0) != 0) return path;
    struct stat st {};
    return lstat((root() + path).c_str(), &st) == 0 ? root() + path : path;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string subsystemOf(const std::string& folder) { return baseName(canonical(folder + "/subsystem")); }

// Fills kind and USB identity from the tty's device folder and those above
// it; false for a built-in UART with no hardware behind it (type 0, the
// placeholders the 8250 driver registers).
bool describeHardware(const std::string& tty, const std::string& name, SerialPort& port) {
    std::string device = canonical(tty + "/device");
    if (device.empty()) return false;
    // Newer kernels put a serial-base port between the tty and its UART.
    while (subsystemOf(device) == "serial-base") device = device.substr(0, device.find_last_of('/'));
    const std::string subsystem = subsystemOf(device);
    if (subsystem == "usb-serial" || subsystem == "usb") {
        port.kind = name.rfind("ttyACM", 0) == 0 ? "ACM" : "USB";
        for (std::string at = device; at.size() > 1; at = at.substr(0, at.find_last_of('/'))) {
            if (firstLine(at + "/idVendor").empty()) continue;
            port.vid = firstLine(at + "/idVendor");
            port.pid = firstLine(at + "/idProduct");
            port.maker = firstLine(at + "/manufacturer");
            port.product = firstLine(at + "/product");
            port.serial = firstLine(at + "/serial");
            break;
        }
        return true;
    }
    port.kind = "built-in UART";
    return firstLine(tty + "/type") != "0";
}

// An ignored line of the ports file, told on the stream `warnings`.
void tellIgnoredLine(const char* text, void* warnings) {
    while (*text == '\n') ++text;
    *static_cast<std::ostream*>(warnings) << "quarnctl: " << text << "\n";
}

std::string routeText(const PortMapping& mapping, unsigned number) {
    char variable[32];
    portVariable(number, variable, sizeof variable);
    switch (mapping.source) {
        case PortSource::Variable: return variable;
        case PortSource::File:
            return "ports file " + std::string(mapping.file) + " line " + std::to_string(mapping.line);
        default: return "default";
    }
}

// "pty" or "serial" for a terminal device the mapping names, "" for
// anything else (a file, /dev/null).
std::string terminalKind(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "";
    const unsigned major = static_cast<unsigned>(st.st_rdev >> 8) & 0xFFF;
    const unsigned minor = static_cast<unsigned>((st.st_rdev & 0xFF) | ((st.st_rdev >> 12) & 0xFFF00));
    if (major >= 136 && major <= 143) return "pty";
    const std::string node = "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(minor);
    return subsystemOf(node) == "tty" ? "serial" : "";
}

}  // namespace

bool namesPort(const SerialPort& port, const std::string& device) {
    if (device == port.device || device == port.stableName) return true;
    const std::string target = canonical(onDisk(device));
    return !target.empty() && target == canonical(onDisk(port.device));
}

std::string mapRefusal(const std::string& device) {
    const std::string path = onDisk(device);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return device + ": " + std::strerror(errno);
    const std::string kind = terminalKind(canonical(path));
    if (kind == "pty")
        return device +
               " is a pty that no COM number leads to: a pty lasts only while the program that made it "
               "runs, so give it to one program as QUARN_COM<N>=" +
               device + " instead";
    if (kind.empty())
        return device + " is " +
               (S_ISREG(st.st_mode)   ? "a regular file"
                : S_ISDIR(st.st_mode) ? "a folder"
                                      : "a device that is no terminal") +
               ", not a serial port";
    return device + " is a terminal that is not among the serial ports";
}

std::string portsFilePath() {
    const std::string named = environmentValue(kPortsFileVariable);
    return named.empty() ? kPortsFile : named;
}

bool systemOpenRefusal(int, std::uint32_t, std::string&, bool&) { return false; }

std::vector<SerialPort> findSerialPorts(std::ostream& warnings) {
    std::vector<SerialPort> ports;
    const std::string classFolder = root() + "/sys/class/tty";
    for (const std::string& name : entries(classFolder)) {
        SerialPort port;
        if (!describeHardware(classFolder + "/" + name, name, port)) continue;
        port.device = "/dev/" + name;
        ports.push_back(port);
    }

    std::map<std::string, SerialPort*> byTarget;
    for (SerialPort& port : ports) byTarget[canonical(onDisk(port.device))] = &port;
    const std::string byId = "/dev/serial/by-id";
    for (const std::string& name : entries(onDisk(byId))) {
        const auto found = byTarget.find(canonical(onDisk(byId + "/" + name)));
        if (found != byTarget.end() && found->first != "" && found->second->stableName.empty())
            found->second->stableName = byId + "/" + name;
    }

    // The ports file's ignored lines are told once, with the first look-up.
    for (unsigned number = 0; number <= quarn::kLastPortNumber; ++number) {
        const PortMapping mapping = mapPort(number,
                                            number == 0 ? BadLineReport{tellIgnoredLine, &warnings} : BadLineReport{});
        if (mapping.source == PortSource::None) continue;
        const std::string target = canonical(onDisk(mapping.path));
        if (target.empty()) continue;
        const ComRoute route{static_cast<int>(number), routeText(mapping, number)};
        auto found = byTarget.find(target);
        if (found == byTarget.end()) {
            // A device the mapping names beyond the machine's ports: a pty of
            // the simulator, or a device sysfs does not list.
            if (mapping.source == PortSource::Default) continue;
            SerialPort extra;
            extra.device = mapping.path;
            extra.kind = terminalKind(target);
            if (extra.kind.empty()) continue;
            ports.push_back(extra);
            // The pointers of byTarget move with the vector: take them anew.
            byTarget.clear();
            for (SerialPort& port : ports) byTarget[canonical(onDisk(port.device))] = &port;
            found = byTarget.find(target);
        }
        found->second->routes.push_back(route);
    }
    return ports;
}

}  // namespace quarnctl
