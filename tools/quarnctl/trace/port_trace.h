// The whole line of a real port for --trace: the library's own line trace
// (QUARN_TRACE) into a file, read back and decoded after each call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/trace_file.h"

namespace quarnctl {

class PortTrace {
public:
    ~PortTrace();
    // Points QUARN_TRACE at a temporary file, or, when the variable is set
    // already, reads on from the end of the file it names. Call before the
    // library's first transfer.
    bool start(std::string& error);
    // The transfers appended since the last call, decoded; the times count
    // from the first of them. The bytes the host wrote go to `hostBytes`
    // as well, when it is set.
    std::vector<std::string> take();
    std::function<void(const std::vector<std::uint8_t>&)> hostBytes;

private:
    std::string path_;
    bool ownFile_ = false;
    std::uint64_t offset_ = 0;
    quarn::sim::TraceFileDecoder decoder_;
};

// Every transfer of a trace file decoded, as --trace shows them, each line
// handed to `onLine` as it is made: the file is read a line at a time.
// False, with `error`, for a file that cannot be read and at the first line
// that is not a line of a trace (the lines before it have been handed on).
bool decodeTraceFile(const std::string& path, const std::function<void(const std::string&)>& onLine,
                     std::string& error);

}  // namespace quarnctl
