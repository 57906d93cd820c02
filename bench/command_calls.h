// Every device command of the public interface, each with valid arguments,
// as one callable table the benchmarks walk.
#pragma once

#include <cstddef>

namespace quarn::bench {

struct CommandCall {
    const char* name;
    // Runs the export once; returns its result (0 or a data count on success).
    int (*call)(int timeout);
};

// The 31 device commands and SendCommand (with the CardFrontSide frame).
const CommandCall* commandCalls(std::size_t* count);

// Success for a command call: no result code (all are 0x9000 or more).
inline bool succeeded(int result) { return result >= 0 && result < 0x9000; }

// The pattern bytes the benchmarks send: 1024 bytes of many values, but no
// ETX, so that no piece of a frame split by the pty looks like a frame's end.
const unsigned char* patternBytes();

// SettingTwoByteExtnChar with the first `patternLength` (at most 1024)
// pattern bytes, kind 1 and code 12.
int twoByteExtnChar(int patternLength, int timeout);

}  // namespace quarn::bench
