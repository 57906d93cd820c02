// Which device stands behind COM<n> on Linux: the variable QUARN_COM<n>,
// else the port's line in the ports file (/etc/quarndll/ports.conf, or the
// file QUARN_CONFIG names), else /dev/ttyS<n-1>. A USB adapter keeps its
// /dev/serial/by-id name across reboots, and a service reads the file
// without an environment of its own. All in fixed buffers: no heap use, as
// OpenCom looks the port up on the command path.
#pragma once

#include <cstddef>

namespace quarn::os::posix {

constexpr const char* kPortsFile = "/etc/quarndll/ports.conf";
constexpr const char* kPortsFileVariable = "QUARN_CONFIG";
// The longest device path, file name and line the map holds.
constexpr std::size_t kPortPathLimit = 512;
// The largest ports file read: a line per port is a few hundred bytes.
constexpr std::size_t kPortsFileLimit = std::size_t{64} * 1024;

// Refused: the ports file is there but is no regular file of at most
// kPortsFileLimit bytes (a device, a FIFO, a folder); the port has no
// device, and `refusal` says why.
enum class PortSource { None, Variable, File, Default, Refused };

struct PortMapping {
    PortSource source = PortSource::None;
    char path[kPortPathLimit] = "";
    char file[kPortPathLimit] = "";  // the ports file, for PortSource::File
    unsigned line = 0;               // its line (from 1)
    const char* refusal = nullptr;   // for PortSource::Refused, a constant text
};

// Told of each line of the ports file that is ignored (malformed, or for a
// port outside COM0 to COM10), of a named file that cannot be read, and of
// a ports file that is refused:
// `tell` gets the text and `context`, whatever its caller tells it to (no
// one is told when `tell` is null).
struct BadLineReport {
    void (*tell)(const char* text, void* context) = nullptr;
    void* context = nullptr;
    explicit operator bool() const { return tell != nullptr; }
    void operator()(const char* text) const {
        if (tell) tell(text, context);
    }
};

// The mapping of COM<number>; source None when there is none (COM0 with
// neither variable nor line). `report` may tell no one.
PortMapping mapPort(unsigned number, BadLineReport report);

// The mapping in words, as QueryDosDevice gives it: "QUARN_COM1=/dev/x",
// "/etc/quarndll/ports.conf line 3: COM1=/dev/x", "/dev/ttyS0, as
// QUARN_COM1 is not set", "no device: QUARN_COM0 is not set", or "no device:
// ports file /dev/zero refused, as <why>". Returns its length, cut to fit
// `size`.
std::size_t describeMapping(unsigned number, const PortMapping& mapping, char* out, std::size_t size);

// The name of the variable for COM<number>, "QUARN_COM<number>".
void portVariable(unsigned number, char* out, std::size_t size);

}  // namespace quarn::os::posix
