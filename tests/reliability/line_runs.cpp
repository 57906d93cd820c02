/*
 * Drives series of calls through the exports while steering the simulated device between them, so
 * that what one call leaves on the line meets the next. The run functions open the mode's port,
 * set the device's behaviour and then its reply data before a call, and compare the result with
 * that data. Data that differs from call to call shows a reply taken for the wrong one.
 * callWhilePulling and exchangeInTurn open nothing and need a port that is already open. A failed
 * ASSERT leaves its function at once, with CloseCom skipped.
 */
#include "line_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "QuarnDll.h"

namespace quarn::reliability {

namespace {

struct Delivery {
    const char* name;
    const char* options;
};
// 15 bytes: what 9600 baud carries in 16 ms.
const Delivery kDeliveries[] = {{"paced at 9600 baud", "--baud 9600"}, {"in chunks 16 ms apart", "--split 15:16"}};

// runLateDevice goes through these twice in its ten calls: call 7 takes entry 7 % 5 = 2, so 150
// ms.
const int kLatenessMs[] = {50, 100, 150, 200, 250};

// `position` must lie in 0 to kSweepDataLength - 1. The filler is capital letters, so the 0x03 put
// there is the only one in the data: position 2 gives A, B, 0x03, D, E and so on.
std::string sweepData(int position) {
    std::string data;
    for (int i = 0; i < kSweepDataLength; ++i) data += static_cast<char>('A' + i % 26);
    data[static_cast<std::size_t>(position)] = '\x03';
    return data;
}

// Whether a RequestROMStatus result and its data are `expected` whole.
::testing::AssertionResult tookWhole(int r, const unsigned char* data, const std::string& expected) {
    // The count is compared first because the callers' buffers start uninitialised: after a failed
    // call there are no bytes worth comparing.
    if (r != static_cast<int>(expected.size())) return ::testing::AssertionFailure() << "result 0x" << std::hex << r;
    if (std::string(reinterpret_cast<const char*>(data), expected.size()) != expected)
        return ::testing::AssertionFailure()
               << "other data: " << std::string(reinterpret_cast<const char*>(data), expected.size());
    return ::testing::AssertionSuccess();
}

}  // namespace

// 0x03 is also the byte that ends a frame, so a reception that stops at the first one cuts the
// data short. Moving it through the data changes where it falls within a 15-byte chunk, and so
// what has arrived behind it when a read ends.
void runEtxSweep(FaultLine& device, const Mode& mode) {
    ASSERT_TRUE(device.behave(""));
    ASSERT_EQ(device.open(mode.port), 0);
    // Plain mode pays the stale-input read on each call, so it tries positions 0, 5, 10 and so on;
    // overlapped mode tries them all.
    const int step = mode.staleReadMs > 0 ? 5 : 1;
    for (const Delivery& delivery : kDeliveries) {
        SCOPED_TRACE(delivery.name);
        ASSERT_TRUE(device.behave(delivery.options));
        for (int at = 0; at < kSweepDataLength; at += step) {
            SCOPED_TRACE("0x03 at data position " + std::to_string(at));
            const std::string data = sweepData(at);
            ASSERT_TRUE(device.setRom(data));
            unsigned char out[508];
            int status = -1;
            EXPECT_TRUE(tookWhole(RequestROMStatus(out, &status, mode.timeoutMs), out, data));
        }
    }
    EXPECT_TRUE(device.behave(""));
    EXPECT_EQ(CloseCom(mode.port), 0);
}

namespace {

// The last entry is STX, 53, 00, ETX and a check of 51, where the XOR of 53, 00 and 03 would be
// 50.
const Delivery kLinesThatSayMore[] = {
    {"an echoing line", "--echo"},
    {"a lone STX ahead of the answer", "--lead 02"},
    {"FF STX ahead of the answer", "--lead ff02"},
    {"STX 41 ahead of the answer", "--lead 0241"},
    {"a stale frame with a wrong check ahead of the answer", "--lead 0253000351"},
};

// Every command under test, each with data of its own, twice: each call
// succeeds with its data, its frame got once.
void eachCallOnce(FaultLine& device, const Mode& mode, const std::string& data) {
    for (int round = 0; round < 2; ++round) {
        for (const CommandUnderTest& command : commandsUnderTest()) {
            SCOPED_TRACE(std::string(command.name) + ", round " + std::to_string(round));
            // The round and the name keep the query and SendCommand apart, which send the same
            // frame and would otherwise get equal data.
            const std::string own = data + std::to_string(round) + command.name;
            ASSERT_TRUE(device.setRom(own));
            const int before = device.framesGot();
            const Call c = checkedCall(device, command, mode.timeoutMs, own);
            EXPECT_EQ(c.result, successOf(command, own)) << "result 0x" << std::hex << c.result;
            // framesGot() counts from the device's making, so only the difference tells: 2 or more
            // would mean a resend hidden behind a good result.
            EXPECT_EQ(device.framesGot(), before + 1) << "the frame sent again";
        }
    }
}

}  // namespace

void runLineThatSaysMore(FaultLine& device, const Mode& mode) {
    ASSERT_TRUE(device.behave(""));
    ASSERT_EQ(device.open(mode.port), 0);
    for (const Delivery& line : kLinesThatSayMore) {
        SCOPED_TRACE(line.name);
        ASSERT_TRUE(device.behave(line.options));
        eachCallOnce(device, mode, "");
    }
    // The query's reply: STX, echo, status, then data 03 and the check up
    // to it (a good end), one byte more, and 300 ms later ETX and BCC.
    const CommandUnderTest* query = findCommand("RequestROMStatus");
    SCOPED_TRACE("a query reply continued 300 ms behind a false end");
    ASSERT_TRUE(device.behave("--pause-after 6:300"));
    // The status byte is 0 and drops out of the XOR, which leaves echo ^ 0x03 as the check. STX,
    // echo, status, 0x03, check and 'A' are the six bytes ahead of the pause; the round digit and
    // the command's name that eachCallOnce appends come behind it.
    eachCallOnce(device, mode, std::string{'\x03', static_cast<char>(query->code ^ 0x03), 'A'});
    EXPECT_TRUE(device.behave(""));
    EXPECT_EQ(CloseCom(mode.port), 0);
}

// A call may time out or return its own data, but not another call's. The wait after the loop
// outlasts the last answer, which is 250 ms late, so the closing call must succeed.
void runLateDevice(FaultLine& device, const Mode& mode) {
    ASSERT_TRUE(device.behave(""));
    ASSERT_EQ(device.open(mode.port), 0);
    int answered = 0;
    for (int call = 0; call < 10; ++call) {
        const int late = kLatenessMs[call % 5];
        SCOPED_TRACE("call " + std::to_string(call) + ", answers " + std::to_string(late) + " ms late");
        // Late by the device's own clock: the caller's timeout counted from
        // the frame, plus `late`.
        ASSERT_TRUE(device.behave("--think " + std::to_string(mode.timeoutMs + late)));
        const std::string data = "call " + std::to_string(call);
        ASSERT_TRUE(device.setRom(data));
        unsigned char out[508];
        int status = -1;
        const int r = RequestROMStatus(out, &status, mode.timeoutMs);
        if (r == QUARN_LINK_ERR_TIMEOUT) continue;
        ++answered;
        EXPECT_TRUE(tookWhole(r, out, data)) << "a late reply taken for a later call's";
    }
    if (reporting()) std::printf("LATE\t%s\t%d of 10 calls answered in time\n", mode.name, answered);
    // The last late answer comes and goes, then the device is healthy.
    device.wait(mode.timeoutMs + 600);
    ASSERT_TRUE(device.behave(""));
    ASSERT_TRUE(device.setRom("healthy"));
    unsigned char out[508];
    int status = -1;
    EXPECT_TRUE(tookWhole(RequestROMStatus(out, &status, mode.timeoutMs), out, "healthy"));
    EXPECT_EQ(CloseCom(mode.port), 0);
}

void runRecoveryAfterOneUnanswered(FaultLine& device, const Mode& mode) {
    ASSERT_EQ(device.open(mode.port), 0);
    ASSERT_TRUE(device.behave("--silent"));
    unsigned char out[508];
    int status = -1;
    // Fatal, because the calls below show recovery only if this one really went unanswered.
    ASSERT_EQ(RequestROMStatus(out, &status, 600), QUARN_LINK_ERR_TIMEOUT);
    ASSERT_TRUE(device.behave(""));
    for (int call = 0; call < 5; ++call) {
        SCOPED_TRACE("call " + std::to_string(call) + " after the unanswered one");
        const std::string data = "after " + std::to_string(call);
        ASSERT_TRUE(device.setRom(data));
        const int start = device.nowMs();
        EXPECT_TRUE(tookWhole(RequestROMStatus(out, &status, 1000), out, data));
        if (reporting())
            std::printf("RECOVERY\t%s\tcall %d after an unanswered one\t%d ms\n", mode.name, call,
                        device.nowMs() - start);
    }
    EXPECT_EQ(CloseCom(mode.port), 0);
}

// One late answer may cost at most the one call that follows it. With a 500 ms timeout the device
// thinks for 800 ms, so its answer lands about 300 ms into the next call.
void runLateOnce(FaultLine& device, const Mode& mode) {
    ASSERT_EQ(device.open(mode.port), 0);
    for (const int timeout : {500, 1000}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("timeout " + std::to_string(timeout) + ", round " + std::to_string(round));
            ASSERT_TRUE(device.behave("--think " + std::to_string(timeout + 300)));
            ASSERT_TRUE(device.setRom("late " + std::to_string(round)));
            unsigned char out[508];
            int status = -1;
            const int late = RequestROMStatus(out, &status, timeout);
            // The device has taken the frame; its answer is on its way.
            ASSERT_TRUE(device.behave(""));
            EXPECT_EQ(late, QUARN_LINK_ERR_TIMEOUT);
            int failures = 0;
            for (int call = 0; call < 3; ++call) {
                const std::string data = "call " + std::to_string(call);
                ASSERT_TRUE(device.setRom(data));
                const int r = RequestROMStatus(out, &status, timeout);
                // `call == failures` holds only while all earlier calls timed out too. If call 0
                // times out and call 1 succeeds, a timeout of call 2 finds failures at 1 and is
                // checked as a wrong result.
                if (r == QUARN_LINK_ERR_TIMEOUT && call == failures) {
                    ++failures;
                    continue;
                }
                EXPECT_TRUE(tookWhole(r, out, data)) << "call " << call << " after the late answer";
            }
            EXPECT_LE(failures, 1) << "failed calls after one late answer";
            if (reporting())
                std::printf("LATE ONCE\t%s\ttimeout %d\tround %d\t%d failed after it\n", mode.name, timeout, round,
                            failures);
        }
    }
    EXPECT_EQ(CloseCom(mode.port), 0);
}

