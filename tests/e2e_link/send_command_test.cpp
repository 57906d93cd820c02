// SendCommand end to end over a real pty against the simulated device, in
// both port modes: COM1 overlapped, COM3 plain (about 400 ms an exchange).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "sim_pty.h"

namespace {

using Bytes = std::vector<unsigned char>;
using quarn::sim::Behaviour;
using quarn::sim::State;
using quarn::testing::SimPty;

// Each test below runs once for each Mode. The port number is what selects the mode, and send()
// falls back on timeoutMs when a test gives no timeout of its own.
struct Mode {
    const char* name;
    int port;
    int timeoutMs;  // enough for five sendings or five receptions in the mode
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

// The check byte is the XOR of everything after 0x02 up to and including 0x03, so code 0x53 gives
// 0x53 ^ 0x03 = 0x50.
Bytes command(unsigned char code) { return {0x02, code, 0x03, static_cast<unsigned char>(code ^ 0x03)}; }

class SendCommandTest : public ::testing::TestWithParam<Mode> {
protected:
    // The simulated device must exist and be exported under the port's number before OpenCom looks
    // for it. ASSERT_EQ returns from the function it stands in, which is why this helper has to
    // return void.
    void open(const Behaviour& behaviour = {}) {
        sim_ = std::make_unique<SimPty>(behaviour);
        sim_->exportAs(GetParam().port);
        ASSERT_EQ(OpenCom(GetParam().port, 8, 0, 2, 9600), 0) << sim_->path();
    }
    // The port is closed while the device still exists. Tests that open twice call this themselves
    // between the two, and gtest calls it once more at the end, so it has to bear being run again
    // with sim_ already empty.
    void TearDown() override {
        CloseCom(GetParam().port);
        sim_.reset();
    }

    int send(const Bytes& frame, int timeout = -1) {
        return SendCommand(frame.data(), static_cast<int>(frame.size()), timeout < 0 ? GetParam().timeoutMs : timeout,
                           reply_);
    }
    // Pass a length that an ASSERT has already checked: a result code used as the length would run
    // outside reply_. The buffer is not cleared between sendings, so bytes past the last count may
    // be old.
    Bytes reply(int length) const { return Bytes(reply_, reply_ + length); }

    // The host's last ACK or NAK may still be on its way to the device.
    bool settlesTo(const std::function<bool(const State&)>& condition) { return sim_->waitFor(condition); }

