// OpenCom and CloseCom: the platform calls of each port mode, the line
// configuration and time-outs, and what a refused or failed open leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnDll.h"
#include "port/byte_transfer.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

using Strings = std::vector<std::string>;

// A reported configuration unlike anything the library writes, so that the
// members it must keep and the members it must set both show.
os::DCB oddReportedState() {
    os::DCB dcb{};
    dcb.DCBlength = sizeof(os::DCB);
    dcb.BaudRate = 300;
    dcb.fBinary = 0;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDtrControl = os::DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = 1;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fErrorChar = 1;
    dcb.fNull = 1;
    dcb.fRtsControl = os::RTS_CONTROL_TOGGLE;
    dcb.fAbortOnError = 1;
    dcb.XonLim = 7;
    dcb.XoffLim = 9;
    dcb.ByteSize = 6;
    dcb.Parity = os::MARKPARITY;
    dcb.StopBits = os::TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 'E';
    dcb.EofChar = 'Z';
    dcb.EvtChar = 'q';
    // No row of kDcbRows names fDummy2, wReserved or wReserved1, so both modes must hand these
    // three values back to SetCommState exactly as GetCommState reported them.
    dcb.fDummy2 = 0x155;
    dcb.wReserved = 3;
    dcb.wReserved1 = 4;
    return dcb;
}

// Member by member, so that a failure names the member.
void expectDcb(const os::DCB& actual, const os::DCB& expected) {
// A member without a line in this list is not compared at all, so a member added to os::DCB needs
// one here too.
#define QUARN_SAME(member) EXPECT_EQ(actual.member, expected.member) << #member
    QUARN_SAME(DCBlength);
    QUARN_SAME(BaudRate);
    QUARN_SAME(fBinary);
    QUARN_SAME(fParity);
    QUARN_SAME(fOutxCtsFlow);
    QUARN_SAME(fOutxDsrFlow);
    QUARN_SAME(fDtrControl);
    QUARN_SAME(fDsrSensitivity);
    QUARN_SAME(fTXContinueOnXoff);
    QUARN_SAME(fOutX);
    QUARN_SAME(fInX);
    QUARN_SAME(fErrorChar);
    QUARN_SAME(fNull);
    QUARN_SAME(fRtsControl);
    QUARN_SAME(fAbortOnError);
    QUARN_SAME(fDummy2);
    QUARN_SAME(wReserved);
    QUARN_SAME(XonLim);
    QUARN_SAME(XoffLim);
    QUARN_SAME(ByteSize);
    QUARN_SAME(Parity);
    QUARN_SAME(StopBits);
    QUARN_SAME(XonChar);
    QUARN_SAME(XoffChar);
    QUARN_SAME(ErrorChar);
    QUARN_SAME(EofChar);
    QUARN_SAME(EvtChar);
    QUARN_SAME(wReserved1);
#undef QUARN_SAME
}

