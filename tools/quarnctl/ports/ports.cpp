/*
 * Implements the ports command: it finds the serial ports, then prints a map line, or a list as
 * text or JSON, with a probe of each port if asked. A probe goes through the library by COM
 * number, so probePorts lends a number to a port that has none and takes it back afterwards.
 * probePort sorts the outcome into a ProbeAnswer, which probeText puts into words for people and
 * probeName into fixed names for scripts. The parsed options live in one PortsRequest shared by
 * the option callbacks and the run.
 */
#include "ports/ports.h"
#include "ports/ports_json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuarnDll.h"
#include "link/result_codes.h"
#include "core/open_reason.h"
#include "exports/report.h"
#include "core/exit_status.h"
#include "core/session.h"
#include "os/port_held.h"
#include "os/system.h"
#include "command_line/parse_command_line.h"

namespace quarnctl {

namespace {

using nlohmann::json;

// The probe waits no longer than this for each answer: a device that is
// there answers within it, in either port mode.
constexpr std::int32_t kProbeTimeoutMs = 1000;
// The COM number a port no COM number leads to is probed under.
constexpr int kProbePort = 1;

struct PortsRequest {
    bool json = false;
    bool probe = false;
    // -1 stands for no --map at all; 0 counts as a request, since runPorts tests for >= 0.
    int mapPort = -1;       // --map N
    std::string mapDevice;  // and the device, when more than one could be meant
};

// Leaves a port another program holds alone (heldReason, the rule the
// doctor follows too); opens any other as an application would (the
// library's own exclusive open, with the tool's line format for the port's
// mode), asks for the status and, when that is answered, the ROM version,
// and closes it.
ProbeAnswer probePort(int comPort, std::uint32_t baud) {
    ProbeAnswer answer;
    const std::string held = heldReason(comPort);
    if (!held.empty()) {
        answer.kind = ProbeAnswer::Kind::Held;
        answer.text = held;
        return answer;
    }
    std::string reason;
    if (openComWithReason(comPort, baud, reason) != 0) {
        // The system's own open tells whether the port opens at all and
        // which line settings it refuses, which the library's reason may not.
        bool opens = false;
        std::string refusal;
        // The system's refusal replaces the library's reason in two cases: the port opens, so the
        // refusal is about its settings, or the library gave no reason. If the port does not open
        // and the library said why, the library's words stay.
        if (systemOpenRefusal(comPort, baud, refusal, opens) && (opens || reason.empty())) reason = refusal;
        answer.kind = opens ? ProbeAnswer::Kind::Unset : ProbeAnswer::Kind::Unopened;
        answer.text = reason.empty() ? "the port could not be opened" : reason;
        return answer;
    }
    int status = 0;
    unsigned char data[512] = {};
    int result = RequestStatus(data, &status, kProbeTimeoutMs);
    // A result that is not negative can still be a result code, so both tests must pass before it
    // counts as an answer.
    if (result >= 0 && !quarn::isResultCode(result)) {
        // Reuses `result` and `data`: if the status is answered but this request times out, the
        // port is reported as Silent, by the later result.
        result = RequestROMStatus(data, &status, kProbeTimeoutMs);
        if (result >= 0 && !quarn::isResultCode(result)) {
            answer.kind = ProbeAnswer::Kind::Ours;
            // Here `result` is the number of bytes in the answer, so it marks the end of the ROM
            // text.
            answer.text = printableText(std::vector<std::uint8_t>(data, data + result));
        }
    }
    // Kind still tells whether both requests succeeded. Timeout and port errors have kinds of
    // their own; any other result, such as a refusal code, means that something is there but it
    // did not answer as our device does.
    if (answer.kind != ProbeAnswer::Kind::Ours) {
        answer.kind = result == QUARN_LINK_ERR_TIMEOUT ? ProbeAnswer::Kind::Silent
                      : result == QUARN_LINK_ERR_PORT  ? ProbeAnswer::Kind::Broken
                                                       : ProbeAnswer::Kind::Other;
        answer.text = describeCode(result);
    }
    // Reached on every path after a successful open. The next port may be probed under this same
    // number, so it must be closed first.
    CloseCom(comPort);
    return answer;
}

std::string probeText(const ProbeAnswer& probe) {
    switch (probe.kind) {
        case ProbeAnswer::Kind::NotProbed: return "";
        case ProbeAnswer::Kind::Ours: return "our device answers: ROM \"" + probe.text + "\"";
        case ProbeAnswer::Kind::Silent: return "no answer";
        case ProbeAnswer::Kind::Other: return "something answers, not our device (" + probe.text + ")";
        case ProbeAnswer::Kind::Broken: return "opens, but the line does not work (" + probe.text + ")";
        case ProbeAnswer::Kind::Held: return "held by another program, left alone (" + probe.text + ")";
        case ProbeAnswer::Kind::Unopened: return "does not open (" + probe.text + ")";
        case ProbeAnswer::Kind::Unset: return "opens, but refuses the line settings (" + probe.text + ")";
    }
    return "";
}

// These names go into the JSON "answer" field, where scripts compare them; changing one breaks
// those scripts, while the wording in probeText can change more freely.
const char* probeName(ProbeAnswer::Kind kind) {
    switch (kind) {
        case ProbeAnswer::Kind::NotProbed: return "not probed";
        case ProbeAnswer::Kind::Ours: return "ours";
        case ProbeAnswer::Kind::Silent: return "silent";
        case ProbeAnswer::Kind::Other: return "other";
        case ProbeAnswer::Kind::Broken: return "broken";
        case ProbeAnswer::Kind::Held: return "held";
        case ProbeAnswer::Kind::Unopened: return "unopened";
        case ProbeAnswer::Kind::Unset: return "refused settings";
    }
    return "";
}

// "/dev/ttyUSB0: USB 0403:6001, maker "X", product "Y", serial "Z",
// /dev/serial/by-id/..., COM1 by QUARN_COM1".
std::string portLine(const SerialPort& port) {
    std::string line = port.device + ": " + port.kind;
    if (!port.vid.empty()) line += " " + port.vid + ":" + port.pid;
    if (!port.maker.empty()) line += ", maker \"" + port.maker + "\"";
    if (!port.product.empty()) line += ", product \"" + port.product + "\"";
    if (!port.serial.empty()) line += ", serial \"" + port.serial + "\"";
    if (!port.stableName.empty()) line += ", " + port.stableName;
    if (port.routes.empty()) line += ", no COM number leads to it";
    for (const ComRoute& route : port.routes) line += ", COM" + std::to_string(route.port) + " by " + route.how;
    // Empty for a port that was not probed, so a plain listing ends with the routes.
    const std::string probe = probeText(port.probe);
    if (!probe.empty()) line += "; " + probe;
    return line;
}

}  // namespace

// Fills in each port's answer in place, one port after another; the lent COM number allows no two
// probes at once.
void probePorts(std::vector<SerialPort>& ports, std::uint32_t baud) {
    for (SerialPort& port : ports) {
        if (!port.routes.empty()) {
            // One route is enough, as all of them lead to the same device; the first is used.
            port.probe = probePort(port.routes.front().port, baud);
            continue;
        }
        // No COM number leads to it: lead one to it for the probe alone.
        const std::string variable = "QUARN_COM" + std::to_string(kProbePort);
        // COM1 may already lead to another port by this variable, so its value is kept for putting
        // back after the probe.
        const std::string previous = environmentValue(variable);
        std::string error;
        // Where a COM number cannot be lent, as on Windows, the port keeps the answer it came with
        // and the others are still probed.
        if (!mapDevice(kProbePort, port.device, error)) continue;
        port.probe = probePort(kProbePort, baud);
        // Must follow the probe directly: until then COM1 leads to the borrowed device for the
        // whole process.
        setEnvironment(variable, previous);
    }
}

json portJson(const SerialPort& port, bool probed) {
    // Made an array explicitly, so a port without routes gives [] and not null.
    json routes = json::array();
    for (const ComRoute& route : port.routes) routes.push_back({{"com", route.port}, {"by", route.how}});
    json entry = {{"device", port.device},
                  {"stable_name", port.stableName},
                  {"kind", port.kind},
                  {"vid", port.vid},
                  {"pid", port.pid},
                  {"maker", port.maker},
                  {"product", port.product},
                  {"serial", port.serial},
                  {"com", routes}};
    // The key is absent when no probe was asked for, so a script can tell that from a port that
    // was asked and stayed silent.
    if (probed)
        entry["probe"] = {{"answer", probeName(port.probe.kind)},
                          {"text", port.probe.text},
                          {"words", probeText(port.probe)}};
    return entry;
}

namespace {

// The line that leads COM<n> to the port the user means, by its stable
// name where it has one.
int printMapLine(const PortsRequest& request, const std::vector<SerialPort>& ports, std::ostream& out,
                 std::ostream& err) {
    // An empty path is how a system without a ports file shows itself here.
    const std::string file = portsFilePath();
    if (file.empty()) {
        err << "quarnctl: Windows gives each port its COM number: there is no ports file to add a line to\n";
        return kExitUsage;
    }
    std::vector<const SerialPort*> meant;
    for (const SerialPort& port : ports) {
        const bool usb = port.kind == "USB" || port.kind == "ACM";
        // Without a DEVICE only USB and ACM ports are candidates; with one, a port of any kind can
        // match, a built-in UART included.
        if (request.mapDevice.empty() ? usb : namesPort(port, request.mapDevice)) meant.push_back(&port);
    }
    // Exactly one must remain, as a guess could lead the COM number to the wrong device. With two
    // USB ports and --map 3, the message shows the first as an example: "quarnctl ports --map 3
    // /dev/ttyUSB0".
    if (meant.size() != 1) {
        err << "quarnctl: "
            << (request.mapDevice.empty()
                    ? (meant.empty() ? std::string("no USB serial port is plugged in")
                                     : "more than one USB serial port: name one, as in quarnctl ports --map " +
                                           std::to_string(request.mapPort) + " " + meant.front()->device)
                    : mapRefusal(request.mapDevice) + " (quarnctl ports lists the serial ports)")
            << "\n";
        return kExitFailure;
    }
    const SerialPort& port = *meant.front();
    // Only the line itself goes to `out`, so it can be appended to the file by redirection; the
    // advice goes to `err`. The stable name is preferred because a name like /dev/ttyUSB0 can
    // change when devices are plugged in again.
    out << "COM" << request.mapPort << "=" << (port.stableName.empty() ? port.device : port.stableName) << "\n";
    err << "add this line to " << file << " (COM" << request.mapPort << " then leads to " << port.device
        << " for every program)\n";
    return kExitSuccess;
}

constexpr const char* kPortsHelp =
    "Lists the machine's serial ports, one a line: the device and its stable name\n"
    "(/dev/serial/by-id on Linux), the kind (built-in UART, USB, ACM, pty), a USB\n"
    "port's VID:PID, maker, product and serial number, and which COM<n> of the\n"
    "library leads to it and how (QUARN_COM<n>, the ports file, the default).\n"
    "\n"
    "--probe opens each port that is free as the library does, asks RequestStatus\n"
    "then RequestROMStatus (1 s each) and marks the ports where our device answers,\n"
    "with its ROM text; a port held by another program is reported and left alone.\n"
    "A port no COM number leads to is probed as COM1. --map N prints the line of the\n"
    "ports file (/etc/quarndll/ports.conf, or the file QUARN_CONFIG names) that\n"
    "leads COM<N> to the USB serial port, by its stable name; DEVICE names the port\n"
    "when there are several.";

int runPorts(const Options& options, const PortsRequest& request, std::ostream& out, std::ostream& err) {
    std::vector<SerialPort> ports = findSerialPorts(err);
    // --map is settled first, so --probe and --json have no effect beside it.
    if (request.mapPort >= 0) return printMapLine(request, ports, out, err);
    if (request.probe) probePorts(ports, options.baud);
    if (request.json) {
        json list = json::array();
        for (const SerialPort& port : ports) list.push_back(portJson(port, request.probe));
        // USB strings may hold bytes that are not UTF-8. The default handler would throw on them;
        // `replace` writes a substitute character and keeps the list whole.
        out << list.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        return kExitSuccess;
    }
    // The JSON branch has returned by now, so a script gets [] for an empty machine, never this
    // sentence.
    if (ports.empty()) out << "no serial ports found\n";
    for (const SerialPort& port : ports) out << portLine(port) << "\n";
    return kExitSuccess;
}

}  // namespace

void addPortsCommand(CLI::App& tool, CommandRun& chosen) {
    // The flags below are bound to this object's fields and written at parse time, after this
    // function has returned. The callbacks' copies of the pointer keep it alive until then.
    auto request = std::make_shared<PortsRequest>();
    CLI::App* ports = addCommand(tool, chosen, "ports", "list the serial ports and the COM numbers that lead to them",
                                 [request](const Options& options, std::ostream& out, std::ostream& err) {
                                     return runPorts(options, *request, out, err);
                                 });
    ports->footer(kPortsHelp);
    ports->add_flag("--json", request->json, "the list as a JSON array, for scripts");
    ports->add_flag("--probe", request->probe, "ask each free port whether our device answers");
    ports
        ->add_option_function<std::vector<std::string>>(
            "--map",
            [request](const std::vector<std::string>& words) {
                // expected(1, 2) below makes sure of at least one word, so front() is valid; the
                // second word, the device, is optional.
                request->mapPort = comPortNumber("--map", words.front());
                if (words.size() > 1) request->mapDevice = words[1];
            },
            "print the ports file's line that leads COM<N> to the USB serial port DEVICE")
        ->expected(1, 2)
        ->type_name("N [DEVICE]");
}

}  // namespace quarnctl
