// The platform operations themselves on a real pty: names, handles, line
// settings, overlapped transfers that go pending, and write time-outs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "pty_pair.h"

namespace {

using namespace quarn::os;
using quarn::testing::PtyPair;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

HANDLE openCom(const char* name, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

class PtyPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        pty.becomeCom(7);
    }
    void TearDown() override {
        if (port != nullptr && port != invalidHandle()) CloseHandle(port);
    }
    void open(DWORD flags) {
        port = openCom("COM7", flags);
        ASSERT_NE(port, invalidHandle());
    }
    void setTimeouts(DWORD interval, DWORD multiplier, DWORD constant, DWORD writeMultiplier = 0,
                     DWORD writeConstant = 0) {
        const COMMTIMEOUTS t{interval, multiplier, constant, writeMultiplier, writeConstant};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }
    // Opens in overlapped mode with the read time-outs the library sets; the
    // record gets an event of its own.
    void openOverlapped(OVERLAPPED& ov) {
        open(FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
        setTimeouts(MAXDWORD, 0, 1000);
        ov.hEvent = CreateEventA(nullptr, kTrue, kFalse, nullptr);
        ASSERT_NE(ov.hEvent, nullptr);
    }
    PtyPair pty;
    HANDLE port = nullptr;
};

TEST_F(PtyPlatform, OpensOnlyComPortNames) {
    for (const char* name : {"COM7", "\\\\.\\COM7", "com7"}) {
        SCOPED_TRACE(name);
        HANDLE h = openCom(name);
        ASSERT_NE(h, invalidHandle());
        EXPECT_TRUE(CloseHandle(h));
    }
    for (const char* name : {"COM07", "COM7x", "COM", "COM256", "/dev/ptmx", "LPT1", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openCom(name), invalidHandle());
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    ::unsetenv("QUARN_COM0");
    EXPECT_EQ(openCom("COM0"), invalidHandle());  // COM0 only through its variable
}

TEST_F(PtyPlatform, PortIsNotSharedAndStaleHandlesAreRefused) {
    open(FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(openCom("COM7"), invalidHandle());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The refused open left the first one's claim in place.
    if (::geteuid() == 0) {  // only root gets past the claim to look
        const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        int claimed = 0;
        EXPECT_EQ(::ioctl(other, TIOCGEXCL, &claimed), 0);
        EXPECT_EQ(claimed, 1);
        ::close(other);
    }

    HANDLE event = CreateEventA(nullptr, kTrue, kFalse, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(SetupComm(event, 16, 16));  // an event is no port
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));

    HANDLE stale = port;
    ASSERT_TRUE(CloseHandle(port));
    port = nullptr;
    DWORD errors = 0;
    COMSTAT stat{};
    for (HANDLE h : {stale, static_cast<HANDLE>(nullptr), invalidHandle(), reinterpret_cast<HANDLE>(&stat)}) {
        EXPECT_FALSE(ClearCommError(h, &errors, &stat));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(h));
    }
    // The device is free again once closed.
    open(FILE_ATTRIBUTE_NORMAL);
}

TEST_F(PtyPlatform, SetCommStateTakesWhatTermiosExpressesAndRefusesTheRest) {
    open(FILE_ATTRIBUTE_NORMAL);
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 115200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fParity = 1;
    ASSERT_TRUE(SetCommState(port, &dcb));
    // Even parity set again (the pty refuses a change of parity alone).
    ASSERT_TRUE(SetCommState(port, &dcb));

    DCB got{};
    ASSERT_TRUE(GetCommState(port, &got));
    EXPECT_EQ(got.DCBlength, 28u);
    EXPECT_EQ(got.BaudRate, 115200u);
    EXPECT_EQ(got.ByteSize, 7);
    EXPECT_EQ(got.Parity, EVENPARITY);
    EXPECT_EQ(got.StopBits, TWOSTOPBITS);
    EXPECT_EQ(got.fParity, 1u);
    EXPECT_EQ(got.fOutX, 0u);

    struct Bad {
        const char* what;
        void (*spoil)(DCB&);
    };
    const Bad bad[] = {
        {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
        {"non-standard speed", [](DCB& d) { d.BaudRate = 14400; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"unknown parity", [](DCB& d) { d.Parity = 5; }},
        {"RTS toggling", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }},
        {"XON equal to XOFF", [](DCB& d) { d.fOutX = 1, d.XonChar = d.XoffChar = 0; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        DCB spoilt = dcb;
        b.spoil(spoilt);
        EXPECT_FALSE(SetCommState(port, &spoilt));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        ASSERT_TRUE(GetCommState(port, &got));
        EXPECT_EQ(got.BaudRate, 115200u);  // the settings before stay
        EXPECT_EQ(got.StopBits, TWOSTOPBITS);
    }
    EXPECT_TRUE(EscapeCommFunction(port, SETDTR));
    EXPECT_TRUE(EscapeCommFunction(port, CLRDTR));
}

TEST_F(PtyPlatform, OverlappedReadGoesPendingAndCompletesInGetOverlappedResult) {
    OVERLAPPED ov{};
    ASSERT_NO_FATAL_FAILURE(openOverlapped(ov));
    char in[8] = {};
    DWORD n = 99;

    EXPECT_FALSE(ReadFile(port, in, sizeof in, nullptr, nullptr));  // overlapped port needs a record
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_FALSE(ReadFile(port, in, sizeof in, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, kFalse));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    ASSERT_TRUE(pty.send({'h', 'i'}));
    auto start = Clock::now();
    ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kTrue));
    EXPECT_LT(msSince(start), 500);  // the first bytes end the read
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(in, 2), "hi");

    // Nothing comes: the read ends with 0 bytes after its constant.
    setTimeouts(MAXDWORD, 0, 100);
    ASSERT_FALSE(ReadFile(port, in, sizeof in, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    start = Clock::now();
    ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kTrue));
    EXPECT_EQ(n, 0u);
    EXPECT_GE(msSince(start), 90);

    // Bytes already waiting: complete at once.
    ASSERT_TRUE(pty.send({'x'}));
    const auto waitStart = Clock::now();
    while (!ReadFile(port, in, sizeof in, &n, &ov) && msSince(waitStart) < 1000) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kTrue));
        if (n > 0) break;
    }
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(CloseHandle(ov.hEvent));
}