// Interval, read multiplier, read constant, write multiplier, write constant.
std::vector<os::DWORD> members(const os::COMMTIMEOUTS& t) {
    // As one vector the five members need a single EXPECT_EQ, and a failure prints both sets in
    // full.
    return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
            t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

// Fixture for opens and closes over the recording line. Each test starts with the port reporting
// the odd configuration, so a DCB built from scratch instead of from GetCommState's answer differs
// in the kept members.
class OpenClose : public RecordingLineTest {
protected:
    void SetUp() override {
        RecordingLineTest::SetUp();
        // Set after the base's own set-up, so that nothing done there can replace it.
        recording::setReportedState(oddReportedState());
    }
    // The one call of `op` since the last clearCalls().
    static recording::Call only(const std::string& op) {
        // With no call found, an empty Call is returned, because front() on an empty vector is
        // undefined; the test has already failed by then. With several calls the first is
        // returned, also after a failure.
        const auto found = recording::callsNamed(op);
        EXPECT_EQ(found.size(), 1u) << op;
        return found.empty() ? recording::Call{} : found.front();
    }
};

// What each mode's open writes into the DCB the port reported
// (oddReportedState): {member, overlapped mode, plain mode}; kKept leaves the
// reported value. The baud rate is the caller's in both.
constexpr std::int64_t kKept = -1;
// One expected member of the DCB. The flags of a Win32 DCB are bit-fields, which a pointer to
// member cannot name, so each row carries a small function that does the assignment.
struct DcbRow {
    const char* member;
    void (*set)(os::DCB&, os::DWORD);
    // Wider than a DWORD, so that kKept (-1) can never be mistaken for a value that a member could
    // hold.
    std::int64_t overlapped;
    std::int64_t plain;
};
// clang-format off
#define QUARN_DCB_ROW(m, overlapped, plain) \
    DcbRow{#m, [](os::DCB& d, os::DWORD v) { d.m = v; }, overlapped, plain}
// clang-format on
const DcbRow kDcbRows[] = {
    QUARN_DCB_ROW(fBinary, 1, 1),
    QUARN_DCB_ROW(fParity, 1, 0),
    QUARN_DCB_ROW(fOutxCtsFlow, 0, 1),
    QUARN_DCB_ROW(fOutxDsrFlow, 0, 1),
    QUARN_DCB_ROW(fDtrControl, os::DTR_CONTROL_ENABLE, os::DTR_CONTROL_ENABLE),
    QUARN_DCB_ROW(fDsrSensitivity, kKept, 0),
    QUARN_DCB_ROW(fTXContinueOnXoff, kKept, 1),
    QUARN_DCB_ROW(fOutX, 0, 0),
    QUARN_DCB_ROW(fInX, 0, 0),
    QUARN_DCB_ROW(fErrorChar, kKept, 0),
    QUARN_DCB_ROW(fNull, kKept, 0),
    QUARN_DCB_ROW(fRtsControl, os::RTS_CONTROL_ENABLE, os::RTS_CONTROL_ENABLE),
    QUARN_DCB_ROW(fAbortOnError, kKept, 0),
    QUARN_DCB_ROW(XonLim, 100, 0),
    QUARN_DCB_ROW(XoffLim, 100, 0),
    QUARN_DCB_ROW(ByteSize, 8, 8),
    QUARN_DCB_ROW(Parity, os::EVENPARITY, os::NOPARITY),
    QUARN_DCB_ROW(StopBits, os::ONESTOPBIT, os::ONESTOPBIT),
    QUARN_DCB_ROW(XonChar, 0, 0),
    QUARN_DCB_ROW(XoffChar, 0, 0),
    QUARN_DCB_ROW(ErrorChar, kKept, 0),
    QUARN_DCB_ROW(EofChar, kKept, 0),
    QUARN_DCB_ROW(EvtChar, 13, 0),
};
#undef QUARN_DCB_ROW

// Builds the whole DCB that an open should pass to SetCommState. `mode` is a pointer to member
// that picks the column of kDcbRows. From the odd state, the overlapped column turns XonLim from 7
// into 100 and leaves fNull at 1, while the plain column sets both to 0.
os::DCB expectedDcb(std::int64_t DcbRow::*mode, os::DWORD baud) {
    os::DCB expected = oddReportedState();
    expected.BaudRate = baud;
    for (const DcbRow& row : kDcbRows)
        if (row.*mode != kKept) row.set(expected, static_cast<os::DWORD>(row.*mode));
    return expected;
}

TEST_F(OpenClose, OverlappedOpenRunsItsSequenceAndConfiguresTheCallersLine) {
    // Leftovers in the two transfer records, which the open must clear: the last two checks of
    // this test expect 0 in their place.
    globalPort().readRecord().Offset = 77;
    globalPort().writeRecord().OffsetHigh = 77;

    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);

    // The full sequence is compared, so an extra, missing or moved call fails. Both events exist
    // before the port is opened, and DTR is raised last, once the line is configured.
    EXPECT_EQ(recording::callSequence(),
              (Strings{"CreateEventA", "CreateEventA", "wsprintfA", "CreateFileA", "SetCommMask", "SetupComm",
                       "PurgeComm", "SetCommTimeouts", "GetCommState", "SetCommState", "EscapeCommFunction"}));
    for (const auto& event : recording::callsNamed("CreateEventA"))
        EXPECT_EQ(event.args, (std::vector<std::uint64_t>{0, 1, 0, 0}));  // manual reset, not signalled, unnamed
    // only() returns by value; binding the result to a const reference keeps it alive to the end
    // of the test.
    const auto& file = only("CreateFileA");
    EXPECT_EQ(file.text, "\\\\.\\COM1");
    // In CreateFileA's order: access, share mode, security, disposition, flags, template. Share
    // mode 0 asks for the port exclusively, and FILE_FLAG_OVERLAPPED is the flag that plain mode's
    // open leaves out.
    EXPECT_EQ(file.args, (std::vector<std::uint64_t>{os::GENERIC_READ | os::GENERIC_WRITE, 0, 0, os::OPEN_EXISTING,
                                                     os::FILE_ATTRIBUTE_NORMAL | os::FILE_FLAG_OVERLAPPED, 0}));
    EXPECT_EQ(only("SetCommMask").args, (std::vector<std::uint64_t>{port(), os::EV_RXCHAR}));
    EXPECT_EQ(only("SetupComm").args, (std::vector<std::uint64_t>{port(), 4096, 4096}));
    EXPECT_EQ(only("PurgeComm").args, (std::vector<std::uint64_t>{port(), 0x0F}));
    EXPECT_EQ(only("GetCommState").args, (std::vector<std::uint64_t>{port(), 28}));
    EXPECT_EQ(only("EscapeCommFunction").args, (std::vector<std::uint64_t>{port(), os::SETDTR}));

    // A read ends with the first bytes, or after 1000 ms without one. A write gets 2 ms a byte,
    // from 19200 / 9600, and no constant, so 100 bytes may take 200 ms.
    EXPECT_EQ(members(only("SetCommTimeouts").timeouts), (std::vector<os::DWORD>{os::MAXDWORD, 0, 1000, 2, 0}));

    // The caller's line format without flow control; the rest as reported.
    expectDcb(only("SetCommState").dcb, expectedDcb(&DcbRow::overlapped, 9600));

    const ComPort& p = globalPort();
    EXPECT_EQ(p.isConnected(), 1);
    EXPECT_EQ(p.handle(), recording::portHandle());
    // The event made first belongs to the read record and the second to the write record; the
    // order of the closes is checked by the same numbers further down.
    EXPECT_EQ(p.readRecord().hEvent, recording::eventHandle(1));
    EXPECT_EQ(p.writeRecord().hEvent, recording::eventHandle(2));
    EXPECT_EQ(p.readRecord().Offset, 0u);
    EXPECT_EQ(p.writeRecord().OffsetHigh, 0u);
}

TEST_F(OpenClose, PlainOpenTakesOnlyTheBaudRateAndRunsEightNoneOne) {
    // The format arguments 7, 2 and 1 all differ from the 8 data bits, one stop bit and no parity
    // expected in the DCB, so any of them taken over would show.
    ASSERT_EQ(OpenCom(3, 7, 2, 1, 19200), 0);

    // No event, no event mask and no EscapeCommFunction here; DTR is raised through the DCB's
    // fDtrControl alone. The time-outs follow the configuration, and the purge comes last.
    EXPECT_EQ(recording::callSequence(), (Strings{"wsprintfA", "CreateFileA", "SetupComm", "SetupComm", "GetCommState",
                                                  "SetCommState", "SetCommTimeouts", "PurgeComm"}));
    const auto& file = only("CreateFileA");
    EXPECT_EQ(file.text, "\\\\.\\COM3");
    EXPECT_EQ(file.args[4], os::FILE_ATTRIBUTE_NORMAL);
    for (const auto& setup : recording::callsNamed("SetupComm"))
        EXPECT_EQ(setup.args, (std::vector<std::uint64_t>{port(), 256, 256}));
    EXPECT_EQ(only("PurgeComm").args, (std::vector<std::uint64_t>{port(), 0x0F}));

    // A read waits up to 200 ms for its full count, with no interval limit. A write gets 10 ms a
    // byte plus 200 ms, so 100 bytes may take 1200 ms.
    EXPECT_EQ(members(only("SetCommTimeouts").timeouts), (std::vector<os::DWORD>{0, 0, 200, 10, 200}));

    // 8N1 with output flow control by CTS and DSR; only the speed is the caller's.
    expectDcb(only("SetCommState").dcb, expectedDcb(&DcbRow::plain, 19200));

    EXPECT_EQ(globalPort().isConnected(), 1);
    EXPECT_EQ(recording::openHandles(), (std::vector<os::HANDLE>{recording::portHandle()}));  // no events
}

// A port and speed to open with, and the write time-out in ms per byte that must come of it.
struct SpeedCase {
    int portNumber;
    unsigned baud;
    os::DWORD multiplier;
};

class WriteMultiplier : public OpenClose, public ::testing::WithParamInterface<SpeedCase> {};

// The quotient is a whole number, rounded down: 9600 gives 2, 19200 gives 1, and 38400 and 115200
// give 0. From there on the multiplier adds nothing to a write's time, and only the constant could
// limit it.
TEST_P(WriteMultiplier, IsNineteenTwoHundredOverTheBaudRate) {
    ASSERT_EQ(OpenCom(GetParam().portNumber, 8, 0, 2, GetParam().baud), 0);
    EXPECT_EQ(recording::currentTimeouts().WriteTotalTimeoutMultiplier, GetParam().multiplier);
}

// Ports 0, 1 and 2 are opened in overlapped mode, the one whose multiplier depends on the speed.
INSTANTIATE_TEST_SUITE_P(Speeds, WriteMultiplier,
                         ::testing::Values(SpeedCase{1, 9600, 2}, SpeedCase{0, 19200, 1}, SpeedCase{2, 38400, 0},
                                           SpeedCase{1, 115200, 0}));

TEST_F(OpenClose, EveryPortIsNamedInTheDeviceNamespace) {
    for (int n : {0, 2, 3, 10}) {
        // Each round must start with no calls recorded, or only() would find the CreateFileA of
        // the rounds before as well.
        recording::clearCalls();
        ASSERT_EQ(OpenCom(n, 8, 0, 2, 9600), 0) << n;
        EXPECT_EQ(only("CreateFileA").text, "\\\\.\\COM" + std::to_string(n));
        // Without this close the next round's OpenCom would be refused, as only one port can be
        // open at a time.
        EXPECT_EQ(CloseCom(n), 0);
    }
}

// Ten is the highest number accepted, as the test above opens it; 11 is the first one refused.
TEST_F(OpenClose, PortAboveTenIsRefusedWithoutAPlatformCall) {
    EXPECT_EQ(OpenCom(11, 8, 0, 2, 9600), -1);
    EXPECT_EQ(OpenCom(255, 8, 0, 2, 9600), -1);
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(globalPort().settings().portNumber, 255);  // the caller's settings stay

    // Closing a number whose open was refused counts as success, since nothing is open and there
    // is nothing to release.
    EXPECT_EQ(OpenCom(11, 8, 0, 2, 9600), -1);
    EXPECT_EQ(CloseCom(11), 0);
    EXPECT_TRUE(recording::calls().empty());
}

// The write multiplier is a division by the baud rate, which zero would make impossible, so the
// refusal has to come first. The refused settings are stored all the same, and they do not hinder
// the good open that follows.
TEST_F(OpenClose, ZeroBaudInOverlappedModeIsRefusedBeforeAnyPlatformCall) {
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 0), -1);
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(globalPort().settings().portNumber, 1);
    EXPECT_EQ(globalPort().settings().baudRate, 0u);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
}

