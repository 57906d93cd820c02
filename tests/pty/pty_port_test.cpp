// OpenCom/CloseCom and the byte transfer of both port modes on a real pty.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "QuarnDll.h"
#include "port/byte_transfer.h"
#include "port/com_port.h"
#include "pty_pair.h"

namespace {

using quarn::globalPort;
using quarn::readPort;
using quarn::writePort;
using quarn::testing::PtyPair;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Fractions are cut off, so 9.9 ms counts as 9.
long msSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits (briefly) until the library sees `count` bytes waiting.
bool waitForInput(std::uint32_t count) {
    const auto start = Clock::now();
    // Polls without sleeping, for a second at most. A failed query counts as "not yet" and is
    // repeated until the time is up.
    while (msSince(start) < 1000) {
        quarn::os::DWORD errors = 0;
        quarn::os::COMSTAT stat{};
        if (quarn::os::ClearCommError(globalPort().handle(), &errors, &stat) && stat.cbInQue >= count) return true;
    }
    return false;
}

// The tests share the library's one global port, so each must leave it closed.
class PtyPort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    // Also runs after a failed ASSERT that skipped the test's own CloseCom. The pty member is
    // destroyed later, so the port closes while its master still exists.
    void TearDown() override {
        if (globalPort().isConnected()) CloseCom(globalPort().settings().portNumber);
    }
    PtyPair pty;
};

TEST_F(PtyPort, OverlappedModeCarriesBytesBothWaysAndReadsOnlyWhatWaits) {
    pty.becomeCom(1);
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);

    const Bytes frame{0x02, 0x53, 0x03, 0x50};
    // The result is a success flag, not a count: four bytes go out and it is 1.
    EXPECT_EQ(writePort(globalPort(), frame.data(), 4), 1u);
    EXPECT_EQ(pty.receive(4), frame);

    std::uint8_t in[512] = {};
    auto start = Clock::now();
    EXPECT_EQ(readPort(globalPort(), in, sizeof in), 0u);  // nothing waiting: no wait either
    EXPECT_LT(msSince(start), 100);

    ASSERT_TRUE(pty.send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The read takes only what has arrived, so without this wait it could run ahead of the bytes
    // and return fewer.
    ASSERT_TRUE(waitForInput(10));
    // Asking for 1 of the 10 bytes must leave the other 9 for the next read, in order.
    EXPECT_EQ(readPort(globalPort(), in, 1), 1u);
    EXPECT_EQ(in[0], 1);
    start = Clock::now();
    // 512 bytes are asked for and 9 are there: the read returns these and does not wait for more.
    EXPECT_EQ(readPort(globalPort(), in, sizeof in), 9u);
    EXPECT_LT(msSince(start), 100);
    EXPECT_EQ(Bytes(in, in + 9), (Bytes{2, 3, 4, 5, 6, 7, 8, 9, 10}));

    EXPECT_EQ(CloseCom(1), 0);
    EXPECT_FALSE(globalPort().isConnected());
}

TEST_F(PtyPort, PlainModeReadWaitsItsTimeOutForTheRest) {
    pty.becomeCom(3);
    ASSERT_EQ(OpenCom(3, 7, 2, 1, 19200), 0);

    const Bytes ack{0x06};
    EXPECT_EQ(writePort(globalPort(), ack.data(), 1), 1u);
    EXPECT_EQ(pty.receive(1), ack);

    ASSERT_TRUE(pty.send({0x41, 0x42, 0x43}));
    std::uint8_t in[512] = {};
    const auto start = Clock::now();
    // Here the same request for 512 bytes waits for the missing 509 until its time-out, then
    // returns the 3 that came.
    EXPECT_EQ(readPort(globalPort(), in, sizeof in), 3u);
    const long took = msSince(start);
    // The lower bound shows that the read did wait, the upper one that the wait ends.
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(Bytes(in, in + 3), (Bytes{0x41, 0x42, 0x43}));

    // A read that gets its whole count returns without waiting.
    ASSERT_TRUE(pty.send({0x44, 0x45}));
    ASSERT_TRUE(waitForInput(2));
    EXPECT_EQ(readPort(globalPort(), in, 2), 2u);
    EXPECT_EQ(CloseCom(3), 0);
}

