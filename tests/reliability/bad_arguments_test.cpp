// Every export called with extreme arguments on the recording line, with the
// simulated device answering: each call returns its code, writes nothing
// outside the caller's areas (guard bytes on both sides, and AddressSanitizer
// in the sanitizer build), writes its outputs only on success, and the line
// carries exactly the frame it should, or nothing at all (not one platform
// call) for a refused call.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "QuarnDll.h"
#include "device/device.h"
#include "guarded.h"
#include "link/line_quiet.h"
#include "recording_bridge.h"
#include "recording_line.h"

namespace quarn::reliability {
namespace {

using quarn::testing::Bytes;
using quarn::testing::bytes;
using quarn::testing::framed;
using quarn::testing::Guarded;
using quarn::testing::GuardedStatus;

// Timeout of the rows that test something else. The reply must arrive within it on the recorded
// clock.
constexpr int kTimeout = 1000;

// STX, body, ETX, BCC.
Bytes frameOf(const std::string& body) { return framed(bytes(body)); }

// The host's own byte after a reply it accepts, so an answered call shows up as two writes: the
// frame, then this.
const Bytes kAck{0x06};
// Written by the host in place of kAck when a reply is no valid frame. The rows with a 511-byte
// payload expect it five times before the call gives up.
const Bytes kNak{0x15};

// What a call may write into: a status word and a data area, both guarded.
struct Outputs {
    // The data area is larger than the longest output in these tests, the 2000 digits BCDToString
    // makes of 1000 bytes, so there are still unused bytes behind it to check.
    GuardedStatus status;
    Guarded data{2048};
};

// One call and what must come of it. The last member has a default, so a row that leaves it out
// says that the call may not change a single byte of the data area.
struct Row {
    // Shown by SCOPED_TRACE when a check fails, which is how a failing row is found among the
    // others.
    std::string what;
    // Called later, from run(), when the lambda that built it has returned. It therefore holds its
    // arguments by value, and buffers it points to have to be locals of the test that outlive the
    // rows.
    std::function<int(Outputs&)> call;
    // Either an error code or a success value, which is 0 for a plain command and a byte count for
    // a call that hands over data.
    int result;
    // The host writes on the line, in order; empty for a refused call.
    std::vector<Bytes> writes;
    // Bytes of the data area the call may write (from its start).
    std::size_t dataWritten = 0;
};

// A call that sends `body`, is answered and acknowledged.
std::vector<Bytes> answered(const std::string& body) { return {frameOf(body), kAck}; }
// A call that sends `body` and runs out of time before the answer counts.
std::vector<Bytes> timedOut(const std::string& body) { return {frameOf(body)}; }

// The character comes first here, while the std::string constructor takes the count first. Both
// convert to each other silently, so swapped arguments would still compile.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Runs tables of calls against one open port with the simulated device behind it. A test builds
// its rows, may change what the device replies, and passes the rows to run(). Device and port live
// on from row to row within a test, while each test gets a fresh fixture.
class BadArguments : public quarn::testing::RecordingLineTest {
protected:
    // The base class is set up first, then the device is attached, and the port is opened last, so
    // the device is already there to answer when the first row sends its frame.
    void SetUp() override {
        RecordingLineTest::SetUp();
        quarn::testing::attachSimToRecording(device_);
        open(1);
    }

    // Makes each row's call in turn and compares result, outputs and line traffic. The checks are
    // EXPECTs, so a failing row does not hide the ones after it.
    void run(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            // New areas for each row. The checks for untouched bytes would otherwise see what an
            // earlier call wrote.
            Outputs out;
            // Both logs are emptied right before the call, so that neither the opening of the port
            // nor the time advanced after the previous row counts as this row's traffic.
            recording::clearCalls();
            recording::clearHostBytes();
            const int r = row.call(out);
            // Printed in hex to match the error codes. A negative result such as -1 appears as
            // 0xffffffff.
            EXPECT_EQ(r, row.result) << std::hex << "0x" << r << " instead of 0x" << row.result;
            EXPECT_TRUE(out.status.guardsIntact());
            EXPECT_TRUE(out.data.guardsIntact());
            // The guards only catch writes outside the area. This catches a call that stays inside
            // it but writes more than it reports: with 6 expected bytes, byte 6 and those behind
            // it must be unchanged.
            EXPECT_TRUE(out.data.untouchedFrom(row.dataWritten)) << "data written past what the call hands over";
            // Outputs are written on success only.
            const bool succeeded = r >= 0 && r < QUARN_LINK_DONE;
            // Success is a range, because byte counts such as 6 or 508 are successes too. A
            // negative result, such as the -2 of BCDToString, falls outside it and must leave both
            // areas alone. A success does not have to write the status, since some rows pass none.
            if (!succeeded) {
                EXPECT_FALSE(out.status.written());
                EXPECT_TRUE(out.data.untouched());
            }
            // Compares the number, order and content of the writes. A missing acknowledgement or
            // an extra repeat fails here even when the result is right.
            EXPECT_EQ(recording::hostWrites(), row.writes);
            // This also covers rows that succeed without the line, such as the BCDToString and
            // XorCheck helpers, since their expected writes are empty as well.
            if (row.writes.empty()) {
                EXPECT_TRUE(recording::calls().empty()) << "a refused call touched the port";
            }
            // Whatever the device still had to say is dropped before the next row.
            recording::advance(2000);
        }
    }

