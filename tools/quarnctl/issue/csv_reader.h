// CSV records (RFC 4180) read one at a time from a stream: fields split by
// a delimiter, quoted fields that may hold delimiters, quotes written twice
// and line breaks; CRLF or LF line ends; a UTF-8 byte order mark skipped.
// Each record comes with the line and the byte offset it starts at, so that
// a caller can keep only offsets and read a record again when it needs it.
//
// The grammar is Boost.Spirit X3's (header-only, in libboost-dev), the same
// on Linux and in the mingw builds through the host-header links. libcsv
// was dropped for it: Debian ships it for Linux only, so the Windows builds
// would build it from source, and its LGPL would bind a static .exe to
// relinking duties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace quarnctl::issue {

struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line = 0;      // the line the record starts on (1 for the first)
    std::uint64_t offset = 0;  // the byte offset of its first byte in the stream
};

class CsvReader {
public:
    enum class Result { Record, End, Fault };

    // Reads from `in`, which the caller keeps open while the reader is used.
    explicit CsvReader(std::istream& in, char delimiter = ',');

    // The next record. On Fault, `fault` says what is wrong, `record.line`
    // and `record.offset` say where the record starts, and the reader has
    // moved past the line the fault is on, so that the records after it
    // are read and checked too. Empty lines are no records.
    Result next(CsvRecord& record, std::string& fault);

    // Reads again the record that starts at `offset` on `line`, as `next`
    // read it; the reader then goes on from the record after it.
    Result readAt(std::uint64_t offset, std::size_t line, CsvRecord& record, std::string& fault);

private:
    struct Scan;
    Scan scanRecord(CsvRecord& record) const;
    bool fill();
    void consume(std::size_t bytes);
    bool skipEmptyLines();
    void skipByteOrderMark();

    std::istream& in_;
    char delimiter_;
    std::string window_;  // bytes read from the stream; those before at_ are consumed
    std::size_t at_ = 0;
    std::uint64_t windowOffset_ = 0;  // the stream offset of window_[0]
    std::size_t line_ = 1;            // the line window_[at_] is on
    bool streamEnded_ = false;
};

}  // namespace quarnctl::issue
