// The quiet that settles a frame end, per baud rate: four character times of
// 11 bits, rounded up to whole ticks, one tick more, and never under 20 ms.
#include <gtest/gtest.h>

#include <cstdint>

#include "link/line_quiet.h"

namespace {

TEST(SettleTime, FourCharacterTimesAndATickAboveTheFloor) {
    const struct {
        std::uint32_t baud;
        std::uint32_t ms;
    } rows[] = {
        {300, 148},  // 146.7 ms of characters
        {600, 75},   // 73.3
        {1200, 38},  // 36.7
        {1800, 26},  // 24.4
        {2400, 20},  // 18.3 + 1: the floor
        {4800, 20},  {9600, 20},   {19200, 20}, {38400, 20},
        {57600, 20}, {115200, 20}, {0, 20},  // a port without a rate keeps the floor
    };
    for (const auto& row : rows) EXPECT_EQ(quarn::settleTimeMs(row.baud), row.ms) << row.baud << " baud";
}

}  // namespace
