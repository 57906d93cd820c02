/*
 * Plays the host against the simulated device over a pseudo-terminal. Each test makes its own
 * SimPty, and those that need the line open its path through a HostEnd. Answers are compared byte
 * for byte.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "host_end.h"
#include "sim_pty.h"

namespace quarn::testing {
namespace {

TEST(SimPtyTest, ServesTheDeviceAcrossReopensOfTheSlave) {
    SimPty sim;
    {
        HostEnd host(sim.path());
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(host.write(command(0x53)));
        EXPECT_EQ(host.read(6), cat({{ACK}, framed({0x53, 0x00})}));
        ASSERT_TRUE(host.write({ACK}));
    }
    HostEnd again(sim.path());
    ASSERT_TRUE(again.write(command(0x95)));
    EXPECT_EQ(again.read(14), cat({{ACK}, framed(cat({{0x95, 0x00}, bytes("00000001")}))}));
    // Nothing answers an ACK, so the test must wait for the counters. Only the first host
    // acknowledges its reply: one ACK, two frames.
    EXPECT_TRUE(sim.waitFor([](const State& s) { return s.counters.hostAcks == 1 && s.frames.size() == 2; }));
}

TEST(SimPtyTest, KeepsTheDelaysInRealTime) {
    Behaviour slow;
    slow.thinkMs = 60;
    SimPty sim(slow);
    HostEnd host(sim.path());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.write(command(0x53)));
    EXPECT_EQ(host.read(1), Bytes{ACK});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST(SimPtyTest, PullingThePlugKillsTheHostsLine) {
    SimPty sim;
    HostEnd host(sim.path());
    ASSERT_TRUE(host.write(command(0x53)));
    EXPECT_EQ(host.read(6).size(), 6u);
    sim.pullPlug();
    std::uint8_t byte = 0;
    // The read may report end of file (0) or an error (-1); the write must fail.
    EXPECT_LE(::read(host.fd(), &byte, 1), 0);
    EXPECT_EQ(::write(host.fd(), &byte, 1), -1);
}

TEST(SimPtyTest, ExportsItsPathAsAComPort) {
    SimPty sim;
    sim.exportAs(7);
    ASSERT_NE(std::getenv("QUARN_COM7"), nullptr);
    EXPECT_EQ(std::string(std::getenv("QUARN_COM7")), sim.path());
    // The variable belongs to the whole process and would outlive this pty.
    unsetenv("QUARN_COM7");
}

}  // namespace
}  // namespace quarn::testing
