// A line trace read back and replayed: the answers come for the frames, in
// order, with the traced delays, and a traced resend only after the NAK
// that asked for it.
#include <gtest/gtest.h>

#include <sstream>

#include "device/replay.h"
#include "sim_bytes.h"
#include "decode/trace_file.h"

namespace quarn::sim {
namespace {

using quarn::testing::Bytes;
using quarn::testing::flatten;

std::vector<TracedTransfer> parse(const std::string& text) {
    std::istringstream in(text);
    std::vector<TracedTransfer> transfers;
    std::string error;
    EXPECT_TRUE(readTrace(in, transfers, error)) << error;
    return transfers;
}

const char* const kTrace =
    "# QuarnDll line trace 1: ms W|R bytes\n"
    "       0 W 02 53 03 50\n"
    "      12 R 06\n"
    "      15 R 02 53 00 03 51\n"  // a reply with a wrong BCC...
    "      16 W 15\n"              // ...which the host NAKs
    "      40 R 02 53 00 03 50\n"
    "      41 W 06\n"
    "     100 W 02 58 03 5B\n"
    "     130 R 06 02 58 00 41 03 1A\n"
    "     131 W 06\n";

TEST(Replay, AnswersFramesInOrderWithTheirDelaysAndResendsOnlyOnNak) {
    Replay replay(parse(kTrace));
    EXPECT_EQ(replay.framesLeft(), 2u);

    const Bytes frame{0x02, 0x53, 0x03, 0x50};
    std::vector<Chunk> answer = replay.receive(frame.data(), frame.size());
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].delayMs, 12u);
    EXPECT_EQ(answer[0].bytes, Bytes{0x06});
    EXPECT_EQ(answer[1].delayMs, 3u);
    EXPECT_EQ(answer[1].bytes, (Bytes{0x02, 0x53, 0x00, 0x03, 0x51}));

    const Bytes nak{0x15};
    answer = replay.receive(nak.data(), 1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].delayMs, 24u);
    EXPECT_EQ(answer[0].bytes, (Bytes{0x02, 0x53, 0x00, 0x03, 0x50}));

    // The next frame gets the next traced answer, whatever it holds; the
    // host's ACK in between asks for nothing.
    const Bytes ack{0x06};
    EXPECT_TRUE(replay.receive(ack.data(), 1).empty());
    const Bytes other{0x02, 0x59, 0x03, 0x5A};
    EXPECT_EQ(flatten(replay.receive(other.data(), other.size())), (Bytes{0x06, 0x02, 0x58, 0x00, 0x41, 0x03, 0x1A}));
    EXPECT_EQ(replay.framesLeft(), 0u);

    // Past the trace's end: no answer, counted.
    EXPECT_TRUE(replay.receive(frame.data(), frame.size()).empty());
    EXPECT_EQ(replay.unmatchedFrames(), 1);
}

// An ACK where the trace has a NAK moves on to the trace's ACK: the resend
// between is skipped, and a later NAK finds nothing before the next frame.
TEST(Replay, ControlBytesMatchForwardUpToTheNextFrame) {
    Replay replay(parse(kTrace));
    const Bytes frame{0x02, 0x53, 0x03, 0x50};
    replay.receive(frame.data(), frame.size());
    const Bytes ack{0x06};
    EXPECT_TRUE(replay.receive(ack.data(), 1).empty());
    const Bytes nak{0x15};
    EXPECT_TRUE(replay.receive(nak.data(), 1).empty());
    EXPECT_EQ(replay.framesLeft(), 1u);
}

TEST(TraceFile, DecodesAsTheToolTracesAndRefusesOtherText) {
    TraceFileDecoder decoder;
    std::vector<std::string> lines;
    for (const TracedTransfer& t : parse(kTrace))
        for (std::string& line : decoder.feed(t)) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "   0.0 ms  host> frame 53 CardFrontSide; BCC ok");
    EXPECT_EQ(lines[1], "  12.0 ms  dev>  ACK");
    EXPECT_EQ(lines[2], "  15.0 ms  dev>  reply 53 CardFrontSide: status 00; BCC wrong (got 51, want 50)");
    EXPECT_EQ(lines[3], "  16.0 ms  host> NAK");

    // Bad lines are shown escaped and cut, never raw.
    const std::string longLine(200, 'a');
    const std::string hugeLine(std::size_t{3} * 1024 * 1024, '\x1b');
    const struct {
        std::string line;
        std::string shown;
    } rows[] = {
        {"  5 X 02", "  5 X 02"},
        {"  5 W 2", "  5 W 2"},
        {"-1 W 02", "-1 W 02"},
        {"12W 02", "12W 02"},
        {"4294967296 W 02", "4294967296 W 02"},
        {"5 W 023", "5 W 023"},
        {"5 WR 02", "5 WR 02"},
        {"abc", "abc"},
        {"\x1b[2J \\ \x01\xff", "\\x1B[2J \\\\ \\x01\\xFF"},
        {longLine, std::string(kShownLineLength, 'a') + "... (200 bytes)"},
        {hugeLine, "\\x1B\\x1B"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        std::istringstream in("# header\n" + row.line + "\n");
        std::vector<TracedTransfer> transfers;
        std::string error;
        EXPECT_FALSE(readTrace(in, transfers, error));
        EXPECT_NE(error.find("line 2 is not a line of a trace: " + row.shown), std::string::npos) << error;
        EXPECT_LT(error.size(), 2 * kShownLineLength + 60);
        for (const char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << error;
    }

    // A transfer longer than a read of the file takes, and a last line
    // without its line break, are whole transfers.
    std::string wide = "4294967295 R";
    for (int i = 0; i < 3000; ++i) wide += " 5A";
    std::istringstream in(wide + "\r\n7 W 06");
    std::vector<TracedTransfer> transfers;
    std::string error;
    ASSERT_TRUE(readTrace(in, transfers, error)) << error;
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].ms, 4294967295u);
    EXPECT_EQ(transfers[0].bytes, std::vector<std::uint8_t>(3000, 0x5A));
    EXPECT_EQ(transfers[1].bytes, std::vector<std::uint8_t>{0x06});
}

}  // namespace
}  // namespace quarn::sim
