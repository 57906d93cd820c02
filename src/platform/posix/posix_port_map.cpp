#include "platform/posix/posix_port_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "platform/port_numbers.h"
#include "platform/posix/posix_system.h"

namespace quarn::os::posix {

namespace {

// A report's text: the file, the line and what is wrong with it.
constexpr std::size_t kReportLimit = 2 * kPortPathLimit + 128;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts the text to size - 1 bytes to leave room for the NUL: 600 bytes into a 512-byte field keep
// 511. `size` must not be 0, as size - 1 would wrap.
void copyText(char* out, std::size_t size, const char* from, std::size_t length) {
    if (length >= size) length = size - 1;
    std::memcpy(out, from, length);
    out[length] = '\0';
}

// Reads the ports file one line at a time into a fixed buffer.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line break, blanks trimmed at both ends;
    // false at the end of the file. `tooLong`: the line did not fit and
    // `text` holds its start.
    bool next(const char*& text, std::size_t& length, bool& tooLong) {
        std::size_t held = 0;
        tooLong = false;
        bool any = false;
        for (;;) {
            if (at_ == filled_ && !refill()) break;
            any = true;
            const char c = chunk_[at_++];
            if (c == '\n') break;
            // A full buffer does not stop the loop: the rest of the line is read and dropped, so
            // that the next call starts on a new line and the line numbers stay right.
            if (held < sizeof line_ - 1)
                line_[held++] = c;
            else
                tooLong = true;
        }
        // Bytes after the last line break still make a line; only a call that finds none at all is
        // the end.
        if (!any) return false;
        ++number_;
        std::size_t start = 0;
        while (start < held && isBlank(line_[start])) ++start;
        while (held > start && isBlank(line_[held - 1])) --held;
        line_[held] = '\0';
        // `text` points into line_, so it holds only until the next call.
        text = line_ + start;
        length = held - start;
        return true;
    }
    unsigned number() const { return number_; }

private:
    // Reads no more than kPortsFileLimit bytes in all, should the file grow
    // while it is read.
    bool refill() {
        if (total_ >= kPortsFileLimit) return false;
        const std::size_t room = std::min(sizeof chunk_, kPortsFileLimit - total_);
        const ssize_t n = retryEintr([&] { return ::read(fd_, chunk_, room); });
        if (n <= 0) return false;
        filled_ = static_cast<std::size_t>(n);
        total_ += filled_;
        at_ = 0;
        return true;
    }

    int fd_;
    char chunk_[512];
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
    std::size_t total_ = 0;
    char line_[kPortPathLimit + 16];
    unsigned number_ = 0;
};

// "COM<n>=<absolute path>", blanks allowed around the "="; n is decimal.
// On a mismatch `why` says what is wrong.
bool parseLine(const char* text, unsigned& port, const char*& path, std::size_t& pathLength, const char*& why) {
    why = "not COM<n>=/dev/...";
    if (std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M')
        return false;
    const char* at = text + 3;
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    port = 0;
    // Stops adding digits once past 1000 but still steps over them: COM4294967297 ends as 4294,
    // which the range test refuses, where a 32-bit unsigned would have wrapped to 1.
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at)
        if (port <= 1000) port = port * 10 + static_cast<unsigned>(*at - '0');
    while (isBlank(*at)) ++at;
    if (*at++ != '=') return false;
    while (isBlank(*at)) ++at;
    if (*at != '/') {
        why = "the device is not an absolute path";
        return false;
    }
    if (port > kLastPortNumber) {
        why = "the port is outside COM0 to COM10";
        return false;
    }
    path = at;
    // The path runs to the end of the line, inner blanks and any # included.
    pathLength = std::strlen(at);
    return true;
}

void reportLine(BadLineReport report, const char* file, unsigned line, const char* text, const char* why) {
    if (!report) return;
    char message[kReportLimit];
    std::snprintf(message, sizeof message, "\nports file %s line %u: \"%s\": %s; the line is ignored", file, line, text,
                  why);
    report(message);
}

void reportFile(BadLineReport report, const char* file, const char* why) {
    if (!report) return;
    char message[kReportLimit];
    std::snprintf(message, sizeof message, "\nports file %s cannot be read: %s", file, why);
    report(message);
}

// Why an open ports file is not read, or null when it is a regular file of
// a bounded size. A device would feed the line reader for ever.
const char* refusalOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return "its type cannot be learnt";
    if (!S_ISREG(info.st_mode)) return "it is no regular file";
    static_assert(kPortsFileLimit == 65536, "the text below names the limit");
    if (static_cast<std::uint64_t>(info.st_size) > kPortsFileLimit) return "it is larger than 65536 bytes";
    return nullptr;
}

