/*
 * Builds one table that gives commands with different parameters the same call shape of data area,
 * status and timeout, so a test can run through them or pick one by name.
 */
#include "commands_under_test.h"

#include <cstring>

#include "QuarnDll.h"
#include "line_bytes.h"

namespace quarn::reliability {

// The table is built on the first call and lives until the program ends, so the pointers
// findCommand returns stay valid.
const std::vector<CommandUnderTest>& commandsUnderTest() {
    static const std::vector<CommandUnderTest> commands = {
        {"ReSet", 0x5F, 8, false, [](unsigned char*, int* status, int timeout) { return ReSet(status, timeout); }},
        {"Cleaning", 0x52, 12, false,
         [](unsigned char*, int* status, int timeout) { return Cleaning(status, timeout); }},
        {"CardFrontSide", 0x53, 512, false,
         [](unsigned char*, int* status, int timeout) { return CardFrontSide(status, timeout); }},
        {"RequestROMStatus", 0x58, 512, true,
         [](unsigned char* data, int* status, int timeout) { return RequestROMStatus(data, status, timeout); }},
        {"SendCommand", 0x58, 512, true,
         [](unsigned char* reply, int*, int timeout) {
             // SendCommand wants a finished frame, so X is framed here once.
             static const testing::Bytes frame = testing::framed({0x58});
             return SendCommand(frame.data(), static_cast<int>(frame.size()), timeout, reply);
         },
         true},
    };
    return commands;
}

const CommandUnderTest* findCommand(const char* name) {
    for (const CommandUnderTest& c : commandsUnderTest())
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

}  // namespace quarn::reliability
