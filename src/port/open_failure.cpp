#include "port/open_failure.h"

namespace quarn {

using namespace os;

namespace {

// Drops the line break the system's messages end with.
void trimEnd(char* text, DWORD& length) {
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
}

// Puts out "<what>: COMn (<device>) as \\.\COMn: <operation> <verb> with
// error <code>: <message>".
void report(const char* what, std::uint8_t portNumber, const char* operation, const char* verb, DWORD error) {
    char name[16];
    wsprintfA(name, "COM%d", static_cast<int>(portNumber));
    // The message first: looking the device up sets the last error anew.
    char message[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  message, sizeof message, nullptr);
    if (length >= sizeof message) length = sizeof message - 1;
    message[length] = '\0';
    trimEnd(message, length);
    char device[640];
    if (QueryDosDeviceA(name, device, sizeof device) == 0) wsprintfA(device, "no device behind the name");
    char text[1024];
    wsprintfA(text, "\n%s: %s (%s) as \\\\.\\%s: %s %s with error %lu: %s", what, name, device, name, operation, verb,
              static_cast<unsigned long>(error), length ? message : "no text for this error");
    OutputDebugStringA(text);
}

}  // namespace

void reportOpenFailure(std::uint8_t portNumber, const char* operation, DWORD error) {
    report("OpenCom", portNumber, operation, "failed", error);
}

void reportRefusedPlainSettings(std::uint8_t portNumber, DWORD error) {
    report("OpenCom, plain mode goes on with the port's own settings", portNumber, "SetCommState", "refused 8N1",
           error);
}

}  // namespace quarn
