#include "cli/help.h"

#include <cstdio>
#include <string>

#include "cli/options.h"

namespace quarnctl {

namespace {

const char* kindName(ArgKind kind) {
    switch (kind) {
        case ArgKind::Int:
        case ArgKind::Unsigned:
            return "number";
        case ArgKind::Bytes:
            return "bytes";
        case ArgKind::Text:
            return "text";
        case ArgKind::Line:
            return "80 bytes";
    }
    return "";
}

void padded(std::ostream& out, const std::string& text, std::size_t width) {
    out << text;
    for (std::size_t n = text.size(); n < width; ++n) out << ' ';
}

}  // namespace

void printUsage(std::ostream& out) {
    out << "usage: quarnctl [--port N] [--device PATH] [--baud B] [--timeout MS] [--trace] COMMAND ARGS...\n"
           "       quarnctl help COMMAND      (or: quarnctl COMMAND --help)\n"
           "       quarnctl [--port N] [--trace] demo [--preview card.svg]\n"
           "       quarnctl [--port N] console [--listen PORT]   (the console in a browser)\n"
           "       quarnctl doctor [--port N]  (why a port does not open or answer)\n"
           "       quarnctl decode TRACE       (a QUARN_TRACE file, decoded)\n"
           "       quarnctl [--port N] issue LIST.csv --card TEMPLATE.toml   (a run of cards, journalled)\n"
           "       quarnctl ports [--probe]    (the serial ports and the COM numbers that lead to them)\n"
           "\n"
           "Calls one export of QuarnDll and prints its result by name, number and\n"
           "message, the status byte and the reply data. Without --port the tool starts\n"
           "the built-in simulator on a pseudo-terminal and talks to that as COM1.\n"
           "\n"
           "options:\n"
           "  --port N      COM port 0 to 10 of a real device (0-2 overlapped mode, 3-10 plain mode)\n"
           "  --baud B      line speed in bits per second (default "
        << kDefaultBaud
        << ")\n"
           "  --timeout MS  timeout of each call in milliseconds (default "
        << kDefaultTimeoutMs
        << ")\n"
           "  --device PATH the device behind COM N for this run (Linux: sets QUARN_COM<N>; default N 1)\n"
           "  --trace       show every byte on the line in both directions, decoded (with --port\n"
           "                through the library's line trace, QUARN_TRACE)\n"
           "  --help        this text\n"
           "  --version     the version of quarnctl and the library\n"
           "\n"
           "arguments:\n"
           "  number  decimal or 0x-hex: 12, -1, 0x5F\n"
           "  bytes   hex:414243 or 0x414243 (hex), @file (a file's bytes), text:abc or abc (the text)\n"
           "  text    as bytes, without NUL bytes\n"
           "\n"
           "Options may also follow the command; \"--\" ends them.\n"
           "\n"
           "exit status: 0 success, 1 the library returned a result code or a failure, 2 usage error\n"
           "(nothing sent)\n"
           "\n";
    printCommandList(out);
}

void printCommandList(std::ostream& out) {
    out << "commands (the export's name in any case, or its kebab-case form):\n";
    struct ToolCommand {
        const char* usage;
        const char* summary;
    };
    static const ToolCommand kToolCommands[] = {
        {"demo", "the card cycle against the simulator or --port; --preview FILE.svg"},
        {"console", "every export, the line and the card in a browser page on 127.0.0.1"},
        {"doctor", "check each step from COM port to device, with the fix for what fails"},
        {"decode TRACE", "print a QUARN_TRACE file decoded, as --trace shows the line"},
        {"issue LIST --card TEMPLATE", "issue a card for each row of a CSV list, resumable from its journal"},
        {"ports", "list the serial ports and their COM numbers; --probe, --json, --map N"},
    };
    for (const ToolCommand& command : kToolCommands) {
        padded(out, std::string("  ") + command.usage, 32);
        out << command.summary << "\n";
    }
    for (const ExportEntry& entry : exportTable()) {
        padded(out, "  " + kebabName(entry.name), 32);
        out << entry.summary << "\n";
    }
}

void printCommandUsage(std::ostream& out, const ExportEntry& entry) {
    out << "usage: quarnctl [options] " << kebabName(entry.name);
    for (const ArgEntry& arg : entry.args) out << " " << arg.name;
    out << "\n";
}

void printCommandHelp(std::ostream& out, const ExportEntry& entry) {
    printCommandUsage(out, entry);
    out << "\n" << entry.name << " (ordinal " << entry.ordinal << "): " << entry.summary << ".\n";
    if (!entry.args.empty()) {
        out << "\narguments:\n";
        for (const ArgEntry& arg : entry.args) {
            padded(out, std::string("  ") + arg.name, 18);
            padded(out, kindName(arg.kind), 10);
            out << arg.help << "\n";
        }
    }
    if (entry.takesTimeout && entry.shape == Shape::Exchange)
        out << "\nThe call is given --timeout and prints the reply payload as it came (the echoed code, the\n"
               "device's status byte and any data) as its data; it has no status byte of its own.\n";
    else if (entry.takesTimeout)
        out << "\nThe call is given --timeout and reports the device's status byte.\n";
    if (entry.port == PortUse::None) out << "\nNo port is opened: the library computes the result itself.\n";
}

}  // namespace quarnctl
