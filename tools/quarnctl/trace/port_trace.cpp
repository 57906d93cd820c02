/*
 * Reads line traces back as decoded text in two ways. PortTrace follows a growing file: start()
 * settles the path and the starting offset, and each take() decodes the whole lines added since.
 * decodeTraceFile instead streams a finished file from its beginning and keeps the recorded times.
 */
#include "trace/port_trace.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <sstream>

#include "os/system.h"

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
        // Times 5000 and 5012 become 0 and 12; one below the first becomes 0, as the unsigned
        // subtraction would wrap to a huge value.
        t.ms = t.ms >= first ? t.ms - first : 0;
        for (std::string& line : decoder.feed(t)) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

PortTrace::~PortTrace() {
    // Only a temporary file made by start() is removed; one named by the user stays.
    if (ownFile_) std::remove(path_.c_str());
}

bool PortTrace::start(std::string& error) {
    path_ = environmentValue(kVariable);
    if (!path_.empty()) {
        // The trace is read back from the file: a FIFO or a device there
        // could not be read back, and opening a FIFO to read would wait.
        std::error_code ec;
        // With `ec`, a failed status query throws nothing and gives a type that is refused below,
        // unless the file is just missing.
        const auto type = std::filesystem::status(path_, ec).type();
        if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
            error = std::string(kVariable) + " names " + path_ +
                    ", which is no regular file: --trace reads the trace back from a file";
            return false;
        }
        std::ifstream existing(path_, std::ios::binary | std::ios::ate);
        // Opened at its end, so tellg() is the size: a file of 1200 bytes is read from 1200,
        // skipping earlier traces.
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
    // Counts only what was kept: of "ab\ncd" 3 bytes are consumed, and "cd" is read again next
    // time. The offset moves before parsing, so an unreadable chunk is reported once and not
    // retried.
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

bool decodeTraceFile(const std::string& path, const std::function<void(const std::string&)>& onLine,
                     std::string& error) {
    std::ifstream file;
    if (!quarn::sim::openTraceFile(path, file, error)) return false;
    quarn::sim::TraceReader reader(file);
    quarn::sim::TraceFileDecoder decoder;
    quarn::sim::TracedTransfer t;
    while (reader.next(t, error))
        for (const std::string& line : decoder.feed(t)) onLine(line);
    // Runs after a bad line too, so what the decoder still holds is handed on before the failure
    // is returned.
    for (const std::string& line : decoder.finish()) onLine(line);
    // The loop ends alike at the end of the file and at a bad line; only the error text tells them
    // apart.
    if (!error.empty()) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace quarnctl
