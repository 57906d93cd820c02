// The recording stand-in's own line and clock, which every test over it
// relies on.
#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "port/byte_transfer.h"
#include "recording_line.h"

namespace quarn::testing {
namespace {

// Checks a simulated serial line through the library's own calls: a test schedules device bytes at
// chosen ticks, opens the port with OpenCom, then moves data with readPort and writePort. The
// clock is simulated too and moves on through recording::advance or a read that has to wait, so
// ticks can be compared exactly. The port has to be opened first, because the status call fails
// without it.
class RecordingLine : public RecordingLineTest {};

TEST_F(RecordingLine, DeviceBytesArriveInTimeOrderAndPurgeDropsOnlyWhatArrived) {
    recording::deviceSendsAt(30, {3});
    recording::deviceSendsAt(10, {1, 2});
    recording::deviceSendsAt(30, {4});
    recording::deviceSendsAt(0, {0x55});
    EXPECT_EQ(recording::deviceBytesWaiting(), 1u);
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);  // purges the input
    EXPECT_EQ(recording::deviceBytesWaiting(), 0u);
    // 0x55 was due at tick 0 and had arrived, so the purge took it. The four bytes due at ticks 10
    // and 30 were still on their way and survive.
    EXPECT_EQ(recording::deviceBytesPending(), 4u);

    recording::advance(30);
    std::uint8_t buffer[8] = {};
    ASSERT_EQ(readPort(globalPort(), buffer, 8), 4u);
    // Order follows the due tick first, then the order of scheduling: {1, 2} at 10, then 3 before
    // 4, both at 30.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(RecordingLine, DeviceHearsEachWriteAtItsTickAndAnswersOnTheLine) {
    ASSERT_EQ(OpenCom(4, 8, 0, 2, 9600), 0);
    std::vector<std::uint32_t> heardAt;
    recording::setDevice([&](const std::uint8_t* data, std::size_t length) {
        heardAt.push_back(recording::now());
        recording::deviceSendsAt(recording::now() + 40, Bytes(data, data + length));
    });
    recording::advance(100);
    const std::uint32_t written = recording::now();
    ASSERT_EQ(writePort(globalPort(), "hi", 2), 1u);
    EXPECT_EQ(heardAt, (std::vector<std::uint32_t>{written}));

    std::uint8_t echo[2] = {};
    EXPECT_EQ(readPort(globalPort(), echo, 2), 2u);  // a plain read waits for it
    // The waiting read moves the clock just as far as the echo's due tick, 40 after the write.
    EXPECT_EQ(recording::now(), written + 40);
    EXPECT_EQ(echo[1], 'i');
}

TEST_F(RecordingLine, PortOperationsNeedTheOpenPort) {
    os::DWORD errors = 0;
    os::COMSTAT stat{};
    EXPECT_EQ(os::ClearCommError(nullptr, &errors, &stat), 0);
    EXPECT_EQ(os::ClearCommError(recording::portHandle(), &errors, &stat), 0);  // not open yet
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    EXPECT_NE(os::ClearCommError(recording::portHandle(), &errors, &stat), 0);
    recording::failClearCommError(true);
    EXPECT_EQ(os::ClearCommError(recording::portHandle(), &errors, &stat), 0);
    // The port is opened without sharing: a second handle is refused.
    EXPECT_EQ(os::CreateFileA("\\\\.\\COM1", 0, 0, nullptr, os::OPEN_EXISTING, 0, nullptr), os::invalidHandle());
    EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace quarn::testing