TEST_F(PtyPort, MissingOrUnfitDeviceFailsTheOpenAndAGoodOpenFollows) {
    // One path that does not exist, one character device that is no terminal, and one regular
    // file.
    for (const char* path : {"/nonexistent/tty", "/dev/null", "/proc/self/status"}) {
        SCOPED_TRACE(path);
        ::setenv("QUARN_COM1", path, 1);
        EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), -1);
        EXPECT_FALSE(globalPort().isConnected());
        // A failed open must leave no handle behind, or the next open would start from a stale
        // one.
        EXPECT_EQ(globalPort().handle(), nullptr);
    }
    ::setenv("QUARN_COM4", "/nonexistent/tty", 1);
    EXPECT_EQ(OpenCom(4, 8, 0, 0, 9600), -1);

    // The loop left COM1 on its last bad path, so it is pointed at the pty before the good open.
    pty.becomeCom(1);
    EXPECT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
}

TEST_F(PtyPort, HungUpLineIsNoLongerUsable) {
    pty.becomeCom(2);
    ASSERT_EQ(OpenCom(2, 8, 0, 2, 9600), 0);
    quarn::os::DWORD errors = 0;
    quarn::os::COMSTAT stat{};
    // Succeeds while the master is open, so the failure below is due to the hang-up.
    ASSERT_TRUE(quarn::os::ClearCommError(globalPort().handle(), &errors, &stat));

    pty.closeMaster();
    EXPECT_FALSE(quarn::os::ClearCommError(globalPort().handle(), &errors, &stat));
    std::uint8_t in[16];
    quarn::os::DWORD n = 0;
    // The record is passed because an overlapped port refuses a read without one, which would fail
    // for the wrong reason.
    EXPECT_FALSE(quarn::os::ReadFile(globalPort().handle(), in, 1, &n, &globalPort().readRecord()));
    // By its result alone, a dead line looks like one with nothing waiting.
    EXPECT_EQ(readPort(globalPort(), in, sizeof in), 0u);
    const Bytes frame{0x02, 0x53, 0x03, 0x50};
    EXPECT_EQ(writePort(globalPort(), frame.data(), 4), 0u);
    // Closing still succeeds, so a caller can recover from a hang-up.
    EXPECT_EQ(CloseCom(2), 0);
}

TEST_F(PtyPort, EvenParityOpensAgainAndAgain) {
    pty.becomeCom(1);
    // The same pty is used throughout, and a pty refuses a change of parity alone: asking for even
    // parity again must not count as a failure.
    for (int cycle = 0; cycle < 50; ++cycle) {
        ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0) << "cycle " << cycle;
        ASSERT_EQ(CloseCom(1), 0);
    }
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    const Bytes frame{0x02, 0x53, 0x03, 0x50};
    EXPECT_EQ(writePort(globalPort(), frame.data(), 4), 1u);
    EXPECT_EQ(pty.receive(4), frame);
}

TEST_F(PtyPort, LineFormatsTermiosCannotExpressFailTheOverlappedOpen) {
    pty.becomeCom(1);
    struct Case {
        int byteSize, stopBits, parity;
        unsigned baud;
    };
    // Each case has one value that cannot be set: 1.5 stop bits (code 1), 14400 baud, 4 data bits,
    // parity code 5, stop bit code 3.
    for (const Case c :
         {Case{8, 1, 2, 9600}, Case{8, 0, 2, 14400}, Case{4, 0, 0, 9600}, Case{8, 0, 5, 9600}, Case{8, 3, 0, 9600}}) {
        SCOPED_TRACE(::testing::Message() << c.byteSize << "/" << c.stopBits << "/" << c.parity << "/" << c.baud);
        EXPECT_EQ(OpenCom(1, c.byteSize, c.stopBits, c.parity, c.baud), -1);
        EXPECT_EQ(globalPort().handle(), nullptr);
        // The failure comes after the port was found, so the read event has to be gone as well as
        // the handle.
        EXPECT_EQ(globalPort().readRecord().hEvent, nullptr);
    }
    // 7 data bits, 2 stop bits and odd parity are expressible, so the refusals before must not
    // have spoilt the port.
    EXPECT_EQ(OpenCom(1, 7, 2, 1, 115200), 0);
}

}  // namespace
