// One command of each reply-area size, a data query, and the same query as a
// whole frame through SendCommand, called through the exports as an
// application calls them.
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
    // SendCommand: replyData takes the whole reply payload (echo and status
    // byte before the data), and there is no status argument.
    bool wholePayload = false;
};

// ReSet (8), Cleaning (12), CardFrontSide (512), RequestROMStatus (a query,
// 512) and SendCommand with RequestROMStatus's frame.
const std::vector<CommandUnderTest>& commandsUnderTest();
const CommandUnderTest* findCommand(const char* name);

}  // namespace quarn::reliability
