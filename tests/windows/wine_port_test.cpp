// The port object and byte transfer over the Windows platform layer, run
// under Wine. COM1 (overlapped mode) and COM3 (plain mode) both lead to one
// pty whose native peer echoes every byte; COM2 leads to no device and COM0
// is no port at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "port/byte_transfer.h"
#include "port/clock.h"
#include "port/com_port.h"
#include "pty_line.h"

namespace {

using namespace quarn;

// How long the echo may take to come back; a pty answers in a few ms.
constexpr std::uint32_t kEchoWaitMs = 2000;

ComPort& port() { return globalPort(); }

std::vector<std::uint8_t> allByteValues() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Reads until `count` bytes have come or the echo wait has run out.
std::vector<std::uint8_t> readBack(std::size_t count) {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[512];
    const std::uint32_t start = tick();
    while (got.size() < count && tick() - start < kEchoWaitMs) {
        const std::uint32_t n = readPort(port(), buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Writes the bytes and expects the peer to echo them.
void expectEcho(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(writePort(port(), bytes.data(), static_cast<std::uint32_t>(bytes.size())), 1u);
    EXPECT_EQ(readBack(bytes.size()), bytes);
}

// Waits until the port reports at least `count` bytes waiting.
std::uint32_t waitQueued(std::uint32_t count) {
    os::DWORD errors = 0;
    os::COMSTAT stat{};
    const std::uint32_t start = tick();
    do {
        os::ClearCommError(port().handle(), &errors, &stat);
    } while (stat.cbInQue < count && tick() - start < kEchoWaitMs);
    return stat.cbInQue;
}

os::DCB currentState() {
    os::DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_NE(os::GetCommState(port().handle(), &dcb), 0);
    return dcb;
}

// The line at `baud` with 8 data bits and one stop bit (a pty keeps no
// parity bit, so only these show what was set), carrying every byte value:
// XON/XOFF, CR and LF among them, the line must be transparent.
void expectEightBitLine(os::DWORD baud) {
    const os::DCB dcb = currentState();
    EXPECT_EQ(dcb.BaudRate, baud);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.StopBits, os::ONESTOPBIT);
    expectEcho(allByteValues());
}

class WinePort : public ::testing::Test {
protected:
    void SetUp() override { test::clearPtyParity(1); }
    void TearDown() override {
        closeCom(port(), port().settings().portNumber);
        ASSERT_EQ(port().isConnected(), 0);
    }
};

TEST_F(WinePort, OverlappedModeCarriesEveryByteValue) {
    ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0);
    expectEightBitLine(9600);
}

TEST_F(WinePort, OverlappedReadTakesOnlyWhatIsWaiting) {
    ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0);
    std::uint8_t buffer[512] = {};
    EXPECT_EQ(readPort(port(), buffer, sizeof buffer), 0u);

    const std::uint8_t ten[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    ASSERT_EQ(writePort(port(), ten, sizeof ten), 1u);
    ASSERT_EQ(waitQueued(10), 10u);
    EXPECT_EQ(readPort(port(), buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '0');
    // The other nine came off the port in the same read and wait for the next.
    std::uint32_t waiting = 0;
    EXPECT_TRUE(probeInput(port(), waiting));
    EXPECT_EQ(waiting, 9u);
    EXPECT_EQ(readPort(port(), buffer, sizeof buffer), 9u);
    EXPECT_EQ(buffer[0], '1');
    EXPECT_EQ(buffer[8], '9');
    EXPECT_EQ(readPort(port(), buffer, sizeof buffer), 0u);
}

TEST_F(WinePort, PlainModeRunsItsOwnLineFormat) {
    ASSERT_EQ(openCom(port(), 3, 7, 2, 1, 19200), 0);
    EXPECT_EQ(currentState().Parity, os::NOPARITY);
    expectEightBitLine(19200);

    // Nothing waiting: the read returns empty once its time-out has run out.
    std::uint8_t buffer[16];
    EXPECT_EQ(readPort(port(), buffer, sizeof buffer), 0u);
}

TEST_F(WinePort, ReopensWithEvenParityAgainAndAgain) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0) << "overlapped open " << i;
        ASSERT_EQ(closeCom(port(), 1), 0);
        ASSERT_EQ(openCom(port(), 3, 8, 0, 0, 9600), 0) << "plain open " << i;
        ASSERT_EQ(closeCom(port(), 3), 0);
    }
    ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0);
    expectEcho({0x02, 0x53, 0x03, 0x50});
}

TEST_F(WinePort, SecondOpenIsRefusedAndTheFirstPortStaysUsable) {
    ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0);
    EXPECT_EQ(openCom(port(), 3, 8, 0, 0, 9600), -1);
    EXPECT_EQ(closeCom(port(), 2), 1);
    expectEcho({0x06});
}

// Failed opens leave nothing open, and a good open works after each.
TEST_F(WinePort, FailedOpensLeaveThePortClosed) {
    struct Case {
        const char* what;
        int portNumber, byteSize, stopBits, parity;
        unsigned baudRate;
    };
    const Case cases[] = {
        {"COM0: CreateFileA fails", 0, 8, 0, 2, 9600},
        {"nothing behind COM2: SetCommState fails", 2, 8, 0, 2, 9600},
        {"9 data bits refused by SetCommState", 1, 9, 0, 2, 9600},
        {"parity code 5 refused by SetCommState", 1, 8, 0, 5, 9600},
        {"baud rate 0", 1, 8, 0, 2, 0},
        {"port 11", 11, 8, 0, 2, 9600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openCom(port(), c.portNumber, c.byteSize, c.stopBits, c.parity, c.baudRate), -1) << c.what;
        EXPECT_EQ(port().isConnected(), 0) << c.what;
        EXPECT_EQ(port().handle(), nullptr) << c.what;
        test::clearPtyParity(1);
        ASSERT_EQ(openCom(port(), 1, 8, 0, 2, 9600), 0) << "after " << c.what;
        ASSERT_EQ(closeCom(port(), 1), 0);
    }
}

}  // namespace
