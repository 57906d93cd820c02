// The simulated device behind the recording stand-in: the library's real
// exchange against it on the virtual clock.
#include <gtest/gtest.h>

#include "QuarnDll.h"
#include "recording_bridge.h"
#include "recording_line.h"
#include "sim_bytes.h"

namespace quarn::testing {
namespace {

// Joins the simulated device to the recorded line. Tests change sim after it is attached, and the
// next exchange follows the new behaviour.
class RecordingBridgeTest : public RecordingLineTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the device is attached before the port opens.
        RecordingLineTest::SetUp();
        attachSimToRecording(sim);
        open(1);
    }

    // Returns what SendCommand returns: the payload length on success, or a QUARN_LINK_ERR_ code.
    int send(std::uint8_t code, int timeout) {
        const Bytes frame = command(code);
        return SendCommand(frame.data(), static_cast<int>(frame.size()), timeout, reply);
    }

    Device sim;
    unsigned char reply[512] = {};
};

TEST_F(RecordingBridgeTest, ExchangeSucceedsThroughNaksAndBadChecks) {
    sim.behaviour().nakNext = 2;
    sim.behaviour().badBccNext = 2;
    // Ten bytes are the code, the status and eight digits; STX, ETX and the check byte are not
    // handed over.
    ASSERT_EQ(send(0x95, 1000), 10);
    EXPECT_EQ(Bytes(reply, reply + 10), cat({{0x95, 0x00}, bytes("00000000")}));
    // Two refused frames and the accepted one. The two bad replies cost NAKs from the host, not
    // new frames.
    EXPECT_EQ(sim.state().frames.size(), 3u);
    EXPECT_EQ(sim.state().counters.hostNaks, 2);
    EXPECT_EQ(sim.state().counters.hostAcks, 1);
}

TEST_F(RecordingBridgeTest, DelaysAddUpOnTheVirtualClock) {
    sim.behaviour().thinkMs = 300;
    sim.behaviour().replyDelayMs = 300;
    const std::uint32_t start = recording::now();
    // The answer byte comes within 400 ms; the reception then has its own 400.
    ASSERT_EQ(send(0x53, 400), 2);
    EXPECT_GE(recording::now() - start, 600u);

    // 500 ms of thinking is past the 400 ms allowed for the answer byte.
    sim.behaviour().thinkMs = 500;
    EXPECT_EQ(send(0x53, 400), QUARN_LINK_ERR_TIMEOUT);
}

TEST_F(RecordingBridgeTest, DleAndSilenceEndTheExchange) {
    sim.behaviour().dle = true;
    EXPECT_EQ(send(0x53, 100), QUARN_LINK_ERR_DLE);
    sim.behaviour().dle = false;
    sim.behaviour().silent = true;
    EXPECT_EQ(send(0x53, 100), QUARN_LINK_ERR_TIMEOUT);
}

}  // namespace
}  // namespace quarn::testing