    // Replies set in replyData stay until they are overwritten, so a later run() in the same test
    // still sees them.
    sim::Device device_;
};

// These commands take nothing but a status pointer and a timeout, so those two are what the rows
// vary, five rows for each command.
TEST_F(BadArguments, FixedFramesWithoutParameters) {
    struct Command {
        const char* name;
        int (*call)(int*, int);
        char code;
    };
    // The letter is the whole body of the frame, and the table can hold only exports that share
    // this signature.
    const Command commands[] = {
        {"ClrPrtExpBuf", ClrPrtExpBuf, '@'},
        {"ClrBuf", ClrBuf, 'I'},
        {"CardFrontSide", CardFrontSide, 'S'},
        {"CardRearSide", CardRearSide, 'Q'},
        {"CancelInsertion", CancelInsertion, 'T'},
        {"CancelRemoval", CancelRemoval, 'U'},
        {"Cleaning", Cleaning, 'R'},
        {"ReSet", ReSet, '_'},
    };
    std::vector<Row> rows;
    for (const Command& c : commands) {
        // The count and character form makes a string of exactly one byte.
        const std::string body(1, c.code);
        // The outer lambda copies the function pointer out of the loop variable, and the inner one
        // copies it again with the timeout and the null choice. The stored call therefore does not
        // refer to c, which is gone when run() starts.
        auto call = [f = c.call](int timeout, bool nullStatus) {
            return [=](Outputs& o) { return f(nullStatus ? nullptr : o.status.get(), timeout); };
        };
        // A timeout of 0 or less has run out once the frame is sent.
        rows.push_back(
            {std::string(c.name) + " timeout INT_MIN", call(INT_MIN, false), QUARN_LINK_ERR_TIMEOUT, timedOut(body)});
        // The frame is still written, because the timeout limits the wait for the reply and not
        // the sending. No acknowledgement follows, as no reply was accepted.
        rows.push_back({std::string(c.name) + " timeout -1", call(-1, false), QUARN_LINK_ERR_TIMEOUT, timedOut(body)});
        // Zero means no waiting at all, not waiting without end.
        rows.push_back({std::string(c.name) + " timeout 0", call(0, false), QUARN_LINK_ERR_TIMEOUT, timedOut(body)});
        // Adding INT_MAX to a signed clock would overflow and could look like a deadline already
        // past. The row passes only if the reply is still taken and acknowledged.
        rows.push_back({std::string(c.name) + " timeout INT_MAX", call(INT_MAX, false), 0, answered(body)});
        // The status is optional: without it the result and the traffic are the same as with it.
        rows.push_back({std::string(c.name) + " null status", call(kTimeout, true), 0, answered(body)});
    }
    run(rows);
}

// Two rules side by side: the discharge commands accept only 0 and 1 and name the bad parameter in
// the result, while ClrBtnEnableOrDisable sends whatever it is given.
TEST_F(BadArguments, Flags) {
    using Flagged = int (*)(int, int*, int);
    struct Command {
        const char* name;
        Flagged call;
        char code;
    };
    const Command commands[] = {
        {"ErasePrintDischarge300", ErasePrintDischarge300, 'F'},
        {"PrintDischarge", PrintDischarge, 'G'},
        {"EraseDischarge", EraseDischarge, 'H'},
        {"DischargeCard", DischargeCard, 'P'},
    };
    std::vector<Row> rows;
    for (const Command& c : commands) {
        // The nearest values on both sides of the valid 0 and 1, and the two ends of int. They
        // must be refused before the port is touched.
        for (const int flag : {INT_MIN, -1, 2, INT_MAX})
            rows.push_back({std::string(c.name) + " " + std::to_string(flag),
                            [f = c.call, flag](Outputs& o) { return f(flag, o.status.get(), kTimeout); },
                            QUARN_CMD_ERR_PARAM1,
                            {}});
        // The flag follows the letter as a digit, so 'F' with flag 1 gives the body "F1".
        for (const int flag : {0, 1})
            rows.push_back({std::string(c.name) + " " + std::to_string(flag),
                            [f = c.call, flag](Outputs& o) { return f(flag, o.status.get(), kTimeout); }, 0,
                            answered(std::string{c.code, static_cast<char>('0' + flag)})});
    }

    auto epd310 = [](int a, int b, int c) {
        return [=](Outputs& o) { return ErasePrintDischarge310(a, b, c, o.status.get(), kTimeout); };
    };
    // The parameters before the bad one are valid, so the result has to name the position being
    // tested: 1,bad,0 gives PARAM2 and 1,1,bad gives PARAM3.
    for (const int bad : {INT_MIN, -1, 2, INT_MAX}) {
        rows.push_back(
            {"ErasePrintDischarge310 first " + std::to_string(bad), epd310(bad, 0, 0), QUARN_CMD_ERR_PARAM1, {}});
        rows.push_back(
            {"ErasePrintDischarge310 second " + std::to_string(bad), epd310(1, bad, 0), QUARN_CMD_ERR_PARAM2, {}});
        rows.push_back(
            {"ErasePrintDischarge310 third " + std::to_string(bad), epd310(1, 1, bad), QUARN_CMD_ERR_PARAM3, {}});
    }
    // With three bad values the result depends on the order of the checks, which must start at the
    // first parameter.
    rows.push_back(
        {"ErasePrintDischarge310 all bad: the first is named", epd310(INT_MAX, INT_MIN, -1), QUARN_CMD_ERR_PARAM1, {}});
    // Uses the same letter as ErasePrintDischarge300, but with three digits separated by commas.
    rows.push_back({"ErasePrintDischarge310 1,0,1", epd310(1, 0, 1), 0, answered("F1,0,1")});

    // No value is refused: the digit is 0x30 plus the low byte.
    auto clrBtn = [](int flag) {
        return [=](Outputs& o) { return ClrBtnEnableOrDisable(flag, o.status.get(), kTimeout); };
    };
    // INT_MIN is 0x80000000. Its low byte is 0x00, and 0x30 plus 0 is the digit '0'.
    rows.push_back({"ClrBtnEnableOrDisable INT_MIN", clrBtn(INT_MIN), 0, answered("[0")});
    // The low byte of -1 is 0xFF. Added to 0x30 this gives 0x12F, of which one byte remains: 0x2F,
    // the character '/'.
    rows.push_back({"ClrBtnEnableOrDisable -1", clrBtn(-1), 0, answered("[/")});
    // 256 is 0x100 with the low byte 0x00, so it sends the same frame as 0.
    rows.push_back({"ClrBtnEnableOrDisable 256", clrBtn(256), 0, answered("[0")});
    rows.push_back({"ClrBtnEnableOrDisable INT_MAX", clrBtn(INT_MAX), 0, answered("[/")});
    run(rows);
}

TEST_F(BadArguments, PatternsAndSettingBytes) {
    // Named here because the row keeps only the pointer from c_str(), and the text must still
    // exist when run() makes the call.
    const std::string longText = repeat('7', 2000);
    auto led = [](const char* pattern) {
        return [=](Outputs& o) { return LEDBuzzerControl(pattern, o.status.get(), kTimeout); };
    };
    // A pattern must have exactly three bytes; null and other lengths give the same code. The
    // setting bytes are not checked but cut to their low byte: INT_MIN becomes 0x00, INT_MAX and
    // -1 become 0xFF, and 0x112 becomes 0x12. The expected CommunicationSetting body needs its
    // explicit length of 3, because the zero byte would otherwise end the string after 0x90.
    const std::vector<Row> rows = {
        {"LED null", led(nullptr), QUARN_CMD_ERR_LED_PATTERN, {}},
        {"LED empty", led(""), QUARN_CMD_ERR_LED_PATTERN, {}},
        {"LED 2 bytes", led("12"), QUARN_CMD_ERR_LED_PATTERN, {}},
        {"LED 4 bytes", led("1234"), QUARN_CMD_ERR_LED_PATTERN, {}},
        {"LED 2000 bytes", led(longText.c_str()), QUARN_CMD_ERR_LED_PATTERN, {}},
        {"LED 3 bytes", led("123"), 0, answered("Z123")},
        {"CommunicationSetting INT_MIN, INT_MAX",
         [](Outputs& o) { return CommunicationSetting(INT_MIN, INT_MAX, o.status.get(), kTimeout); }, 0,
         answered(std::string("\x90\x00\xFF", 3))},
        {"VariousSetting -1, 0x112", [](Outputs& o) { return VariousSetting(-1, 0x112, o.status.get(), kTimeout); }, 0,
         answered("\x91\xFF\x12")},
    };
    run(rows);
}

TEST_F(BadArguments, QueriesAndRepliesPastTheirAreas) {
    // Taken from the device, so the expected length follows its version text instead of repeating
    // a number.
    const std::string rom = device_.state().romVersion;
    const std::string longest = repeat('d', 508);  // with echo and status: the 510-byte payload
    auto read = [](int code, int timeout) {
        return [=](Outputs& o) { return Read(code, o.data.data(), o.status.get(), timeout); };
    };
    // 0x158 has the low byte 0x58, which is 'X', so this Read asks the same as RequestROMStatus
    // and returns the same length. Its INT_MIN timeout succeeds here, where the plain commands
    // report a timeout. With null areas the length is still returned. The body for code 0x00 is
    // built by count, as a literal would end at the zero.
    std::vector<Row> rows = {
        // The low byte is sent; Read raises every timeout below 500 ms.
        {"Read INT_MIN: code 0x00", read(INT_MIN, kTimeout), 0, answered(std::string(1, '\0'))},
        {"Read -1: code 0xFF", read(-1, kTimeout), 0, answered("\xFF")},
        {"Read 0x158, timeout INT_MIN", read(0x158, INT_MIN), static_cast<int>(rom.size()), answered("X"), rom.size()},
        {"RequestROMStatus null data and status", [](Outputs&) { return RequestROMStatus(nullptr, nullptr, kTimeout); },
         static_cast<int>(rom.size()), answered("X")},
    };
    // Must run before the replies are replaced below, because the rows for 'X' count on the
    // device's own version text.
    run(rows);

    // Replies longer than the reply area: RequestStatus takes 6 data bytes
    // of its 8-byte area, the others at most 508 of 510.
    device_.state().replyData[0x59] = bytes(repeat('s', 40));
    // 508 data bytes with echo and status make 510, which just fills the reply area.
    device_.state().replyData[0x58] = bytes(longest);
    device_.state().replyData[0x95] = bytes(longest + "x");  // a 511-byte payload: no frame
    // A reply too long for its caller is not the same as one too long for the frame. RequestStatus
    // gets 42 payload bytes, accepts and acknowledges them, and hands over the first 6 data bytes.
    // The 511-byte payload is refused on each try, so five NAKs follow the frame, there is no
    // acknowledgement, and the data area stays untouched.
    rows = {
        {"RequestStatus, 40 data bytes sent",
         [](Outputs& o) { return RequestStatus(o.data.data(), o.status.get(), kTimeout); }, 6, answered("Y"), 6},
        {"RequestROMStatus, 508 data bytes sent",
         [](Outputs& o) { return RequestROMStatus(o.data.data(), o.status.get(), kTimeout); }, 508, answered("X"), 508},
        {"RequestTransportCount, 509 data bytes sent",
         [](Outputs& o) { return RequestTransportCount(o.data.data(), o.status.get(), kTimeout); },
         QUARN_LINK_ERR_RETRY,
         {frameOf("\x95"), kNak, kNak, kNak, kNak, kNak}},
    };
    run(rows);
}

TEST_F(BadArguments, TrackCommands) {
    // Exactly the longest length that is accepted. The rows claiming more must be refused before
    // the bytes are read, since there are none behind these.
    const Bytes track(72, 't');
    const Bytes* data = &track;
    auto buf = [data](int code, const unsigned char* bytes, int length) {
        return [=](Outputs& o) { return SettingTrackBuf(code, bytes, length, o.status.get(), kTimeout); };
    };
    auto write = [](int code, int selection) {
        return [=](Outputs& o) { return WriteTrack(code, selection, o.status.get(), kTimeout); };
    };
    const unsigned char* t = data->data();
    // Valid lengths are 0 to 72. Null data is accepted only with length 0, which sends the bare
    // code. The code itself is cut to its low byte: INT_MIN + 'p' is 0x80000070, whose low byte
    // 0x70 is 'p' again.
    std::vector<Row> rows = {
        {"SettingTrackBuf length INT_MIN", buf('p', t, INT_MIN), QUARN_CMD_ERR_LENGTH, {}},
        {"SettingTrackBuf length -1", buf('p', t, -1), QUARN_CMD_ERR_LENGTH, {}},
        {"SettingTrackBuf length 73", buf('p', t, 73), QUARN_CMD_ERR_LENGTH, {}},
        {"SettingTrackBuf length INT_MAX", buf('p', t, INT_MAX), QUARN_CMD_ERR_LENGTH, {}},
        {"SettingTrackBuf null data, length 5", buf('p', nullptr, 5), QUARN_CMD_ERR_LENGTH, {}},
        {"SettingTrackBuf null data, length 0", buf('p', nullptr, 0), 0, answered("p")},
        {"SettingTrackBuf length 72", buf('p', t, 72), 0, answered("p" + repeat('t', 72))},
        {"SettingTrackBuf code INT_MIN", buf(INT_MIN + 'p', t, 2), 0, answered("ptt")},
    };
    // The selection runs from 1 to 7, so 0 and 8 are the nearest values to be refused.
    for (const int bad : {INT_MIN, -1, 0, 8, INT_MAX})
        rows.push_back({"WriteTrack " + std::to_string(bad), write('w', bad), QUARN_CMD_ERR_TRACK, {}});
    rows.push_back({"WriteTrack 1", write('w', 1), 0, answered("w1")});
    rows.push_back({"WriteTrack 7", write('w', 7), 0, answered("w7")});
    run(rows);
}

TEST_F(BadArguments, PrintLayout) {
    auto text = [](int d, int x, int y, const char* t) {
        return [=](Outputs& o) { return SettingPrintChar(d, x, y, t, o.status.get(), kTimeout); };
    };
    auto image = [](int d, int x, int y, int n) {
        return [=](Outputs& o) { return SettingInterImage(d, x, y, n, o.status.get(), kTimeout); };
    };
    // The text room is 1018 bytes behind "0,0,0," and 1014 behind "3,479,319,".
    const std::string fits = repeat('a', 1018), over = repeat('a', 1019);
    // Both limits come from one total of 1024 bytes behind the command letter: "0,0,0," takes 6
    // and leaves 1018, "3,479,319," takes 10 and leaves 1014. The room for text therefore shrinks
    // as the numbers get longer.
    const std::string fitsLong = repeat('b', 1014), overLong = repeat('b', 1015);
    const std::string text2000 = repeat('c', 2000);
    std::vector<Row> rows;
    // Directions 0 to 3 are valid. The image rows also pass the bad image number -1, so they show
    // that the direction is checked first.
    for (const int d : {INT_MIN, -1, 4, INT_MAX}) {
        rows.push_back(
            {"SettingPrintChar direction " + std::to_string(d), text(d, 0, 0, "x"), QUARN_CMD_ERR_DIRECTION, {}});
        rows.push_back(
            {"SettingInterImage direction " + std::to_string(d), image(d, 0, 0, -1), QUARN_CMD_ERR_DIRECTION, {}});
    }
    // The limits of x and y swap with the direction. For 0 and 2 x ends at 319 and y at 479; for 1
    // and 3 x ends at 479 and y at 319. So x 320 is refused with direction 0, while x 479 passes
    // with direction 3. Image numbers run from 0 to 1999. A null text sends the same frame as an
    // empty one.
    const std::vector<Row> more = {
        {"x INT_MIN", text(0, INT_MIN, 0, "x"), QUARN_CMD_ERR_X, {}},
        {"x -1", text(0, -1, 0, "x"), QUARN_CMD_ERR_X, {}},
        {"x 320 upright", text(0, 320, 0, "x"), QUARN_CMD_ERR_X, {}},
        {"x 480 across", text(1, 480, 0, "x"), QUARN_CMD_ERR_X, {}},
        {"x INT_MAX", image(3, INT_MAX, 0, 0), QUARN_CMD_ERR_X, {}},
        {"y -1", text(2, 0, -1, "x"), QUARN_CMD_ERR_Y, {}},
        {"y 480 upright", text(2, 319, 480, "x"), QUARN_CMD_ERR_Y, {}},
        {"y 320 across", image(3, 479, 320, 0), QUARN_CMD_ERR_Y, {}},
        {"y INT_MAX", image(1, 0, INT_MAX, 0), QUARN_CMD_ERR_Y, {}},
        {"image -1", image(0, 0, 0, -1), QUARN_CMD_ERR_IMAGE_NO, {}},
        {"image 2000", image(0, 0, 0, 2000), QUARN_CMD_ERR_IMAGE_NO, {}},
        {"image INT_MIN", image(0, 0, 0, INT_MIN), QUARN_CMD_ERR_IMAGE_NO, {}},
        {"image INT_MAX", image(0, 0, 0, INT_MAX), QUARN_CMD_ERR_IMAGE_NO, {}},
        {"corners upright", text(2, 319, 479, "x"), 0, answered("A2,319,479,x")},
        {"corners across", image(3, 479, 319, 1999), 0, answered("B3,479,319,1999")},
        {"image 0 at the origin", image(0, 0, 0, 0), 0, answered("B0,0,0,0")},
        {"null text", text(0, 0, 0, nullptr), 0, answered("A0,0,0,")},
        {"empty text", text(0, 0, 0, ""), 0, answered("A0,0,0,")},
        {"text of 1018 bytes", text(0, 0, 0, fits.c_str()), 0, answered("A0,0,0," + fits)},
        {"text of 1019 bytes", text(0, 0, 0, over.c_str()), QUARN_CMD_ERR_LENGTH, {}},
        {"text of 1014 bytes, longest position", text(3, 479, 319, fitsLong.c_str()), 0,
         answered("A3,479,319," + fitsLong)},
        {"text of 1015 bytes, longest position", text(3, 479, 319, overLong.c_str()), QUARN_CMD_ERR_LENGTH, {}},
        {"text of 2000 bytes", text(0, 0, 0, text2000.c_str()), QUARN_CMD_ERR_LENGTH, {}},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    run(rows);
}

TEST_F(BadArguments, ExternalCharactersAndBarData) {
    // One byte more than the longest accepted pattern, so the row with length 1025 still describes
    // real memory.
    const Bytes pattern(1025, 'p');
    const unsigned char* p = pattern.data();
    using Extn = int (*)(int, int, const unsigned char*, int, int*, int);
    auto extn = [](Extn f, int kind, int code, const unsigned char* bytes, int length) {
        return [=](Outputs& o) { return f(kind, code, bytes, length, o.status.get(), kTimeout); };
    };
    std::vector<Row> rows;
    // The two exports share their limits and differ in the command letter. The function is handed
    // to extn as an argument, because a C++17 lambda cannot capture a structured binding.
    for (const auto& [name, f, code] :
         {std::tuple<const char*, Extn, char>{"Two", SettingTwoByteExtnChar, 'D'},
          std::tuple<const char*, Extn, char>{"Single", SettingSingleByteExtnChar, 'E'}}) {
        const std::string n = name;
        for (const int kind : {INT_MIN, -1, 2, INT_MAX})
            rows.push_back({n + " kind " + std::to_string(kind), extn(f, kind, 0, p, 1), QUARN_CMD_ERR_CHAR_KIND, {}});
        // Codes run from 0 to 15. The kind is a valid 0 here, so the result can only be about the
        // code.
        for (const int c : {INT_MIN, -1, 16, INT_MAX})
            rows.push_back({n + " code " + std::to_string(c), extn(f, 0, c, p, 1), QUARN_CMD_ERR_CHAR_CODE, {}});
        // Kind 1 and code 15 are the highest valid values, which leaves the length as the one
        // reason to refuse.
        for (const int length : {INT_MIN, -1, 1025, INT_MAX})
            rows.push_back(
                {n + " length " + std::to_string(length), extn(f, 1, 15, p, length), QUARN_CMD_ERR_LENGTH, {}});
        rows.push_back({n + " null pattern, length 1", extn(f, 1, 15, nullptr, 1), QUARN_CMD_ERR_LENGTH, {}});
        const std::string head{code};
        // A null pattern is accepted with length 0. The comma behind the code is still sent, with
        // nothing after it.
        rows.push_back({n + " empty pattern", extn(f, 0, 0, nullptr, 0), 0, answered(head + "0,0,")});
        // Codes 10 and 15 are sent as 'A' plus the code, which gives 'K' and 'P', not the hex
        // digits A and F. Code 0 in the row above is sent as '0'.
        rows.push_back({n + " code 10 and 15", extn(f, 1, 10, p, 1), 0, answered(head + "1,K,p")});
        rows.push_back({n + " 1024 bytes", extn(f, 1, 15, p, 1024), 0, answered(head + "1,P," + repeat('p', 1024))});
    }

    const Bytes bar(84, 'b');
    const unsigned char* b = bar.data();
    auto barData = [](const unsigned char* first, int firstLength, const unsigned char* second, int secondLength) {
        return [=](Outputs& o) {
            return SettingBarData(first, firstLength, second, secondLength, o.status.get(), kTimeout);
        };
    };
    // The limit of 83 applies to both parts together: 40 + 43 passes and 41 + 43 is refused,
    // though each part alone would fit. INT_MAX and 1 would overflow a plain int sum and must
    // still give the length error. The comma between the parts is sent even when both are empty.
    const std::vector<Row> more = {
        {"bar first -1", barData(b, -1, b, 0), QUARN_CMD_ERR_LENGTH, {}},
        {"bar second INT_MIN", barData(b, 0, b, INT_MIN), QUARN_CMD_ERR_LENGTH, {}},
        {"bar first INT_MAX", barData(b, INT_MAX, b, 1), QUARN_CMD_ERR_LENGTH, {}},
        {"bar 84 bytes in all", barData(b, 41, b, 43), QUARN_CMD_ERR_LENGTH, {}},
        {"bar null second, length 1", barData(b, 1, nullptr, 1), QUARN_CMD_ERR_LENGTH, {}},
        {"bar 83 bytes in all", barData(b, 40, b, 43), 0, answered("N" + repeat('b', 40) + "," + repeat('b', 43))},
        {"bar empty", barData(nullptr, 0, nullptr, 0), 0, answered("N,")},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    run(rows);
}

TEST_F(BadArguments, ExternalImages) {
    // SettingExternalImage takes no length, and the expected frames carry 80 bytes, so the buffer
    // must hold that many.
    const Bytes line(80, 'L');
    const std::string l(80, 'L');
    // The room behind the command letter is 1044 bytes. "0,o," takes 4 and leaves 1040;
    // "479,39,o," takes 9 and leaves 1035. One byte more is refused in both cases.
    const Bytes data(1041, 'm');
    auto image = [&line](int first, int second, bool null) {
        const unsigned char* bytes = null ? nullptr : line.data();
        return [=](Outputs& o) { return SettingExternalImage(first, second, bytes, o.status.get(), kTimeout); };
    };
    const unsigned char* m = data.data();
    auto expand = [m](int x, int y, int option, int length, bool null = false) {
        return [=](Outputs& o) {
            return SettingExternalImageExpand(x, y, option, length, null ? nullptr : m, o.status.get(), kTimeout);
        };
    };
    // A number that is left out differs from one that gives no characters. With INT_MIN, -1 the
    // second number goes together with its comma, giving "C,"; with 0, INT_MAX the comma stays,
    // giving "C0,,". In the expand rows a negative y is likewise left out, while 40 and above is
    // refused, and x must lie from 0 to 479. The option is cut to its low byte: 0x16F becomes
    // 0x6F, which is 'o'.
    const std::vector<Row> rows = {
        {"image null line", image(0, 0, true), QUARN_CMD_ERR_LENGTH, {}},
        // Numbers of five digits or more give no characters; a negative
        // second number is left out.
        {"image INT_MIN, -1", image(INT_MIN, -1, false), 0, answered("C," + l)},
        {"image 0, INT_MAX", image(0, INT_MAX, false), 0, answered("C0,," + l)},
        {"image 9999, 9999", image(9999, 9999, false), 0, answered("C9999,9999," + l)},
        {"expand x -1", expand(-1, 0, 'o', 1), QUARN_CMD_ERR_X, {}},
        {"expand x 480", expand(480, 0, 'o', 1), QUARN_CMD_ERR_X, {}},
        {"expand x INT_MIN", expand(INT_MIN, 0, 'o', 1), QUARN_CMD_ERR_X, {}},
        {"expand x INT_MAX", expand(INT_MAX, 0, 'o', 1), QUARN_CMD_ERR_X, {}},
        {"expand y 40", expand(0, 40, 'o', 1), QUARN_CMD_ERR_Y, {}},
        {"expand y INT_MAX", expand(0, INT_MAX, 'o', 1), QUARN_CMD_ERR_Y, {}},
        {"expand length -1", expand(0, 0, 'o', -1), QUARN_CMD_ERR_LENGTH, {}},
        {"expand length INT_MIN", expand(0, 0, 'o', INT_MIN), QUARN_CMD_ERR_LENGTH, {}},
        {"expand length INT_MAX", expand(0, 0, 'o', INT_MAX), QUARN_CMD_ERR_LENGTH, {}},
        {"expand null data, length 1", expand(0, 0, 'o', 1, true), QUARN_CMD_ERR_LENGTH, {}},
        {"expand 1040 bytes at x 0", expand(0, INT_MIN, 'o', 1040), 0, answered("M0,o," + repeat('m', 1040))},
        {"expand 1041 bytes at x 0", expand(0, 0, 'o', 1041), QUARN_CMD_ERR_LENGTH, {}},
        {"expand 1035 bytes at x 479, y 39", expand(479, 39, 0x16F, 1035), 0,
         answered("M479,39,o," + repeat('m', 1035))},
        {"expand 1036 bytes at x 479, y 39", expand(479, 39, 'o', 1036), QUARN_CMD_ERR_LENGTH, {}},
    };
    run(rows);
}

TEST_F(BadArguments, HelpersThatTouchNoLine) {
    // Equal bytes make the XOR results easy to follow: an even count cancels to 0, and an odd
    // count leaves 0x5A.
    const Bytes bytes(1000, 0x5A);
    const unsigned char* b = bytes.data();
    auto bcd = [b](int length) { return [=](Outputs& o) { return BCDToString(b, length, o.data.chars()); }; };
    auto xorCheck = [b](int length) { return [=](Outputs&) { return XorCheck(b, length); }; };
    // BCDToString returns twice the length, so -1 gives -2, which is plain doubling and not an
    // error code. Its 1000 bytes make 2000 digits, and the byte behind them must stay as it was,
    // so callers cannot count on a terminating zero. Lengths of zero or less give 0 from XorCheck.
    // Null data is refused with length 5 but accepted with length 0.
    const std::vector<Row> rows = {
        {"BCDToString INT_MIN", bcd(INT_MIN), 0, {}},  // twice INT_MIN wraps to 0
        {"BCDToString -1", bcd(-1), -2, {}},
        {"BCDToString 0", bcd(0), 0, {}},
        {"BCDToString 1000", bcd(1000), 2000, {}, 2000},
        {"XorCheck INT_MIN", xorCheck(INT_MIN), 0, {}},
        {"XorCheck -1", xorCheck(-1), 0, {}},
        {"XorCheck 0", xorCheck(0), 0, {}},
        {"XorCheck 1000: 1000 equal bytes cancel out", xorCheck(1000), 0, {}},
        {"XorCheck 999", xorCheck(999), 0x5A, {}},
        {"BCDToString null data, length 5",
         [](Outputs& o) { return BCDToString(nullptr, 5, o.data.chars()); },
         QUARN_CMD_ERR_LENGTH,
         {}},
        {"BCDToString null data, length 0", [](Outputs& o) { return BCDToString(nullptr, 0, o.data.chars()); }, 0, {}},
        {"XorCheck null data, length 5", [](Outputs&) { return XorCheck(nullptr, 5); }, QUARN_CMD_ERR_LENGTH, {}},
        {"XorCheck null data, length 0", [](Outputs&) { return XorCheck(nullptr, 0); }, 0, {}},
        // Reads the fixed file, which is not there: nothing is sent.
        {"PImg without its file", [](Outputs&) { return PImg(); }, -1, {}},
    };
    run(rows);
}

TEST_F(BadArguments, SendCommand) {
    // The caller supplies the finished frame here. STX, 'S', ETX and BCC make the 4 bytes that the
    // rows pass as length.
    const Bytes frame = frameOf("S");
    auto send = [&frame](int length, int timeout) {
        return [=](Outputs& o) { return SendCommand(frame.data(), length, timeout, o.data.data()); };
    };
    // Length 0 is an error here even with a valid pointer, unlike the optional data of other
    // commands. A successful call returns the whole payload, echo and status included, so a reply
    // without data counts 2.
    std::vector<Row> rows = {
        {"length INT_MIN", send(INT_MIN, kTimeout), QUARN_CMD_ERR_LENGTH, {}},
        {"length -1", send(-1, kTimeout), QUARN_CMD_ERR_LENGTH, {}},
        {"length 0: nothing to send", send(0, kTimeout), QUARN_CMD_ERR_LENGTH, {}},
        {"null frame, length 4",
         [](Outputs& o) { return SendCommand(nullptr, 4, kTimeout, o.data.data()); },
         QUARN_CMD_ERR_LENGTH,
         {}},
        {"null frame, length 0",
         [](Outputs& o) { return SendCommand(nullptr, 0, kTimeout, o.data.data()); },
         QUARN_CMD_ERR_LENGTH,
         {}},
        {"timeout INT_MIN", send(4, INT_MIN), QUARN_LINK_ERR_TIMEOUT, {frame}},
        {"timeout INT_MAX", send(4, INT_MAX), 2, {frame, kAck}, 2},
    };
    run(rows);

    // The longest payload fills the 510 bytes a caller must provide, and no more.
    device_.state().replyData['S'] = bytes(repeat('r', 508));
    // 508 data bytes with echo and status. The result and the bytes written are both 510, which
    // ties the returned count to the area used.
    rows = {{"a 510-byte payload", send(4, kTimeout), 510, {frame, kAck}, 510}};
    run(rows);
    device_.state().replyData['S'] = bytes(repeat('r', 509));
    rows = {{"a 511-byte payload", send(4, kTimeout), QUARN_LINK_ERR_RETRY, {frame, kNak, kNak, kNak, kNak, kNak}}};
    run(rows);
}

// A refused frame leaves the recovery after an unanswered call as it was:
// not owed, the next call goes out at once; owed, it is still paid.
TEST_F(BadArguments, RefusedFramesLeaveTheRecoveryAsItWas) {
    const Bytes frame = frameOf("S");
    // These pass no output area, so the refusal has to come from the frame arguments alone.
    const std::function<int()> refused[] = {
        [] { return SendCommand(nullptr, 4, kTimeout, nullptr); },
        [&frame] { return SendCommand(frame.data(), 0, kTimeout, nullptr); },
        [&frame] { return SendCommand(frame.data(), -1, kTimeout, nullptr); },
    };
    for (const bool owed : {false, true}) {
        for (std::size_t i = 0; i < std::size(refused); ++i) {
            SCOPED_TRACE(std::to_string(i) + (owed ? ", recovery owed" : ", no recovery owed"));
            // Moves the clock on from the previous pass, so its traffic does not run into this
            // one.
            recording::advance(2000);
            // The state is set by hand, which avoids having to provoke an unanswered call first.
            globalPort().recovery().awaitingQuiet = owed;
            // Starting the quiet period now leaves its full length still to wait, which the lower
            // limit below relies on.
            globalPort().recovery().quietSince = recording::now();
            EXPECT_EQ(refused[i](), QUARN_CMD_ERR_LENGTH);
            EXPECT_EQ(globalPort().recovery().awaitingQuiet, owed);
            // Taken after the refused call, so that only the good call is timed. The unsigned
            // difference stays right even if the clock wraps in between.
            const std::uint32_t before = recording::now();
            // The good frame must succeed in both cases, returning its 2 payload bytes even
            // without an output area. An owed recovery delays the call but does not fail it.
            EXPECT_EQ(SendCommand(frame.data(), 4, kTimeout, nullptr), 2);
            const std::uint32_t took = recording::now() - before;
            if (owed) {
                // Had the refused call dropped the recovery, the good frame would go out at once
                // and take less than the quiet time.
                EXPECT_GE(took, kRecoveryQuietMs);
            } else {
                // The opposite case: a refused call that set off a recovery would make the next
                // one wait.
                EXPECT_LT(took, kRecoveryQuietMs);
            }
        }
    }
}

// Opening and closing with extreme numbers: the result, and nothing left
// open by a failed open.
using BadPortArguments = quarn::testing::RecordingLineTest;

// Uses the plain recording fixture, without the simulated device and the port that BadArguments
// opens, since opening is what is tested.
TEST_F(BadPortArguments, OpenAndClose) {
    struct Open {
        const char* what;
        int port, byteSize, stopBits, parity;
        unsigned baud;
        int result;
    };
    // Port and line format are cut to their low byte before they are judged, so INT_MIN opens as
    // port 0 while -1 and INT_MAX become 255 and fail. Port 10 is accepted and 11 is not. The baud
    // rate is refused at 0 but not at UINT_MAX. In the last row port 3 opens although the same
    // byte size made port 1 fail.
    const Open opens[] = {
        {"port INT_MIN: low byte 0", INT_MIN, 8, 0, 2, 9600, 0},
        {"port -1: low byte 255", -1, 8, 0, 2, 9600, -1},
        {"port 11", 11, 8, 0, 2, 9600, -1},
        {"port 10", 10, 8, 0, 2, 9600, 0},
        {"port INT_MAX: low byte 255", INT_MAX, 8, 0, 2, 9600, -1},
        {"byte size INT_MIN: low byte 0", 1, INT_MIN, 0, 2, 9600, -1},
        {"stop bits INT_MAX: low byte 255", 1, 8, INT_MAX, 2, 9600, -1},
        {"parity -1: low byte 255", 1, 8, 0, -1, 9600, -1},
        {"baud 0", 1, 8, 0, 2, 0, -1},
        {"baud UINT_MAX", 1, 8, 0, 2, UINT_MAX, 0},
        {"plain mode ignores the line format", 3, INT_MIN, INT_MIN, INT_MIN, 9600, 0},
    };
    for (const Open& o : opens) {
        SCOPED_TRACE(o.what);
        EXPECT_EQ(OpenCom(o.port, o.byteSize, o.stopBits, o.parity, o.baud), o.result);
        // Closes with the same extreme number that opened the port, so both calls must reduce it
        // alike.
        if (o.result == 0) {
            EXPECT_EQ(CloseCom(o.port), 0);
        }
        // Checked after failures as well: a handle opened before the settings were refused must
        // have been closed again.
        EXPECT_TRUE(recording::openHandles().empty());
        EXPECT_EQ(globalPort().isConnected(), 0);
    }

    // An ASSERT, because the checks below mean nothing without an open port.
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    // The low bytes are 0, 255, 0, 2 and 255. None is 1, so each close must report 1 and leave the
    // port connected.
    for (const int other : {INT_MIN, -1, 0, 2, INT_MAX}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(CloseCom(other), 1);
        EXPECT_EQ(globalPort().isConnected(), 1);
    }
    // Only the low byte names the port.
    EXPECT_EQ(CloseCom(0x101), 0);
    // 0x101 has the low byte 1, the port opened above, so this close must have released its
    // handle.
    EXPECT_TRUE(recording::openHandles().empty());
}

}  // namespace
}  // namespace quarn::reliability
