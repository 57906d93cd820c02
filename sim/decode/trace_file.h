// Reading the library's line trace (QUARN_TRACE): one text line a transfer,
// "<ms> W|R <hex bytes>", each process's part opened by a "#" header line.
// The reader gives the transfers back; the decoder turns them into the same
// lines as the simulator's own trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "decode/line_printer.h"

namespace quarn::sim {

struct TracedTransfer {
    std::uint32_t ms = 0;    // since the start of its part of the trace
    bool written = false;    // W: the host wrote it; R: the host read it
    bool failed = false;     // a write that the port refused
    bool partStart = false;  // the first transfer after a header line
    std::vector<std::uint8_t> bytes;
};

// Longest line the reader takes: a transfer of about 350000 bytes, far
// beyond any frame (SendCommand's caller may write more, but no device takes
// such a frame). A longer line is no line of a trace, and the reader holds
// no more of it than this.
constexpr std::size_t kMaxTraceLine = std::size_t{1024} * 1024;
// Most characters of a bad line that an error message shows.
constexpr std::size_t kShownLineLength = 80;

// Reads transfers one at a time, a line at a time, so that a trace of any
// length takes the memory of one line.
class TraceReader {
public:
    explicit TraceReader(std::istream& in) : in_(in) {}
    // The next transfer. False at the end of the trace (`error` empty), or
    // for a line that is not a transfer or a header, or a failed read
    // (`error` names the line's number and shows it escaped and cut).
    bool next(TracedTransfer& transfer, std::string& error);

private:
    std::istream& in_;
    int number_ = 0;
    bool partStart_ = true;
};

// Opens a trace file for a TraceReader; false, with `error`, for a path
// that cannot be read or names a folder.
bool openTraceFile(const std::string& path, std::ifstream& file, std::string& error);

// Reads transfers from `in` until its end; a line that is not a transfer or
// a header fails with `error` naming its number.
bool readTrace(std::istream& in, std::vector<TracedTransfer>& transfers, std::string& error);
bool readTraceFile(const std::string& path, std::vector<TracedTransfer>& transfers, std::string& error);

// `text` as a message may show it: printable ASCII as it is, other bytes
// (and the backslash) escaped, cut with "..." after kShownLineLength
// characters.
std::string shownText(const std::string& text);

// Decodes transfers as they come, one decoder a direction; a new part of
// the trace starts both afresh. Each line is "<ms> ms  host> ..." as the
// tool's --trace prints it.
class TraceFileDecoder {
public:
    explicit TraceFileDecoder(LinePrinterOptions options = {});
    std::vector<std::string> feed(const TracedTransfer& transfer);
    // Lines for frames left unended.
    std::vector<std::string> finish();

private:
    LinePrinterOptions options_;
    LinePrinter host_;
    LinePrinter device_;
    std::uint32_t lastMs_ = 0;
};

// "  12.3 ms  " as the trace lines begin: a time of the line, and the whole
// milliseconds of a trace file, printed alike without formatting a double.
std::string traceStamp(double ms);
std::string traceStamp(std::uint32_t ms);

}  // namespace quarn::sim