    std::unique_ptr<SimPty> sim_;
    unsigned char reply_[512] = {};
};

// A reply begins with the command code and a zero byte, and the text follows. The ROM text has 13
// characters, so the second result is 2 + 13 = 15.
TEST_P(SendCommandTest, ExchangesCommandsAndQueries) {
    open();
    ASSERT_EQ(send(command(0x53)), 2);
    EXPECT_EQ(reply(2), Bytes({0x53, 0x00}));
    const std::string rom = "QSIM-ROM 1.00";
    ASSERT_EQ(send(command(0x58)), static_cast<int>(2 + rom.size()));
    EXPECT_EQ(std::string(reply_ + 2, reply_ + 2 + rom.size()), rom);
    EXPECT_TRUE(settlesTo([](const State& s) { return s.counters.hostAcks == 2; }));
    EXPECT_EQ(sim_->state().transportCount, 1u);
}

TEST_P(SendCommandTest, SendsAgainOnNakUpToFiveTimes) {
    // Four refusals leave the fifth sending to succeed, hence five frames. The device keeps its
    // frame list across exchanges, so five more refused sendings bring it to ten.
    Behaviour four;
    four.nakNext = 4;
    open(four);
    EXPECT_EQ(send(command(0x53)), 2);
    EXPECT_EQ(sim_->state().frames.size(), 5u);

    sim_->withDevice([](quarn::sim::Device& d) { d.behaviour().nakNext = 5; });
    EXPECT_EQ(send(command(0x53)), QUARN_LINK_ERR_RETRY);
    EXPECT_EQ(sim_->state().frames.size(), 10u);
}

TEST_P(SendCommandTest, DleEndsTheExchange) {
    Behaviour dle;
    dle.dle = true;
    open(dle);
    EXPECT_EQ(send(command(0x53)), QUARN_LINK_ERR_DLE);
    // Something that must not arrive cannot be waited for with settlesTo, so a short pause gives a
    // stray ACK or NAK time to show up in the counters.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sim_->state().counters.hostNaks + sim_->state().counters.hostAcks, 0);
}

TEST_P(SendCommandTest, AsksForBadRepliesAgainUpToFiveTimes) {
    Behaviour bad;
    bad.badBccNext = 2;
    open(bad);
    EXPECT_EQ(send(command(0x53)), 2);
    EXPECT_EQ(sim_->state().counters.hostNaks, 2);

    sim_->withDevice([](quarn::sim::Device& d) { d.behaviour().badBccNext = 5; });
    EXPECT_EQ(send(command(0x53)), QUARN_LINK_ERR_RETRY);
    // The fifth NAK still asks for one more reply, which the host no longer takes.
    EXPECT_TRUE(settlesTo([](const State& s) { return s.counters.hostNaks == 2 + 5; }));
    // The first exchange took two bad replies and a good one, 3 in all. The second took five bad
    // ones, and its fifth NAK drew a sixth. The wait above must come first, or that last reply may
    // not be counted yet.
    EXPECT_EQ(sim_->state().counters.replyFrames, 3 + 6);
}

TEST_P(SendCommandTest, AFrameWithAWrongCheckIsRefusedEachTime) {
    open();
    // The right check for 0x53 is 0x50. SendCommand passes the caller's frame on as it is, so the
    // device refuses all five sendings.
    const Bytes wrong{0x02, 0x53, 0x03, 0x51};
    EXPECT_EQ(send(wrong), QUARN_LINK_ERR_RETRY);
    EXPECT_EQ(sim_->state().counters.badFrames, 5);
}

TEST_P(SendCommandTest, TakesRepliesThatComeInPiecesPacedOrBehindNoise) {
    Behaviour split;
    split.splitEvery = 3;
    split.splitGapMs = 20;
    Behaviour paced;
    paced.baud = 9600;
    paced.noise = true;
    for (const Behaviour& behaviour : {split, paced}) {
        open(behaviour);
        ASSERT_EQ(send(command(0x58)), 15);
        EXPECT_EQ(reply(3), Bytes({0x58, 0x00, 'Q'}));
        // Zero NAKs shows that the first reply was accepted, rather than a later one after a
        // repeat.
        EXPECT_EQ(sim_->state().counters.hostNaks, 0);
        TearDown();
    }
}

TEST_P(SendCommandTest, EmptyReplyAndSilence) {
    Behaviour empty;
    empty.emptyPayload = true;
    open(empty);
    // A reply without payload is reported as QUARN_LINK_DONE and not as a count of 0.
    EXPECT_EQ(send(command(0x59)), QUARN_LINK_DONE);
    TearDown();

    Behaviour silent;
    silent.silent = true;
    open(silent);
    EXPECT_EQ(send(command(0x59), 100), QUARN_LINK_ERR_TIMEOUT);
}

TEST_P(SendCommandTest, APulledPlugFailsTheExchange) {
    open();
    ASSERT_EQ(send(command(0x53)), 2);
    sim_->pullPlug();
    const int result = send(command(0x53), 300);
    // Either code is accepted, because a lost line can show up as a port error or just as silence
    // until the timeout.
    EXPECT_TRUE(result == QUARN_LINK_ERR_PORT || result == QUARN_LINK_ERR_TIMEOUT) << std::hex << result;
}

// The last argument turns the mode's name into the test's suffix, so names must be unique and made
// of characters gtest allows there.
INSTANTIATE_TEST_SUITE_P(Modes, SendCommandTest,
                         ::testing::Values(Mode{"Overlapped", 1, 1000}, Mode{"Plain", 3, 3000}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
