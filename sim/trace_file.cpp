/*
 * Reads a line trace from text and decodes it. TraceReader takes one line at a time, skips blank
 * and "#" lines and parses the others into transfers, marking the first one after a header.
 * TraceFileDecoder sends each transfer to the decoder of its direction and puts its time in front
 * of the resulting lines. Feed it transfers in file order and call its finish() last: a new part
 * first reports the frames still open, then replaces both decoders.
 */
#include "trace_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "commands.h"
#include "fields.h"

namespace quarn::sim {

namespace {

int hexDigit(char c) { return hexDigitValue(static_cast<std::uint8_t>(c)); }

// "<ms> W|R <hex>... [; comment]"
bool parseTransfer(const std::string& line, TracedTransfer& t) {
    // Parses only what stands before the comment; without a ";" find gives npos and substr keeps
    // the whole line.
    std::istringstream words(line.substr(0, line.find(';')));
    // Wider than the field and signed, so that a negative time or one above 4294967295 is refused
    // instead of wrapping.
    long long ms = -1;
    std::string direction;
    if (!(words >> ms >> direction) || ms < 0 || ms > 0xFFFFFFFFll) return false;
    if (direction != "W" && direction != "R") return false;
    t.ms = static_cast<std::uint32_t>(ms);
    t.written = direction == "W";
    // The mark lies in the comment cut off above, so it is looked for in the whole line.
    t.failed = line.find("; failed") != std::string::npos;
    std::string byte;
    while (words >> byte) {
        if (byte.size() != 2 || hexDigit(byte[0]) < 0 || hexDigit(byte[1]) < 0) return false;
        t.bytes.push_back(static_cast<std::uint8_t>(hexDigit(byte[0]) * 16 + hexDigit(byte[1])));
    }
    return true;
}

// One line without its line break into `line`. A line longer than
// kMaxTraceLine keeps its first kMaxTraceLine bytes and sets `tooLong`;
// the rest is skipped. False at the end of the input with nothing read.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    // Reading the buffer directly sets no stream state, so this function sets eofbit and badbit
    // itself; next() tells a failed read from the end by bad().
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        int c = std::char_traits<char>::eof();
        try {
            c = buffer->sbumpc();
        } catch (...) {
            in.setstate(std::ios::badbit);  // a read error, as of a folder
            return false;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a line break still counts as a line.
            return any;
        }
        any = true;
        if (c == '\n') return true;
        if (line.size() < kMaxTraceLine) {
            line += static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
}

}  // namespace

bool TraceReader::next(TracedTransfer& transfer, std::string& error) {
    error.clear();
    std::string line;
    for (;;) {
        bool tooLong = false;
        if (!readLine(in_, line, tooLong)) {
            if (in_.bad()) error = "reading failed after line " + std::to_string(number_);
            return false;
        }
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // tooLong is tested first in both cases, so an overlong line is refused even if its kept
        // part is blank or starts with "#".
        if (!tooLong && first == std::string::npos) continue;
        if (!tooLong && line[first] == '#') {
            partStart_ = true;
            continue;
        }
        // A fresh transfer for each line: parseTransfer appends to bytes, and the caller's
        // transfer stays untouched when the line is bad.
        TracedTransfer t;
        if (tooLong || !parseTransfer(line, t)) {
            error = "line " + std::to_string(number_) + " is not a line of a trace: " + shownText(line);
            if (tooLong) {
                error += " (more than " + std::to_string(kMaxTraceLine) + " bytes)";
            } else if (line.size() > kShownLineLength) {
                error += " (" + std::to_string(line.size()) + " bytes)";
            }
            return false;
        }
        // The mark is cleared only here, so several headers in a row open one part, and a trace
        // without a header still has its first transfer marked.
        t.partStart = partStart_;
        partStart_ = false;
        transfer = std::move(t);
        return true;
    }
}

bool openTraceFile(const std::string& path, std::ifstream& file, std::string& error) {
    // If the folder test itself fails it counts as "no folder", and the open below decides.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = path + " is a folder, not a trace file";
        return false;
    }
    file.open(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// Transfers read before a bad line stay in the vector, so the result, not the vector, tells
// whether the trace was whole.
bool readTrace(std::istream& in, std::vector<TracedTransfer>& transfers, std::string& error) {
    TraceReader reader(in);
    TracedTransfer t;
    while (reader.next(t, error)) transfers.push_back(std::move(t));
    return error.empty();
}

bool readTraceFile(const std::string& path, std::vector<TracedTransfer>& transfers, std::string& error) {
    std::ifstream in;
    if (!openTraceFile(path, in, error)) return false;
    if (!readTrace(in, transfers, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string shownText(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Tested before each character, so an escape begun at 79 characters is kept whole and may
        // pass the limit.
        if (shown.size() >= kShownLineLength) {
            shown += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x" + hexByte(c);
        }
    }
    return shown;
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
        // Must come before the decoders are replaced and before lastMs_ changes: the old part's
        // open frames are then reported, with the time of its last transfer.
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
