// README's first program against the simulator on COM1.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "sim_pty.h"

namespace {

// Runs the README program as a child process against a simulated device, then checks its exit
// status, exact output and effect on the device.
TEST(ReadmeExample, TakesTheCardInAndPrintsTheResult) {
    quarn::testing::SimPty device;
    device.exportAs(1);
    FILE* program = popen(QUARN_README_PROGRAM, "r");
    ASSERT_NE(program, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, program)) out += buffer;
    // The output has ended by now, so pclose only waits for the exit.
    const int status = pclose(program);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "CardFrontSide: 0x0, status 0\n");
    EXPECT_TRUE(device.withDevice([](quarn::sim::Device& d) { return d.state().cardInside; }));
}

}  // namespace
