/*
 * Reads the line trace that QUARN_TRACE names and decodes it to printable lines. PortTrace::start
 * settles on the file, one already named or a temporary one, and has to come before take(), which
 * reads on from offset_ each time and also passes the written bytes to hostBytes when that is set.
 * decodeTraceFile decodes a whole file in one go.
 */
#include "port_trace.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "system.h"

namespace quarnctl {

namespace {

constexpr const char* kVariable = "QUARN_TRACE";

// Moves every time so that the first counts from 0.
std::vector<std::string> decodeFromZero(quarn::sim::TraceFileDecoder& decoder,
                                        std::vector<quarn::sim::TracedTransfer>& transfers) {
    std::vector<std::string> lines;
    if (transfers.empty()) return lines;
    const std::uint32_t first = transfers.front().ms;
    for (quarn::sim::TracedTransfer& t : transfers) {
        // The times are unsigned and one below first would wrap to a huge number, so it counts as
        // 0: 500, 520, 490 become 0, 20, 0.
        t.ms = t.ms >= first ? t.ms - first : 0;
        for (std::string& line : decoder.feed(t)) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

PortTrace::~PortTrace() {
    if (ownFile_) std::remove(path_.c_str());
}

bool PortTrace::start(std::string& error) {
    path_ = environmentValue(kVariable);
    if (!path_.empty()) {
        std::ifstream existing(path_, std::ios::binary | std::ios::ate);
        // A file that was there before the run is read from its present end, so older entries are
        // not shown.
        offset_ = existing ? static_cast<std::uint64_t>(existing.tellg()) : 0;
        return true;
    }
    path_ = makeTempFile("quarnctl-trace-");
    if (path_.empty()) {
        error = "cannot make a temporary file for the line trace";
        return false;
    }
    ownFile_ = true;
    setEnvironment(kVariable, path_);
    return true;
}

std::vector<std::string> PortTrace::take() {
    std::ifstream file(path_, std::ios::binary);
    if (!file) return {};
    file.seekg(static_cast<std::streamoff>(offset_));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Only whole lines; a line being written is taken next time.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return {};
    text.resize(end + 1);
    // With two whole lines of 3 bytes each and a part of a third, offset_ grows by 6 and the part
    // waits. It moves before the parse, so an unreadable batch is reported once.
    offset_ += text.size();
    std::istringstream in(text);
    std::vector<quarn::sim::TracedTransfer> transfers;
    std::string error;
    if (!quarn::sim::readTrace(in, transfers, error)) return {"(unreadable trace: " + error + ")"};
    if (hostBytes)
        for (const quarn::sim::TracedTransfer& t : transfers)
            if (t.written && !t.failed) hostBytes(t.bytes);
    return decodeFromZero(decoder_, transfers);
}

bool decodeTraceFile(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    std::vector<quarn::sim::TracedTransfer> transfers;
    if (!quarn::sim::readTraceFile(path, transfers, error)) return false;
    quarn::sim::TraceFileDecoder decoder;
    for (const quarn::sim::TracedTransfer& t : transfers)
        for (std::string& line : decoder.feed(t)) lines.push_back(std::move(line));
    for (std::string& line : decoder.finish()) lines.push_back(std::move(line));
    return true;
}

}  // namespace quarnctl
