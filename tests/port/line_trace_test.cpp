// The line trace (QUARN_TRACE) over the recording line: what the library
// wrote and read, transfer by transfer, with the virtual clock's time. A
// process reads the variable once, so this binary sets it before its first
// transfer and keeps it for all its tests.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "QuarnDll.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

#ifdef _WIN32
int processId() { return _getpid(); }
void setVariable(const std::string& name, const std::string& value) { _putenv((name + "=" + value).c_str()); }
#else
int processId() { return getpid(); }
void setVariable(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
#endif

std::string tracePath() {
    static const std::string path = ::testing::TempDir() + "line_trace_" + std::to_string(processId()) + ".trace";
    return path;
}

std::string traceText() {
    std::ifstream file(tracePath(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class LineTrace : public RecordingLineTest {
protected:
    static void SetUpTestSuite() {
        std::remove(tracePath().c_str());
        setVariable("QUARN_TRACE", tracePath());
    }
    static void TearDownTestSuite() { std::remove(tracePath().c_str()); }
};

// One exchange: the frame written, the answer byte, the reply read as the
// reads took it (STX alone, then the rest), the host's ACK; the times are the virtual clock's,
// counted from the trace's start. A refused write is marked.
TEST_F(LineTrace, EveryTransferOneLineWithTimeAndDirection) {
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    recording::setDevice([](const std::uint8_t*, std::size_t) {
        recording::deviceSendsAt(recording::now() + 10, {0x06});
        recording::deviceSendsAt(recording::now() + 20, {0x02, 0x53, 0x00, 0x03, 0x50});
    });
    int status = -1;
    EXPECT_EQ(CardFrontSide(&status, 1000), 0);
    recording::setDevice({});
    recording::failNextWrite();
    EXPECT_NE(CardFrontSide(&status, 1000), 0);
    CloseCom(1);

    std::istringstream lines(traceText());
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "# QuarnDll line trace 1: ms W|R bytes");
    std::string kinds;
    long last = -1;
    while (std::getline(lines, line)) {
        long ms = -1;
        char direction = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld %c", &ms, &direction), 2) << line;
        EXPECT_GE(ms, last) << line;  // times never go back
        last = ms;
        kinds += direction;
        kinds += line.substr(line.find(direction) + 1) + "|";
    }
    EXPECT_EQ(kinds, "W 02 53 03 50|R 06|R 02|R 53 00 03 50|W 06|W 02 53 03 50 ; failed|");
}

}  // namespace
}  // namespace quarn::testing
