// Calls from several threads at once through the library's exports, against
// the simulated device: they must run one after another, each thread getting
// the answer to its own command, and a CloseCom racing them must leave every
// later call with LINK_ERR_PORT. Built natively (the shared library over a
// pty) and for Windows (the DLL under Wine, quarn-sim behind COM1 and COM3).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QuarnDll.h"
#include "concurrency_device.h"

namespace quarn::concurrency {
namespace {

constexpr int kThreads = 8;
constexpr int kTimeoutMs = 3000;
const std::string kRomVersion = "QSIM-ROM 1.00";

// No parity: Wine cannot set the pty again to the even parity it already
// has (it refuses the unchanged settings), and the tests reopen the port.
int openPort(int port) { return OpenCom(port, 8, 0, 0, 9600); }

// Runs `body(thread index)` on kThreads threads released together.
void onThreads(const std::function<void(int)>& body) {
    std::mutex lock;
    std::condition_variable allThere;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> hold(lock);
                if (++ready == kThreads) allThere.notify_all();
                allThere.wait(hold, [&] { return ready == kThreads; });
            }
            body(i);
        });
    }
    for (std::thread& t : threads) t.join();
}

// One command per thread, each with an answer of its own to check: what the
// device sends back for another thread's command fails the check.
std::string callOwnCommand(int thread) {
    unsigned char data[512] = {};
    int status = -1;
    int result = 0;
    auto expectOk = [&](int got, int wanted, const char* name) {
        if (got != wanted) return std::string(name) + " returned " + std::to_string(got);
        if (status != 0) return std::string(name) + " gave status " + std::to_string(status);
        return std::string();
    };
    switch (thread) {
        case 0: {
            result = RequestROMStatus(data, &status, kTimeoutMs);
            const std::string error = expectOk(result, static_cast<int>(kRomVersion.size()), "RequestROMStatus");
            if (!error.empty()) return error;
            return std::string(reinterpret_cast<char*>(data), kRomVersion.size()) == kRomVersion ? "" : "ROM data";
        }
        case 1: {
            result = RequestStatus(data, &status, kTimeoutMs);
            const std::string error = expectOk(result, 4, "RequestStatus");
            if (!error.empty()) return error;
            return std::memcmp(data + 1, "000", 3) == 0 ? "" : "status data";
        }
        case 2: return expectOk(RequestTransportCount(data, &status, kTimeoutMs), 8, "RequestTransportCount");
        case 3: return expectOk(RequestPrintCount(data, &status, kTimeoutMs), 8, "RequestPrintCount");
        case 4:
            return expectOk(SettingPrintChar(0, 100, 200, "THREAD-FOUR", &status, kTimeoutMs), 0, "SettingPrintChar");
        case 5: return expectOk(LEDBuzzerControl("123", &status, kTimeoutMs), 0, "LEDBuzzerControl");
        case 6: return expectOk(CardFrontSide(&status, kTimeoutMs), 0, "CardFrontSide");
        default: {
            // The ROM status query as a caller's own frame: payload echo,
            // status and the data.
            const unsigned char body[] = {0x02, 0x58, 0x03, 0};
            unsigned char frame[4];
            std::memcpy(frame, body, sizeof frame);
            frame[3] = static_cast<unsigned char>(XorCheck(frame + 1, 2));
            result = SendCommand(frame, 4, kTimeoutMs, data);
            if (result != static_cast<int>(kRomVersion.size()) + 2)
                return "SendCommand returned " + std::to_string(result);
            if (data[0] != 0x58) return "SendCommand echo";
            return std::string(reinterpret_cast<char*>(data + 2), kRomVersion.size()) == kRomVersion
                       ? ""
                       : "SendCommand data";
        }
    }
}

struct Mode {
    const char* name;
    int port;
    int rounds;  // plain mode takes about 400 ms an exchange
};
void PrintTo(const Mode& m, std::ostream* out) { *out << m.name; }

class Threads : public ::testing::TestWithParam<Mode> {
protected:
    static void SetUpTestSuite() { attachDevice(); }
    void SetUp() override { CloseCom(GetParam().port); }
    void TearDown() override { CloseCom(GetParam().port); }
    void open() { ASSERT_EQ(openPort(GetParam().port), 0); }
};

TEST_P(Threads, EightThreadsEachGetTheAnswerToTheirOwnCommand) {
    open();
    const int rounds = GetParam().rounds;
    std::vector<std::string> failures(kThreads);
    onThreads([&](int i) {
        for (int r = 0; r < rounds && failures[i].empty(); ++r) failures[i] = callOwnCommand(i);
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
    expectPrintItems("THREAD-FOUR", rounds);
}

TEST_P(Threads, CloseComDuringCommandsLeavesEveryLaterCallWithThePortError) {
    open();
    std::mutex lock;
    std::condition_variable changed;
    int callsDone = 0;
    std::atomic<bool> closed{false};
    std::vector<std::string> failures(kThreads);
    onThreads([&](int i) {
        if (i == 0) {
            // Close once a few commands have been made, while others wait.
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return callsDone >= 3; });
            hold.unlock();
            if (CloseCom(GetParam().port) != 0) failures[i] = "CloseCom";
            closed.store(true);
            return;
        }
        for (int calls = 0; calls < 100; ++calls) {
            const bool after = closed.load();
            int status = -1;
            const int result = CardFrontSide(&status, kTimeoutMs);
            {
                const std::lock_guard<std::mutex> hold(lock);
                ++callsDone;
            }
            changed.notify_all();
            if (after && result != QUARN_LINK_ERR_PORT) {
                failures[i] = "after the close: " + std::to_string(result);
                return;
            }
            if (result != 0 && result != QUARN_LINK_ERR_PORT) {
                failures[i] = "result " + std::to_string(result);
                return;
            }
            if (after) return;
        }
        failures[i] = "the close never came";
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
    int status = -1;
    EXPECT_EQ(CardFrontSide(&status, kTimeoutMs), QUARN_LINK_ERR_PORT);
}

TEST_P(Threads, OpenCommandCloseFromEightThreads) {
    const Mode mode = GetParam();
    std::atomic<int> opened{0};
    std::vector<std::string> failures(kThreads);
    onThreads([&](int i) {
        for (int r = 0; r < mode.rounds && failures[i].empty(); ++r) {
            const int open = openPort(mode.port);
            if (open != 0 && open != -1) failures[i] = "OpenCom returned " + std::to_string(open);
            if (open == 0) opened.fetch_add(1);
            int status = -1;
            // Another thread may have closed the port in between.
            const int result = CardFrontSide(&status, kTimeoutMs);
            if (result != 0 && result != QUARN_LINK_ERR_PORT) failures[i] = "CardFrontSide " + std::to_string(result);
            const int close = CloseCom(mode.port);
            if (close != 0) failures[i] = "CloseCom returned " + std::to_string(close);
        }
    });
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
    EXPECT_GT(opened.load(), 0);
    // Closed at the end, and it opens again.
    int status = -1;
    EXPECT_EQ(CardFrontSide(&status, kTimeoutMs), QUARN_LINK_ERR_PORT);
    ASSERT_EQ(openPort(mode.port), 0);
    EXPECT_EQ(CardFrontSide(&status, kTimeoutMs), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, Threads, ::testing::Values(Mode{"Overlapped", 1, 25}, Mode{"Plain", 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarn::concurrency
