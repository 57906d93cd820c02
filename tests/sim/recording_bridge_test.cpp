// The simulated device behind the recording stand-in: the library's real
// exchange against it on the virtual clock.
#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "port/com_port.h"
#include "port/platform_recording.h"
#include "recording_bridge.h"
#include "sim_bytes.h"

namespace quarn::sim::testing {
namespace {

class RecordingBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::reset();
        globalPort() = ComPort();
        quarn::testing::attachSimToRecording(device);
        ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    }
    void TearDown() override {
        CloseCom(1);
        recording::reset();
        globalPort() = ComPort();
    }

    int send(std::uint8_t code, int timeout) {
        const Bytes frame = command(code);
        return SendCommand(frame.data(), static_cast<int>(frame.size()), timeout, reply);
    }

    Device device;
    unsigned char reply[512] = {};
};

TEST_F(RecordingBridgeTest, ExchangeSucceedsThroughNaksAndBadChecks) {
    device.behaviour().nakNext = 2;
    device.behaviour().badBccNext = 2;
    ASSERT_EQ(send(0x95, 1000), 10);
    EXPECT_EQ(Bytes(reply, reply + 10), cat({{0x95, 0x00}, bytes("00000000")}));
    EXPECT_EQ(device.state().frames.size(), 3u);
    EXPECT_EQ(device.state().counters.hostNaks, 2);
    EXPECT_EQ(device.state().counters.hostAcks, 1);
}

TEST_F(RecordingBridgeTest, DelaysAddUpOnTheVirtualClock) {
    device.behaviour().thinkMs = 300;
    device.behaviour().replyDelayMs = 300;
    const std::uint32_t start = recording::now();
    // The answer byte comes within 400 ms; the reception then has its own 400.
    ASSERT_EQ(send(0x53, 400), 2);
    EXPECT_GE(recording::now() - start, 600u);

    device.behaviour().thinkMs = 500;
    EXPECT_EQ(send(0x53, 400), QUARN_LINK_ERR_TIMEOUT);
}

TEST_F(RecordingBridgeTest, DleAndSilenceEndTheExchange) {
    device.behaviour().dle = true;
    EXPECT_EQ(send(0x53, 100), QUARN_LINK_ERR_DLE);
    device.behaviour().dle = false;
    device.behaviour().silent = true;
    EXPECT_EQ(send(0x53, 100), QUARN_LINK_ERR_TIMEOUT);
}

}  // namespace
}  // namespace quarn::sim::testing
