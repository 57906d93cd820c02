// Reading the library's line trace (QUARN_TRACE): one text line a transfer,
// "<ms> W|R <hex bytes>", each process's part opened by a "#" header line.
// The reader gives the transfers back; the decoder turns them into the same
// lines as the simulator's own trace.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "trace.h"

namespace quarn::sim {

struct TracedTransfer {
    std::uint32_t ms = 0;     // since the start of its part of the trace
    bool written = false;     // W: the host wrote it; R: the host read it
    bool failed = false;      // a write that the port refused
    bool partStart = false;   // the first transfer after a header line
    std::vector<std::uint8_t> bytes;
};

// Reads transfers from `in` until its end; a line that is not a transfer or
// a header fails with `error` naming its number.
bool readTrace(std::istream& in, std::vector<TracedTransfer>& transfers, std::string& error);
bool readTraceFile(const std::string& path, std::vector<TracedTransfer>& transfers, std::string& error);

// Decodes transfers as they come, one decoder a direction; a new part of
// the trace starts both afresh. Each line is "<ms> ms  host> ..." as the
// tool's --trace prints it.
class TraceFileDecoder {
public:
    explicit TraceFileDecoder(TraceOptions options = {});
    std::vector<std::string> feed(const TracedTransfer& transfer);
    // Lines for frames left unended.
    std::vector<std::string> finish();

private:
    TraceOptions options_;
    TraceDecoder host_;
    TraceDecoder device_;
    std::uint32_t lastMs_ = 0;
};

// "  12.0 ms  " as the trace lines begin.
std::string traceStamp(double ms);

}  // namespace quarn::sim
