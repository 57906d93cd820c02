// quarnctl ports [--json] [--probe] [--map N [DEVICE]]: the machine's serial
// ports, what each is, and which COM<n> of the library reaches it. Each
// platform finds them its own way (ports_posix.cpp: sysfs and
// /dev/serial/by-id; ports_win32.cpp: the registry and SetupAPI); the
// listing, the probe and the line for the ports file are shared.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace quarnctl {

// One way a COM number leads to the port: `how` is "QUARN_COM1", "ports file
// /etc/quarndll/ports.conf line 2", "default" or, on Windows, "system name".
struct ComRoute {
    int port = 0;
    std::string how;
};

// What a probe found on the port.
struct ProbeAnswer {
    enum class Kind { NotProbed, Ours, Silent, Other, Broken, Held, Unopened, Unset };
    Kind kind = Kind::NotProbed;
    std::string text;  // the ROM text, or the reason the port did not open
};

struct SerialPort {
    std::string device;      // /dev/ttyUSB0; on Windows COM3
    std::string stableName;  // /dev/serial/by-id/...; on Windows the system's device (\Device\Serial0)
    std::string kind;        // "built-in UART", "USB", "ACM", "pty", "serial"
    std::string vid, pid, maker, product, serial;  // USB only
    std::vector<ComRoute> routes;
    ProbeAnswer probe;
};

// The ports this machine has, and the ports a COM number leads to beyond
// them (a pty the simulator made). Lines of the ports file that are ignored
// are told on `warnings`.
std::vector<SerialPort> findSerialPorts(std::ostream& warnings);

// The ports file the library reads (QUARN_CONFIG, else
// /etc/quarndll/ports.conf); "" on Windows, which names its ports itself.
std::string portsFilePath();

// Where the library's reason for a failed open does not reach the tool
// (Windows sends it to a debugger): the system's answer to an open of
// COM<comPort>, or, when it `opens`, the line settings it refuses at
// `baud`. False where there is nothing to add (Linux).
bool systemOpenRefusal(int comPort, std::uint32_t baud, std::string& reason, bool& opens);

// Whether `device`, as a user writes it (a link such as /dev/serial/by-id/...
// or the device itself), names `port`.
bool namesPort(const SerialPort& port, const std::string& device);

// Why --map refuses `device`, which names no port of the list: it is
// missing, no terminal, or a pty no COM number leads to.
std::string mapRefusal(const std::string& device);

// "ports [--json] [--probe] [--map N [DEVICE]]".
void addPortsCommand(CLI::App& tool, CommandRun& chosen);

}  // namespace quarnctl