// The count waiting takes the input off the tty into the port's own queue:
// a pending read then ends with it at once, though the tty is empty, later
// reads get the rest in order, and a purge drops what is queued.
TEST_F(PtyPlatform, InputTheCountTookIsReadInOrderAndPurged) {
    OVERLAPPED ov{};
    ASSERT_NO_FATAL_FAILURE(openOverlapped(ov));
    char in[8] = {};
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, in, 1, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(pty.send({'a', 'b', 'c'}));
    DWORD errors = 0;
    COMSTAT stat{};
    for (int i = 0; i < 1000 && stat.cbInQue < 3; ++i) {
        ASSERT_TRUE(ClearCommError(port, &errors, &stat));
        if (stat.cbInQue < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(stat.cbInQue, 3u);

    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kFalse));
    EXPECT_EQ(std::string(in, n), "a");
    ASSERT_TRUE(ReadFile(port, in, 1, &n, &ov));
    EXPECT_EQ(std::string(in, n), "b");
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 1u);

    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    ASSERT_TRUE(ClearCommError(port, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    ASSERT_TRUE(pty.send({'z'}));
    if (!ReadFile(port, in, sizeof in, &n, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kTrue));
    }
    EXPECT_EQ(std::string(in, n), "z");
    EXPECT_TRUE(CloseHandle(ov.hEvent));
}

void ignoreSignal(int) {}

// A wait on a pending read: signals do not end it early nor start it over
// (each resumes it with what is left), it runs out with WAIT_TIMEOUT, the
// cancelled read reports ERROR_OPERATION_ABORTED, and input that comes
// later ends the next wait at once.
TEST_F(PtyPlatform, WaitOnAPendingReadResumesAfterSignalsAndEndsWithTheByte) {
    OVERLAPPED ov{};
    ASSERT_NO_FATAL_FAILURE(openOverlapped(ov));
    char in[1] = {};
    DWORD n = 99;

    struct sigaction action {};
    action.sa_handler = ignoreSignal;  // no SA_RESTART: poll sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const pthread_t waiter = pthread_self();
    std::atomic<bool> stop{false};
    std::thread interrupter([&] {
        // Signals for at most a second: a wait that started over at each
        // would outlast them.
        for (int i = 0; i < 200 && !stop.load(); ++i) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_FALSE(ReadFile(port, in, 1, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 150), WAIT_TIMEOUT);
    const long waited = msSince(start);
    stop.store(true);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(waited, 149);  // the wait counts whole milliseconds
    EXPECT_LT(waited, 900);

    ASSERT_TRUE(CancelIo(port));
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, kTrue));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    ASSERT_FALSE(ReadFile(port, in, 1, &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(pty.send({'z'}));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 2000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port, &ov, &n, kTrue));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(in[0], 'z');
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(CloseHandle(ov.hEvent));
}

