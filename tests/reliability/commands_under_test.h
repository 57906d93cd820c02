// One command of each reply-area size and a data query, called through the
// exports as an application calls them.
#pragma once

#include <vector>

namespace quarn::reliability {

struct CommandUnderTest {
    const char* name;
    unsigned char code;
    int replyArea;  // bytes of reply payload the command takes in
    bool query;     // hands data to the caller
    // replyData is used by queries only.
    int (*call)(unsigned char* replyData, int* status, int timeout);
};

// ReSet (8), Cleaning (12), CardFrontSide (512) and RequestROMStatus (a query, 512).
const std::vector<CommandUnderTest>& commandsUnderTest();
const CommandUnderTest* findCommand(const char* name);

}  // namespace quarn::reliability
