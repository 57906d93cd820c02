// The table of the library's exports as the tool offers them: for each, its
// name, what it does, the arguments a user gives on the command line (the
// `status` and `timeout` of the device commands come from the tool), and
// how to call it and read its outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnctl {

enum class ArgKind {
    Int,       // signed 32-bit number
    Unsigned,  // unsigned 32-bit number
    Bytes,     // byte string; its length is passed beside it
    Text,      // NUL-terminated text
    Line,      // byte string of exactly 80 bytes
};

struct ArgEntry {
    const char* name;
    ArgKind kind;
    const char* help;
};

// A parsed argument; the member that its kind names holds the value.
struct Value {
    std::int32_t number = 0;
    std::uint32_t unsignedNumber = 0;
    std::vector<std::uint8_t> bytes;
    std::string text;
};

// How a result is read.
enum class Shape {
    Command,   // 0, or a result code; status written on success
    Query,     // count of data bytes, or a result code; status and data on success
    Exchange,  // payload length, or a link result code; the payload on success
    Check,     // a check byte (XorCheck)
    Hex,       // 2 x length characters (BCDToString)
    Open,      // 0, or -1 (OpenCom)
    Close,     // 0, or the number of the port that stays open (CloseCom)
    File,      // 0, or -1 (PImg)
};

// What the call needs of the port before it runs.
enum class PortUse {
    None,    // no port at all
    Opened,  // the tool opens the port first and closes it after
    ByCall,  // the call opens it itself (OpenCom); the tool closes it after
};

struct Outcome {
    std::int32_t result = 0;
    bool statusWritten = false;  // the call reported a status byte
    std::int32_t status = 0;
    std::vector<std::uint8_t> data;  // reply data, payload or characters
};

using CallFn = Outcome (*)(const std::vector<Value>& args, std::int32_t timeout);

struct ExportEntry {
    const char* name;
    const char* summary;
    std::vector<ArgEntry> args;
    Shape shape;
    PortUse port;
    bool takesTimeout;  // the export takes the tool's --timeout
    CallFn call;
    int ordinal = 0;  // the library's, from its export list
};

// Every export of the library, each once.
const std::vector<ExportEntry>& exportTable();

// The export that a command word names: its name in any case, or its
// kebab-case form ("card-front-side"); nullptr for none.
const ExportEntry* findExport(const std::string& word);

// "card-front-side" for "CardFrontSide", "led-buzzer-control" for
// "LEDBuzzerControl", "erase-print-discharge-310" for "ErasePrintDischarge310".
std::string kebabName(const std::string& name);

}  // namespace quarnctl
