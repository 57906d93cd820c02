#include "issue/csv_reader.h"

#include <boost/spirit/home/x3.hpp>

namespace quarnctl::issue {

namespace x3 = boost::spirit::x3;

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

// A quoted field: anything up to the closing quote, a quote inside it
// written twice. Fails only when no closing quote follows.
const auto quotedField = x3::lit('"') >> *((x3::char_ - '"') | (x3::lit("\"\"") >> x3::attr('"'))) >> x3::lit('"');

// A bare field runs to the delimiter, a line end or a quote (which is a
// fault there, told by the caller).
auto bareField(char delimiter) { return *(x3::char_ - x3::lit(delimiter) - '"' - x3::eol); }

using Iterator = std::string::const_iterator;

// Lines in [begin, end): "\r\n", "\n" and a lone "\r" each end one.
std::size_t lineEnds(Iterator begin, Iterator end) {
    std::size_t lines = 0;
    for (Iterator it = begin; it != end; ++it)
        if (*it == '\n' || (*it == '\r' && (it + 1 == end || it[1] != '\n'))) ++lines;
    return lines;
}

}  // namespace

// What a look at the window found for the record at its start.
struct CsvReader::Scan {
    enum Status { Complete, NeedMore, Fault } status = Complete;
    std::size_t length = 0;  // the bytes taken: the record with its line end, or up to the end of a fault's line
    std::string fault;
};

CsvReader::CsvReader(std::istream& in, char delimiter) : in_(in), delimiter_(delimiter) {}

bool CsvReader::fill() {
    if (streamEnded_) return false;
    if (at_ > 0) {
        window_.erase(0, at_);
        windowOffset_ += at_;
        at_ = 0;
    }
    const std::size_t had = window_.size();
    window_.resize(had + kChunkBytes);
    in_.read(window_.data() + had, kChunkBytes);
    window_.resize(had + static_cast<std::size_t>(in_.gcount()));
    if (window_.size() == had) streamEnded_ = true;
    return !streamEnded_;
}

void CsvReader::consume(std::size_t bytes) {
    const Iterator from = window_.cbegin() + static_cast<std::ptrdiff_t>(at_);
    line_ += lineEnds(from, from + static_cast<std::ptrdiff_t>(bytes));
    at_ += bytes;
}

void CsvReader::skipByteOrderMark() {
    if (windowOffset_ + at_ != 0) return;
    while (window_.size() < 3 && fill()) {
    }
    if (window_.compare(0, 3, kByteOrderMark) == 0) at_ = 3;
}

// Skips the empty lines before a record; false at the stream's end.
bool CsvReader::skipEmptyLines() {
    for (;;) {
        if (at_ == window_.size() && !fill()) return false;
        const char c = window_[at_];
        if (c == '\n') {
            consume(1);
        } else if (c == '\r') {
            if (at_ + 1 == window_.size()) fill();
            consume(at_ + 1 < window_.size() && window_[at_ + 1] == '\n' ? 2 : 1);
        } else {
            return true;
        }
    }
}

CsvReader::Scan CsvReader::scanRecord(CsvRecord& record) const {
    const Iterator begin = window_.cbegin() + static_cast<std::ptrdiff_t>(at_), end = window_.cend();
    const bool whole = streamEnded_;  // nothing more will come after `end`
    const auto bare = bareField(delimiter_);
    std::size_t count = 0;
    Iterator it = begin;
    auto fault = [&](std::string message) {
        // Resume after the line the fault is on.
        while (it != end && *it != '\n' && *it != '\r') ++it;
        x3::parse(it, end, x3::eol);
        return Scan{Scan::Fault, static_cast<std::size_t>(it - begin), std::move(message)};
    };
    for (;;) {
        if (count == record.fields.size()) record.fields.emplace_back();
        std::string& field = record.fields[count++];
        field.clear();
        const bool quoted = it != end && *it == '"';
        if (quoted && !x3::parse(it, end, quotedField, field)) {
            if (!whole) return Scan{Scan::NeedMore, 0, {}};
            it = end;  // the rest of the stream is inside the open field
            return fault(
                "not valid CSV: a quoted field is not closed (a quote that opens a field must close it, "
                "and a quote inside a quoted field is written twice)");
        }
        if (!quoted) x3::parse(it, end, bare, field);
        if (it == end || (*it == '\r' && it + 1 == end)) {
            if (!whole) return Scan{Scan::NeedMore, 0, {}};
            if (it != end) ++it;
            break;
        }
        if (*it == delimiter_) {
            ++it;
            continue;
        }
        if (x3::parse(it, end, x3::eol)) break;
        if (quoted)
            return fault(
                "not valid CSV: text after the quote that closes a field (a quote inside a quoted field "
                "is written twice)");
        return fault(
            "not valid CSV: a quote inside a field that does not start with one (quote the whole field "
            "and write the quote inside it twice)");
    }
    record.fields.resize(count);
    return Scan{Scan::Complete, static_cast<std::size_t>(it - begin), {}};
}

CsvReader::Result CsvReader::next(CsvRecord& record, std::string& fault) {
    skipByteOrderMark();
    if (!skipEmptyLines()) return Result::End;
    for (;;) {
        Scan scan = scanRecord(record);
        if (scan.status == Scan::NeedMore) {
            fill();
            continue;
        }
        record.line = line_;
        record.offset = windowOffset_ + at_;
        consume(scan.length);
        if (scan.status == Scan::Complete) return Result::Record;
        fault = std::move(scan.fault);
        return Result::Fault;
    }
}

CsvReader::Result CsvReader::readAt(std::uint64_t offset, std::size_t line, CsvRecord& record, std::string& fault) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    window_.clear();
    at_ = 0;
    windowOffset_ = offset;
    line_ = line;
    streamEnded_ = !in_;
    return next(record, fault);
}

}  // namespace quarnctl::issue