// The call must still be running at `pullAtMs`, or its success fails the check of the result. The
// port is left open for the caller to close.
Call callWhilePulling(FaultLine& line, const Mode& mode, int pullAtMs) {
    bool pulled = false;
    std::thread puller([&] {
        line.wait(pullAtMs);
        pulled = line.pullPlug();
    });
    int status = 0;
    const int start = line.nowMs();
    Call c;
    c.result = CardFrontSide(&status, mode.timeoutMs);
    c.ms = line.nowMs() - start;
    // `pulled` is written by the other thread and may be read only after the join. Nothing between
    // the thread's start and here may return early, since destroying a joinable std::thread ends
    // the program.
    puller.join();
    EXPECT_TRUE(pulled);
    EXPECT_TRUE(c.result == QUARN_LINK_ERR_TIMEOUT || c.result == QUARN_LINK_ERR_PORT) << std::hex << c.result;
    EXPECT_LE(c.ms, mode.timeoutMs + mode.slackMs);
    return c;
}

// `full` applies only when the variable is unset; text that is no number gives 0, and so a run
// without exchanges.
int longRunCount(int full) {
    const char* given = std::getenv("QUARN_LONG_RUN_COUNT");
    return given != nullptr ? std::atoi(given) : full;
}

// Even exchanges are a command, which returns 0, and odd ones a query, which returns its data
// count, so the device's ROM data must not be empty. The first failure ends the run.
void exchangeInTurn(int exchanges) {
    int status = 0;
    unsigned char data[508];
    for (int i = 0; i < exchanges; ++i) {
        if (i % 2 == 0) {
            ASSERT_EQ(CardFrontSide(&status, 1000), 0) << "exchange " << i;
        } else {
            ASSERT_GT(RequestROMStatus(data, &status, 1000), 0) << "exchange " << i;
        }
    }
}

}  // namespace quarn::reliability