// A second open is refused for another port and for the same one alike, and must not touch the
// handle or the settings in use.
TEST_F(OpenClose, SecondOpenIsRefusedAndTheFirstPortStaysUsable) {
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    recording::clearCalls();

    EXPECT_EQ(OpenCom(3, 8, 0, 0, 19200), -1);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), -1);
    EXPECT_TRUE(recording::calls().empty());
    // Unlike an open refused while no port is open, this one must not store its arguments: the
    // settings have to go on describing the open port.
    EXPECT_EQ(globalPort().settings().portNumber, 1);
    EXPECT_EQ(globalPort().settings().baudRate, 9600u);

    const std::uint8_t byte = 0x41;
    // The byte reaching the line shows that the first handle still works, which the unchanged
    // settings alone would not prove.
    EXPECT_EQ(writePort(globalPort(), &byte, 1), 1u);
    EXPECT_EQ(recording::hostBytes(), Bytes{0x41});
}

// The overlapped open passes the caller's nine data bits on and fails when the platform refuses
// them. Plain mode never passes them on, so the same arguments succeed.
TEST_F(OpenClose, PlatformRefusingTheLineFormatFailsOnlyAnOverlappedOpen) {
    EXPECT_EQ(OpenCom(1, 9, 0, 2, 9600), -1);  // nine data bits
    EXPECT_TRUE(recording::openHandles().empty());
    EXPECT_EQ(OpenCom(3, 9, 0, 2, 9600), 0);  // plain mode always sends 8 bits
}

