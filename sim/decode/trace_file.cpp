/*
 * Turns the text of a line trace into transfers, and those transfers into stamped, readable lines.
 * TraceReader pulls one line at a time through readLine, skips blanks, notes headers and hands the
 * rest to parseTransfer; readTrace and readTraceFile run it to the end of a stream or file.
 * TraceFileDecoder sends each transfer to the printer for its direction and puts a time before
 * every line that comes back. A header sets a flag that the next good transfer carries as
 * partStart, and that is what makes the decoder start afresh. After the last transfer the caller
 * must call finish, or frames left open are not shown.
 */
#include "decode/trace_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "decode/commands.h"
#include "decode/fields.h"

namespace quarn::sim {

namespace {

int hexDigit(char c) { return hexDigitValue(static_cast<std::uint8_t>(c)); }

// The separators between a line's words (a line holds no line break).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the words of one line in place: a trace has a line for every
// transfer, and a stream object a line cost half the time of a decode.
class Words {
public:
    Words(const char* begin, const char* end) : at_(begin), end_(end) {}
    // Skips the separators first, so blanks at the end of a line do not count as a word and next
    // can rely on standing at one.
    bool atEnd() {
        while (at_ < end_ && isBlank(*at_)) ++at_;
        return at_ == end_;
    }
    // The next word, which must be followed by a separator or the end.
    bool next(const char*& word, std::size_t& length) {
        if (atEnd()) return false;
        word = at_;
        while (at_ < end_ && !isBlank(*at_)) ++at_;
        length = static_cast<std::size_t>(at_ - word);
        return true;
    }

private:
    const char* at_;
    const char* end_;
};

// A count of milliseconds: up to 10 decimal digits, at most 0xFFFFFFFF.
bool parseMs(const char* word, std::size_t length, std::uint32_t& ms) {
    // Ten digits reach at most 9999999999, which 64 bits hold, so the sum cannot overflow before
    // the range check: 4294967295 passes and 4294967296 fails.
    if (length == 0 || length > 10) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (!isDecimalDigit(static_cast<std::uint8_t>(word[i]))) return false;
        value = value * 10 + static_cast<std::uint64_t>(word[i] - '0');
    }
    if (value > 0xFFFFFFFFull) return false;
    ms = static_cast<std::uint32_t>(value);
    return true;
}

// "<ms> W|R <hex>... [; comment]"
bool parseTransfer(const std::string& line, TracedTransfer& t) {
    // Words stop at the first ';', so a comment is never read as hex. Without one, find gives npos
    // and min falls back to the whole line.
    Words words(line.data(), line.data() + std::min(line.find(';'), line.size()));
    const char* word = nullptr;
    std::size_t length = 0;
    // Fields are stored as they are read, so after a false return `t` may be partly filled.
    if (!words.next(word, length) || !parseMs(word, length, t.ms)) return false;
    if (!words.next(word, length) || length != 1 || (*word != 'W' && *word != 'R')) return false;
    t.written = *word == 'W';
    // Looks in the whole line, since this mark stands in the comment that the words leave out.
    t.failed = line.find("; failed") != std::string::npos;
    // The caller may reuse one transfer for many lines, so the bytes of the last one must go. A
    // line with no hex words is accepted with no bytes.
    t.bytes.clear();
    while (words.next(word, length)) {
        const int high = hexDigit(word[0]);
        // A word of any length but two gets -1 here and fails the line; "1F" gives 1 * 16 + 15 =
        // 31.
        const int low = length == 2 ? hexDigit(word[1]) : -1;
        if (high < 0 || low < 0) return false;
        t.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// One line without its line break into `line`. A line longer than
// kMaxTraceLine keeps its first kMaxTraceLine bytes and sets `tooLong`;
// the rest is skipped. False at the end of the input with nothing read,
// and for a failed read (the stream is bad then).
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    char chunk[4096];
    bool any = false;
    for (;;) {
        in.getline(chunk, sizeof chunk);
        std::size_t got = static_cast<std::size_t>(in.gcount());
        // getline also fails when the buffer fills before a line break. Only that failure, with
        // all 4095 characters stored, means the line goes on; the end of the input or a bad stream
        // does not.
        const bool chunkFull = in.fail() && !in.eof() && !in.bad() && got == sizeof chunk - 1;
        const bool lineBreak = !in.fail() && !in.eof();
        if (lineBreak) --got;  // gcount counts the line break getline dropped
        // An empty line counts as read because of its line break, while the end of the input with
        // no bytes does not.
        any = any || got > 0 || lineBreak;
        const std::size_t room = kMaxTraceLine - line.size();
        line.append(chunk, std::min(got, room));
        // The bytes past the room are dropped but reading goes on to the line break, so the next
        // call starts at a new line.
        if (got > room) tooLong = true;
        if (!chunkFull) return any && !in.bad();
        in.clear();  // the line goes on past the chunk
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
        // Counts blank and header lines too, so that an error names the line's place in the file.
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (!tooLong && first == std::string::npos) continue;
        // tooLong is tested first: an overlong line of blanks leaves `first` at npos, which must
        // not index the line. It also makes an overlong header an error.
        if (!tooLong && line[first] == '#') {
            partStart_ = true;
            continue;
        }
        if (tooLong || !parseTransfer(line, transfer)) {
            error = "line " + std::to_string(number_) + " is not a line of a trace: " + shownText(line);
            if (tooLong) {
                error += " (more than " + std::to_string(kMaxTraceLine) + " bytes)";
            } else if (line.size() > kShownLineLength) {
                error += " (" + std::to_string(line.size()) + " bytes)";
            }
            return false;
        }
        // The flag is cleared only here, so blank lines, further headers or a bad line leave it
        // set for the next good transfer.
        transfer.partStart = partStart_;
        partStart_ = false;
        return true;
    }
}

bool openTraceFile(const std::string& path, std::ifstream& file, std::string& error) {
    std::error_code ignored;
    // On some platforms a folder opens like a file and fails only when read. The error_code form
    // does not throw; if the check itself fails, the open below decides.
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

bool readTrace(std::istream& in, std::vector<TracedTransfer>& transfers, std::string& error) {
    TraceReader reader(in);
    // One transfer serves all lines: its bytes are moved out, and parseTransfer clears and refills
    // them. Transfers read before a bad line stay in the caller's vector.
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
        // Tested before a character is added, so 80 plain characters get no "..." and 81 do. An
        // escape goes in whole and may run past the limit.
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
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%6.1f ms  ", ms);
    return stamp;
}

std::string traceStamp(std::uint32_t ms) {
    char stamp[24];
    // Four digits and ".0" fill the same six columns as "%6.1f": 12 gives "  12.0 ms  ".
    std::snprintf(stamp, sizeof stamp, "%4u.0 ms  ", static_cast<unsigned>(ms));
    return stamp;
}

TraceFileDecoder::TraceFileDecoder(LinePrinterOptions options)
    : options_(options), host_(Direction::HostToDevice, options), device_(Direction::DeviceToHost, options) {}

std::vector<std::string> TraceFileDecoder::feed(const TracedTransfer& transfer) {
    std::vector<std::string> lines;
    if (transfer.partStart) {
        // Must come before the printers are replaced, which would lose their open frames, and
        // before lastMs_ changes, so these lines carry the old part's last time.
        lines = finish();
        host_ = LinePrinter(Direction::HostToDevice, options_);
        device_ = LinePrinter(Direction::DeviceToHost, options_);
    }
    lastMs_ = transfer.ms;
    LinePrinter& decoder = transfer.written ? host_ : device_;
    for (std::string& line : decoder.feed(transfer.bytes.data(), transfer.bytes.size()))
        lines.push_back(traceStamp(transfer.ms) + line + (transfer.failed ? " (write failed)" : ""));
    return lines;
}

std::vector<std::string> TraceFileDecoder::finish() {
    std::vector<std::string> lines;
    // Goes by pointer so that the printers themselves are finished, not copies. Lines of the host
    // come first, whichever frame began earlier.
    for (LinePrinter* decoder : {&host_, &device_})
        for (std::string& line : decoder->finish()) lines.push_back(traceStamp(lastMs_) + line);
    return lines;
}

}  // namespace quarn::sim