// Opens the ports file without blocking (a FIFO with no writer would block
// a plain open); -1 when there is none or it is refused (`mapping` says so).
int openPortsFile(const char* file, bool named, PortMapping& mapping, BadLineReport report) {
    const int fd = retryEintr([&] { return ::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) {
        // No file at the usual place is the usual case; a file named, or one
        // that is there but cannot be read, is told of.
        if (named || errno != ENOENT) reportFile(report, file, std::strerror(errno));
        return -1;
    }
    if (const char* refusal = refusalOf(fd)) {
        ::close(fd);
        reportFile(report, file, refusal);
        mapping.source = PortSource::Refused;
        mapping.refusal = refusal;
        copyText(mapping.file, sizeof mapping.file, file, std::strlen(file));
        return -1;
    }
    return fd;
}

// Looks COM<number> up in the ports file; reports the lines it ignores.
void mapFromFile(unsigned number, PortMapping& mapping, BadLineReport report) {
    const char* named = std::getenv(kPortsFileVariable);
    const char* file = named && *named ? named : kPortsFile;
    const int fd = openPortsFile(file, file == named, mapping, report);
    if (fd < 0) return;
    LineReader reader(fd);
    const char* text = nullptr;
    std::size_t length = 0;
    bool tooLong = false;
    unsigned mappedOn[kLastPortNumber + 1] = {};
    while (reader.next(text, length, tooLong)) {
        if (length == 0 || text[0] == '#') continue;
        if (tooLong) {
            reportLine(report, file, reader.number(), text, "the line is too long");
            continue;
        }
        unsigned port = 0;
        const char* path = nullptr;
        std::size_t pathLength = 0;
        const char* why = nullptr;
        if (!parseLine(text, port, path, pathLength, why)) {
            reportLine(report, file, reader.number(), text, why);
            continue;
        }
        if (mappedOn[port]) {
            char repeated[64];
            std::snprintf(repeated, sizeof repeated, "COM%u is given on line %u already", port, mappedOn[port]);
            reportLine(report, file, reader.number(), text, repeated);
            continue;
        }
        mappedOn[port] = reader.number();
        if (port != number) continue;
        mapping.source = PortSource::File;
        copyText(mapping.path, sizeof mapping.path, path, pathLength);
        copyText(mapping.file, sizeof mapping.file, file, std::strlen(file));
        mapping.line = reader.number();
    }
    ::close(fd);
}

}  // namespace

void portVariable(unsigned number, char* out, std::size_t size) { std::snprintf(out, size, "QUARN_COM%u", number); }

PortMapping mapPort(unsigned number, BadLineReport report) {
    PortMapping mapping;
    char variable[32];
    portVariable(number, variable, sizeof variable);
    const char* value = std::getenv(variable);
    // An empty variable counts as unset. One that is set leaves the ports file unopened, so its
    // bad lines go unreported.
    if (value && *value) {
        mapping.source = PortSource::Variable;
        copyText(mapping.path, sizeof mapping.path, value, std::strlen(value));
        return mapping;
    }
    if (number <= kLastPortNumber) mapFromFile(number, mapping, report);
    // A refused file stands for no device at all: the port it may have named
    // is not taken for the default.
    if (mapping.source == PortSource::None && number != 0) {
        mapping.source = PortSource::Default;
        std::snprintf(mapping.path, sizeof mapping.path, "/dev/ttyS%u", number - 1);
    }
    return mapping;
}

std::size_t describeMapping(unsigned number, const PortMapping& mapping, char* out, std::size_t size) {
    if (!out || size == 0) return 0;
    char variable[32];
    portVariable(number, variable, sizeof variable);
    int n = 0;
    switch (mapping.source) {
        case PortSource::Variable: n = std::snprintf(out, size, "%s=%s", variable, mapping.path); break;
        case PortSource::File:
            n = std::snprintf(out, size, "%s line %u: COM%u=%s", mapping.file, mapping.line, number, mapping.path);
            break;
        case PortSource::Default: n = std::snprintf(out, size, "%s, as %s is not set", mapping.path, variable); break;
        case PortSource::None: n = std::snprintf(out, size, "no device: %s is not set", variable); break;
        case PortSource::Refused:
            n = std::snprintf(out, size, "no device: ports file %s refused, as %s", mapping.file, mapping.refusal);
            break;
    }
    if (n < 0) return 0;
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

}  // namespace quarn::os::posix