// The step of the open at which the recording line is told to fail.
enum class Failure { FirstEvent, SecondEvent, CreateFile, SetCommState };

// One failing step, the port that takes the open through it, and the operation and error that the
// debug text must name.
struct FailureCase {
    const char* name;
    Failure failure;
    int portNumber;
    const char* operation;  // that failed, as the debug text names it
    int error;              // GetLastError after it
};

// The open's debug text as the recording stand-in's system texts make it.
std::string openFailureText(int port, const std::string& operation, int error) {
    // For port 3, CreateFileA and error 2 the text is a line break followed by "OpenCom: COM3
    // (\Device\RecordedCOM3) as \\.\COM3: CreateFileA failed with error 2: system error 2".
    const std::string name = "COM" + std::to_string(port);
    return "\nOpenCom: " + name + " (\\Device\\Recorded" + name + ") as \\\\.\\" + name + ": " + operation +
           " failed with error " + std::to_string(error) + ": system error " + std::to_string(error);
}
// GoogleTest finds this by the argument's type and prints the case's name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedOpen : public OpenClose, public ::testing::WithParamInterface<FailureCase> {};

// Makes one step fail, checks that the open left no handle and no connection behind, then repeats
// the same call without the failure, which must succeed.
TEST_P(FailedOpen, ReleasesWhatItMadeAndAGoodOpenFollows) {
    switch (GetParam().failure) {
        // The argument is how many events are still made before one fails: 0 fails the first, 1
        // lets the read event succeed and fails the write event.
        case Failure::FirstEvent: recording::failNextCreateEvent(0); break;
        case Failure::SecondEvent: recording::failNextCreateEvent(1); break;
        case Failure::CreateFile: recording::failNextCreateFile(); break;
        case Failure::SetCommState: recording::failNextSetCommState(); break;
    }
    const int n = GetParam().portNumber;
    EXPECT_EQ(OpenCom(n, 8, 0, 2, 9600), -1);
    EXPECT_TRUE(recording::openHandles().empty());
    // In Win32 a failed CreateFileA returns INVALID_HANDLE_VALUE, which is not null, so that value
    // must not stay behind as the port's handle.
    EXPECT_EQ(globalPort().handle(), nullptr);
    EXPECT_EQ(globalPort().isConnected(), 0);
    // The clean-up may close only what was made: after a failed first event there is nothing,
    // after a failed second event just the first one.
    for (const auto& close : recording::callsNamed("CloseHandle")) EXPECT_NE(close.args[0], 0u) << "closed a null";

    // The reason: port, device looked up, operation, error and its text,
    // with the error taken right after the failing operation.
    EXPECT_EQ(recording::debugTexts(),
              std::vector<std::string>{openFailureText(n, GetParam().operation, GetParam().error)});

    EXPECT_EQ(OpenCom(n, 8, 0, 2, 9600), 0);
    EXPECT_EQ(globalPort().isConnected(), 1);
    // Three handles in overlapped mode, the port and its two events; the port alone in plain mode.
    EXPECT_EQ(recording::openHandles().size(), n <= kLastOverlappedPort ? 3u : 1u);
}

