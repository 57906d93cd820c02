// The CSV reader against a table of lists: each case's records with their
// fields and start lines, or the fault and the line of the record it is in.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "issue/csv_reader.h"

namespace quarnctl::issue {
namespace {

// One record as read: its start line and fields, or its start line and
// the start of its fault's text.
struct Read {
    std::size_t line;
    std::vector<std::string> fields;
    std::string fault = "";
};

struct ParseCase {
    const char* name;
    std::string bytes;
    char delimiter;
    std::vector<Read> records;
};

std::vector<Read> readAll(const std::string& bytes, char delimiter) {
    std::istringstream in(bytes);
    CsvReader reader(in, delimiter);
    std::vector<Read> reads;
    CsvRecord record;
    std::string fault;
    for (;;) {
        const CsvReader::Result result = reader.next(record, fault);
        if (result == CsvReader::Result::End) return reads;
        if (result == CsvReader::Result::Fault)
            reads.push_back({record.line, {}, fault});
        else
            reads.push_back({record.line, record.fields});
    }
}

const std::string kUnclosed = "not valid CSV: a quoted field is not closed";
const std::string kAfterQuote = "not valid CSV: text after the quote that closes a field";
const std::string kBareQuote = "not valid CSV: a quote inside a field that does not start with one";

const std::vector<ParseCase> kCases = {
    {"plain LF", "a,b\n1,2\n", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
    {"CRLF, no last line end", "a,b\r\n1,2", ',', {{1, {"a", "b"}}, {2, {"1", "2"}}}},
    {"byte order mark",
     "\xEF\xBB\xBF"
     "a,b\r\n1,2\r\n",
     ',',
     {{1, {"a", "b"}}, {2, {"1", "2"}}}},
    {"spaces kept, empty fields", " a ,,\r\n", ',', {{1, {" a ", "", ""}}}},
    {"quoted delimiter and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\r\n", ',', {{1, {"x,y", "say \"hi\""}}}},
    {"empty quoted field", "\"\",a\n", ',', {{1, {"", "a"}}}},
    {"multi-line field: the next record's line counts its breaks",
     "k,v\r\n\"M-1\r\nx\",Anna\r\nM-2,Bo\r\n",
     ',',
     {{1, {"k", "v"}}, {2, {"M-1\r\nx", "Anna"}}, {4, {"M-2", "Bo"}}}},
    {"empty lines are skipped", "a\r\n\r\n\nb\n", ',', {{1, {"a"}}, {4, {"b"}}}},
    {"semicolon", "a;b,c\n", ';', {{1, {"a", "b,c"}}}},
    {"tab", "a\tb;c\n", '\t', {{1, {"a", "b;c"}}}},
    {"comma in a semicolon list is text", "\"a;b\";c\n", ';', {{1, {"a;b", "c"}}}},
    {"text after a closing quote, on the row's line",
     "k,v\n\"1\" ,2\n3,4\n",
     ',',
     {{1, {"k", "v"}}, {2, {}, kAfterQuote}, {3, {"3", "4"}}}},
    {"a fault in a multi-line row names its first line",
     "k,v\r\n\"M-1\r\nx\"y,Anna\r\nM-2,Bo\r\n",
     ',',
     {{1, {"k", "v"}}, {2, {}, kAfterQuote}, {4, {"M-2", "Bo"}}}},
    {"quote inside a bare field", "k,v\nab\"c,1\nd,2\n", ',', {{1, {"k", "v"}}, {2, {}, kBareQuote}, {3, {"d", "2"}}}},
    {"unclosed quote takes the rest",
     "k,v\r\nC001,\"Holder 1\r\nC002,Holder 2\r\n",
     ',',
     {{1, {"k", "v"}}, {2, {}, kUnclosed}}},
};

TEST(CsvReader, ReadsTheTableOfLists) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Read> reads = readAll(c.bytes, c.delimiter);
        ASSERT_EQ(reads.size(), c.records.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            EXPECT_EQ(reads[i].line, c.records[i].line);
            EXPECT_EQ(reads[i].fields, c.records[i].fields);
            EXPECT_EQ(reads[i].fault.substr(0, c.records[i].fault.size()), c.records[i].fault);
            EXPECT_EQ(reads[i].fault.empty(), c.records[i].fault.empty());
        }
    }
}

// A record longer than the reader's window comes whole across its refills;
// a lone CR at the stream's end ends the last record.
TEST(CsvReader, RecordsSpanningReadsComeWhole) {
    const std::string longField(200 * 1024, 'x');
    const std::string bytes = "a,\"" + longField + "\r\n\"\"\"\r\nb,c\r";
    const std::vector<Read> reads = readAll(bytes, ',');
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].fields, (std::vector<std::string>{"a", longField + "\r\n\""}));
    EXPECT_EQ(reads[1].line, 3u);
    EXPECT_EQ(reads[1].fields, (std::vector<std::string>{"b", "c"}));
}

TEST(CsvReader, ReadsARecordAgainAtItsOffset) {
    const std::string bytes =
        "\xEF\xBB\xBF"
        "k,v\r\n\"M-1\r\nx\",Anna\r\nM-2,Bo\r\nM-3,\"Cy\"\r\n";
    std::istringstream in(bytes);
    CsvReader reader(in);
    CsvRecord record;
    std::string fault;
    std::vector<CsvRecord> first;
    while (reader.next(record, fault) == CsvReader::Result::Record) first.push_back(record);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].offset, 3u);
    EXPECT_EQ(first[1].offset, 8u);
    EXPECT_EQ(first[2].offset, 23u);
    // Out of order, as a run reads the card it issues.
    for (std::size_t i : {2u, 1u, 3u}) {
        CsvRecord again;
        ASSERT_EQ(reader.readAt(first[i].offset, first[i].line, again, fault), CsvReader::Result::Record);
        EXPECT_EQ(again.fields, first[i].fields);
        EXPECT_EQ(again.line, first[i].line);
    }
    // After a read again, the reader goes on from the next record.
    ASSERT_EQ(reader.readAt(first[1].offset, first[1].line, record, fault), CsvReader::Result::Record);
    ASSERT_EQ(reader.next(record, fault), CsvReader::Result::Record);
    EXPECT_EQ(record.fields, first[2].fields);
    EXPECT_EQ(record.line, 4u);
}

}  // namespace
}  // namespace quarnctl::issue
