#include "trace_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fields.h"

namespace quarn::sim {

namespace {

int hexDigit(char c) { return hexDigitValue(static_cast<std::uint8_t>(c)); }

// "<ms> W|R <hex>... [; comment]"
bool parseTransfer(const std::string& line, TracedTransfer& t) {
    std::istringstream words(line.substr(0, line.find(';')));
    long long ms = -1;
    std::string direction;
    if (!(words >> ms >> direction) || ms < 0 || ms > 0xFFFFFFFFll) return false;
    if (direction != "W" && direction != "R") return false;
    t.ms = static_cast<std::uint32_t>(ms);
    t.written = direction == "W";
    t.failed = line.find("; failed") != std::string::npos;
    std::string byte;
    while (words >> byte) {
        if (byte.size() != 2 || hexDigit(byte[0]) < 0 || hexDigit(byte[1]) < 0) return false;
        t.bytes.push_back(static_cast<std::uint8_t>(hexDigit(byte[0]) * 16 + hexDigit(byte[1])));
    }
    return true;
}

}  // namespace

bool readTrace(std::istream& in, std::vector<TracedTransfer>& transfers, std::string& error) {
    std::string line;
    bool partStart = true;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line[line.find_first_not_of(" \t")] == '#') {
            partStart = true;
            continue;
        }
        TracedTransfer t;
        if (!parseTransfer(line, t)) {
            error = "line " + std::to_string(number) + " is not a line of a trace: " + line;
            return false;
        }
        t.partStart = partStart;
        partStart = false;
        transfers.push_back(std::move(t));
    }
    return true;
}

bool readTraceFile(const std::string& path, std::vector<TracedTransfer>& transfers, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    if (!readTrace(in, transfers, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string traceStamp(double ms) {
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%6.1f ms  ", ms);
    return stamp;
}

TraceFileDecoder::TraceFileDecoder(TraceOptions options)
    : options_(options), host_(Direction::HostToDevice, options), device_(Direction::DeviceToHost, options) {}

std::vector<std::string> TraceFileDecoder::feed(const TracedTransfer& transfer) {
    std::vector<std::string> lines;
    if (transfer.partStart) {
        lines = finish();
        host_ = TraceDecoder(Direction::HostToDevice, options_);
        device_ = TraceDecoder(Direction::DeviceToHost, options_);
    }
    lastMs_ = transfer.ms;
    TraceDecoder& decoder = transfer.written ? host_ : device_;
    for (std::string& line : decoder.feed(transfer.bytes.data(), transfer.bytes.size()))
        lines.push_back(traceStamp(transfer.ms) + line + (transfer.failed ? " (write failed)" : ""));
    return lines;
}

std::vector<std::string> TraceFileDecoder::finish() {
    std::vector<std::string> lines;
    for (TraceDecoder* decoder : {&host_, &device_})
        for (std::string& line : decoder->finish()) lines.push_back(traceStamp(lastMs_) + line);
    return lines;
}

}  // namespace quarn::sim
