#include "cli/help.h"

namespace quarnctl {

const char* const kToolDescription =
    "Calls one export of QuarnDll and prints its result by name, number and\n"
    "message, the status byte and the reply data. Without --port the tool starts\n"
    "the built-in simulator on a pseudo-terminal and talks to that as COM1.\n"
    "quarnctl help COMMAND (or quarnctl COMMAND --help) tells a command's arguments.";

const char* const kToolFooter =
    "arguments of the exports:\n"
    "  number  decimal or 0x-hex: 12, -1, 0x5F\n"
    "  bytes   hex:414243 or 0x414243 (hex), @file (a file's bytes), text:abc or abc (the text)\n"
    "  text    as bytes, without NUL bytes\n"
    "\n"
    "The options may also follow the command; \"--\" ends them (give it before an\n"
    "argument that starts with \"-\" and is no number).\n"
    "\n"
    "exit status: 0 success, 1 the library returned a result code or a failure, 2 usage error\n"
    "(nothing sent)";

const char* const kToolCommandsGroup = "commands";
const char* const kExportsGroup = "exports (the export's name in any case, or its kebab-case form)";

const char* kindName(ArgKind kind) {
    switch (kind) {
        case ArgKind::Int:
        case ArgKind::Unsigned: return "number";
        case ArgKind::Bytes: return "bytes";
        case ArgKind::Text: return "text";
        case ArgKind::Line: return "80 bytes";
    }
    return "";
}

std::string exportNotes(const ExportEntry& entry) {
    std::string notes = std::string(entry.name) + " (ordinal " + std::to_string(entry.ordinal) + "): " + entry.summary +
                        ".\n";
    if (entry.takesTimeout && entry.shape == Shape::Exchange)
        notes +=
            "\nThe call is given --timeout and prints the reply payload as it came (the echoed code, the\n"
            "device's status byte and any data) as its data; it has no status byte of its own.\n";
    else if (entry.takesTimeout)
        notes += "\nThe call is given --timeout and reports the device's status byte.\n";
    if (entry.port == PortUse::None) notes += "\nNo port is opened: the library computes the result itself.\n";
    return notes;
}

}  // namespace quarnctl