// Begun half-way through a tick, a wait of 20 ms ends once the tick counter
// has moved on by 20, never sooner: the pending read is still pending then
// and is cancelled without a byte. How close to that tick it ends is a
// figure of the benchmark (the query's settle beside the client's), not of
// this test.
TEST_F(PtyPlatform, ATimedWaitLastsTheTicksItCounts) {
    OVERLAPPED ov{};
    ASSERT_NO_FATAL_FAILURE(openOverlapped(ov));
    char in[1] = {};
    DWORD n = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(ReadFile(port, in, 1, &n, &ov));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        const auto tick = std::chrono::ceil<std::chrono::milliseconds>(Clock::now().time_since_epoch());
        std::this_thread::sleep_until(Clock::time_point(tick) + std::chrono::microseconds(500));
        const DWORD startTick = GetTickCount();
        const auto start = Clock::now();
        EXPECT_EQ(WaitForSingleObject(ov.hEvent, 20), WAIT_TIMEOUT);
        EXPECT_GE(GetTickCount() - startTick, 20u);
        const double waitedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(waitedMs, 19.0) << "the wait ended more than a tick early";
        ASSERT_TRUE(CancelIo(port));
        EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, kTrue));
    }
    EXPECT_TRUE(CloseHandle(ov.hEvent));
}

TEST_F(PtyPlatform, ReadTimeOutsOfPlainPorts) {
    open(FILE_ATTRIBUTE_NORMAL);
    char in[64];
    DWORD n = 99;

    setTimeouts(MAXDWORD, 0, 0);  // what is there, at once
    auto start = Clock::now();
    ASSERT_TRUE(ReadFile(port, in, sizeof in, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_LT(msSince(start), 50);

    setTimeouts(0, 0, 60);  // total time-out
    ASSERT_TRUE(pty.send({'a', 'b'}));
    start = Clock::now();
    ASSERT_TRUE(ReadFile(port, in, sizeof in, &n, nullptr));
    EXPECT_EQ(n, 2u);
    EXPECT_GE(msSince(start), 55);

    setTimeouts(20, 0, 2000);  // the gap after the last byte ends it first
    ASSERT_TRUE(pty.send({'c'}));
    start = Clock::now();
    ASSERT_TRUE(ReadFile(port, in, sizeof in, &n, nullptr));
    EXPECT_EQ(n, 1u);
    EXPECT_LT(msSince(start), 1000);
}

TEST_F(PtyPlatform, WriteTimeOutEndsAWriteThatCannotGoOut) {
    open(FILE_ATTRIBUTE_NORMAL);
    setTimeouts(0, 0, 0, 0, 50);
    // Nobody reads the master, so the pty's buffer fills and the write stops.
    std::vector<char> lots(1 << 20, 'z');
    DWORD n = 0;
    const auto start = Clock::now();
    ASSERT_TRUE(WriteFile(port, lots.data(), static_cast<DWORD>(lots.size()), &n, nullptr));
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, lots.size());
    EXPECT_GE(msSince(start), 45);
    EXPECT_LT(msSince(start), 1000);
    DWORD errors = 0;
    COMSTAT stat{};
    EXPECT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    EXPECT_TRUE(ClearCommError(port, &errors, &stat));
}

TEST(PosixPlatform, FormatsIntoAtMost1024Bytes) {
    char out[1100];
    std::memset(out, 'q', sizeof out);
    const std::string big(2000, 'a');
    EXPECT_EQ(wsprintfA(out, "%s", big.c_str()), 1023);
    EXPECT_EQ(out[1023], '\0');
    EXPECT_EQ(out[1024], 'q');
    EXPECT_EQ(wsprintfA(out, "\n%ld bytes written", 4L), 16);
    EXPECT_STREQ(out, "\n4 bytes written");
    EXPECT_EQ(wsprintfA(out, "\\\\.\\COM%d", 10), 9);
    EXPECT_STREQ(out, "\\\\.\\COM10");
}

}  // namespace