// Plain mode appears only with CreateFile: it makes no events, and a refused SetCommState does not
// fail its open, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Failures, FailedOpen,
                         ::testing::Values(FailureCase{"FirstEvent", Failure::FirstEvent, 1, "CreateEventA", 31},
                                           FailureCase{"SecondEvent", Failure::SecondEvent, 1, "CreateEventA", 31},
                                           FailureCase{"CreateFileOverlapped", Failure::CreateFile, 1, "CreateFileA",
                                                       2},
                                           FailureCase{"SetCommState", Failure::SetCommState, 1, "SetCommState", 87},
                                           FailureCase{"CreateFilePlain", Failure::CreateFile, 3, "CreateFileA", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same refusal that fails an overlapped open: here the port stays open with the settings it
// already had, and the caller gets 0.
TEST_F(OpenClose, PlainOpenIgnoresARefusedConfiguration) {
    recording::failNextSetCommState();
    EXPECT_EQ(OpenCom(4, 8, 0, 0, 9600), 0);
    EXPECT_EQ(globalPort().isConnected(), 1);
    // Only the debug channel tells of it.
    EXPECT_EQ(recording::debugTexts(),
              std::vector<std::string>{"\nOpenCom, plain mode goes on with the port's own settings: COM4 "
                                       "(\\Device\\RecordedCOM4) as \\\\.\\COM4: SetCommState refused 8N1 with error "
                                       "87: system error 87"});
}

TEST_F(OpenClose, CloseBeforeAnyOpenDoesNothing) {
    // With nothing open any number gives 0, including 0x100 and -1, whose low bytes are 0 and 255.
    for (int n : {0, 1, 2, 5, 11, 0x100, -1}) EXPECT_EQ(CloseCom(n), 0) << n;
    EXPECT_TRUE(recording::calls().empty());
}

TEST_F(OpenClose, CloseAfterTheCloseDoesNothingWhateverTheNumber) {
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    ASSERT_EQ(CloseCom(1), 0);
    recording::clearCalls();
    for (int n : {2, 1, 3}) EXPECT_EQ(CloseCom(n), 0) << n;
    EXPECT_TRUE(recording::calls().empty());
}

// One other overlapped port and one plain port are tried. A number that does not match is turned
// away before any platform call, so the open port keeps its handle, events and event mask.
TEST_F(OpenClose, CloseOfAnotherPortReturnsTheOpenOneAndLeavesItOpen) {
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    recording::clearCalls();
    EXPECT_EQ(CloseCom(2), 1);
    EXPECT_EQ(CloseCom(3), 1);
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(globalPort().isConnected(), 1);
}

// The port opened and the argument given to CloseCom are separate, so that a case can set bits
// above the low byte in the argument only.
struct CloseCase {
    const char* name;
    int openPort;
    int closeArgument;
    Strings sequence;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class Close : public OpenClose, public ::testing::WithParamInterface<CloseCase> {};

// The mode of the close follows the low byte of the argument, as the port
// number comparison does, so 0x101 closes COM1 with its events.
TEST_P(Close, RunsTheCloseOfThePortsModeAndReleasesEverything) {
    ASSERT_EQ(OpenCom(GetParam().openPort, 8, 0, 2, 9600), 0);
    recording::clearCalls();

    EXPECT_EQ(CloseCom(GetParam().closeArgument), 0);
    EXPECT_EQ(recording::callSequence(), GetParam().sequence);
    EXPECT_TRUE(recording::openHandles().empty());
    EXPECT_EQ(globalPort().handle(), nullptr);
    EXPECT_EQ(globalPort().isConnected(), 0);

    // The handle and the connected flag were cleared by the first close, so a repeated one has
    // nothing to release and must not close a handle twice.
    recording::clearCalls();
    EXPECT_EQ(CloseCom(GetParam().closeArgument), 0);  // a second close does nothing
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(OpenCom(GetParam().openPort, 8, 0, 2, 9600), 0);
}

// Three handles are closed here, the port and its two events.
const Strings kOverlappedClose{"SetCommMask", "EscapeCommFunction", "PurgeComm",
                               "CloseHandle", "CloseHandle",        "CloseHandle"};
const Strings kPlainClose{"PurgeComm", "CloseHandle"};

// 0x101 has the low byte 1 and 0x207 the low byte 7. Were the mode chosen by the whole number,
// 0x101 would be 257, take the plain close and leave both events of COM1 open.
INSTANTIATE_TEST_SUITE_P(Modes, Close,
                         ::testing::Values(CloseCase{"Overlapped", 1, 1, kOverlappedClose},
                                           CloseCase{"OverlappedHighBits", 1, 0x101, kOverlappedClose},
                                           CloseCase{"Plain", 3, 3, kPlainClose},
                                           CloseCase{"PlainHighBits", 7, 0x207, kPlainClose}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenClose, OverlappedCloseLowersDtrAndClosesPortThenEvents) {
    ASSERT_EQ(OpenCom(2, 8, 0, 2, 9600), 0);
    recording::clearCalls();
    ASSERT_EQ(CloseCom(2), 0);
    // An empty mask also ends a WaitCommEvent still pending on the port, so it comes before the
    // rest of the close.
    EXPECT_EQ(recording::callsNamed("SetCommMask")[0].args[1], 0u);
    EXPECT_EQ(recording::callsNamed("EscapeCommFunction")[0].args[1], os::CLRDTR);
    EXPECT_EQ(recording::callsNamed("PurgeComm")[0].args[1], 0x0Fu);
    const auto closes = recording::callsNamed("CloseHandle");
    ASSERT_EQ(closes.size(), 3u);
    // The port goes before the events: a transfer still pending on it would signal its event,
    // which therefore has to outlive the port's handle.
    EXPECT_EQ(closes[0].args[0], port());
    EXPECT_EQ(closes[1].args[0], handleNumber(recording::eventHandle(1)));
    EXPECT_EQ(closes[2].args[0], handleNumber(recording::eventHandle(2)));
}

}  // namespace
}  // namespace quarn::testing
