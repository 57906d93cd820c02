// The serial driver's time-out rules, which the POSIX emulation and the
// recording stand-in both follow: one table of COMMTIMEOUTS and what ends
// a read or a write of a given count.
#include <gtest/gtest.h>

#include "platform/serial_timeouts.h"

namespace quarn::os {
namespace {

// One set of read time-outs with a byte count, and the ReadEnd that readEnd() must make of them.
struct ReadCase {
    const char* what;
    DWORD interval, multiplier, constant, count;
    bool atOnce, withFirstBytes, hasTotal;
    std::uint64_t totalMs;
    std::uint32_t intervalMs;
};

// The total is multiplier * count + constant: 10 * 8 + 50 = 130. An interval of MAXDWORD is a mode
// and not a time, so intervalMs is then 0; the multiplier and constant decide between returning at
// once and waiting for first bytes. The last row needs 64 bits, as its total of 17179869177 ms
// does not fit a DWORD.
constexpr ReadCase kReadCases[] = {
    {"the bytes waiting", MAXDWORD, 0, 0, 10, true, false, false, 0, 0},
    {"the first bytes within the constant", MAXDWORD, MAXDWORD, 300, 10, false, true, true, 300, 0},
    {"overlapped mode's: the first bytes within a second", MAXDWORD, 0, 1000, 508, false, true, true, 1000, 0},
    {"the first bytes, none waited for", MAXDWORD, MAXDWORD, 0, 10, false, true, true, 0, 0},
    {"plain mode's: the count within the constant", 0, 0, 200, 508, false, false, true, 200, 0},
    {"no time-out at all", 0, 0, 0, 10, false, false, false, 0, 0},
    {"the multiplier per byte asked for", 0, 10, 50, 8, false, false, true, 130, 0},
    {"an interval alone", 20, 0, 0, 10, false, false, false, 0, 20},
    {"an interval and a total", 20, 5, 0, 4, false, false, true, 20, 20},
    {"a multiplier that does not overflow", 0, MAXDWORD - 1, MAXDWORD, 3, false, false, true,
     std::uint64_t{MAXDWORD - 1} * 3 + MAXDWORD, 0},
};

TEST(SerialTimeouts, ReadEndsByTheDriversRules) {
    for (const ReadCase& c : kReadCases) {
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = c.interval;
        t.ReadTotalTimeoutMultiplier = c.multiplier;
        t.ReadTotalTimeoutConstant = c.constant;
        const ReadEnd end = readEnd(t, c.count);
        EXPECT_EQ(end.atOnce, c.atOnce) << c.what;
        EXPECT_EQ(end.withFirstBytes, c.withFirstBytes) << c.what;
        EXPECT_EQ(end.hasTotal, c.hasTotal) << c.what;
        // Without a total the read has no time limit of that kind, and totalMs has no meaning to
        // check.
        if (c.hasTotal) {
            EXPECT_EQ(end.totalMs, c.totalMs) << c.what;
        }
        EXPECT_EQ(end.intervalMs, c.intervalMs) << c.what;
    }
}

// A write has no interval, only a total, and none at all when multiplier and constant are both 0.
// Either one alone is enough for a total, and together they add up: 2 * 100 + 500 = 700 ms.
TEST(SerialTimeouts, WriteEndsAtItsTotalIfItHasOne) {
    struct Case {
        DWORD multiplier, constant, count;
        bool hasTotal;
        std::uint64_t totalMs;
    };
    constexpr Case cases[] = {{0, 0, 100, false, 0},
                              {2, 0, 100, true, 200},
                              {0, 500, 100, true, 500},
                              {2, 500, 100, true, 700}};
    for (const Case& c : cases) {
        COMMTIMEOUTS t{};
        t.WriteTotalTimeoutMultiplier = c.multiplier;
        t.WriteTotalTimeoutConstant = c.constant;
        const WriteEnd end = writeEnd(t, c.count);
        EXPECT_EQ(end.hasTotal, c.hasTotal) << c.multiplier << "/" << c.constant;
        if (c.hasTotal) {
            EXPECT_EQ(end.totalMs, c.totalMs) << c.multiplier << "/" << c.constant;
        }
    }
}

}  // namespace
}  // namespace quarn::os
