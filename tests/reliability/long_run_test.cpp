// Long runs: thousands of opens and closes and of exchanges over a real pty,
// with the simulator in a process of its own so that this process holds the
// library's descriptors and memory alone. Neither the open descriptors
// (/proc/self/fd) nor the heap in use may grow; the sanitizer build adds
// LeakSanitizer's check at exit. The same exchanges on the recording line
// run both port modes at full count on the virtual clock.
//
// QUARN_LONG_RUN_COUNT overrides the counts (e.g. for a run under valgrind);
// QUARN_RELIABILITY_REPORT=1 prints the figures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "QuarnDll.h"
#include "fault_table.h"
#include "line_runs.h"

extern char** environ;

namespace quarn::reliability {
namespace {

int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int n = 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n - 3;  // ".", ".." and the directory's own descriptor
}

// Heap bytes in use; the sanitizers' allocator keeps its own books.
long heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return 0;
#else
    return static_cast<long>(mallinfo2().uordblks);
#endif
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// quarn-sim on a pty of its own, reached through a symbolic link.
class SimProcess {
public:
    SimProcess() {
        char dir[] = "/tmp/quarn-long-XXXXXX";
        if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        link_ = dir_ + "/com";
        const char* argv[] = {QUARN_SIM_PROGRAM, "--quiet", "--link", link_.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, QUARN_SIM_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("posix_spawn");
        posix_spawn_file_actions_destroy(&actions);
        struct stat st {};
        for (int i = 0; i < 200 && lstat(link_.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SimProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        unlink(link_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& link() const { return link_; }

private:
    std::string dir_;
    std::string link_;
    pid_t pid_ = -1;
};

class LongRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new SimProcess();
        setenv("QUARN_COM1", sim_->link().c_str(), 1);
        setenv("QUARN_COM3", sim_->link().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    static SimProcess* sim_;
};
SimProcess* LongRun::sim_ = nullptr;

TEST_F(LongRun, OpenAndCloseCyclesHoldNothing) {
    const int cycles = longRunCount(10000);
    // The first open settles what a process sets up once.
    ASSERT_EQ(OpenCom(1, 8, 0, 2, 9600), 0);
    ASSERT_EQ(CloseCom(1), 0);
    const int fds = openDescriptors();
    const long heap = heapInUse();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < cycles; ++i) {
        // Both modes, so both open and close sequences run.
        const int port = i % 2 == 0 ? 1 : 3;
        ASSERT_EQ(OpenCom(port, 8, 0, 2, 9600), 0) << "cycle " << i;
        ASSERT_EQ(CloseCom(port), 0) << "cycle " << i;
    }
    const double ms = msSince(start);
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(heapInUse(), heap);
    if (reporting())
        std::printf("LONG\topen/close cycles\t%d\t%.0f ms\t%.3f ms each\tdescriptors %d -> %d\theap %ld -> %ld\n",
                    cycles, ms, ms / cycles, fds, openDescriptors(), heap, heapInUse());
}

// Exchanges in `count` calls on the open `port`: neither descriptors nor
// heap may grow.
void exchangesHoldNothing(int port, int count) {
    ASSERT_EQ(OpenCom(port, 8, 0, 2, 9600), 0);
    ASSERT_NO_FATAL_FAILURE(exchangeInTurn(1));
    const int fds = openDescriptors();
    const long heap = heapInUse();
    const Clock::time_point start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(exchangeInTurn(count));
    const double ms = msSince(start);
    const int fdsAfter = openDescriptors();
    const long heapAfter = heapInUse();
    EXPECT_EQ(fdsAfter, fds);
    EXPECT_EQ(heapAfter, heap);
    EXPECT_EQ(CloseCom(port), 0);
    if (reporting())
        std::printf("LONG\texchanges on COM%d\t%d\t%.0f ms\t%.3f ms each\tdescriptors %d -> %d\theap %ld -> %ld\n",
                    port, count, ms, ms / count, fds, fdsAfter, heap, heapAfter);
}

// Ten thousand overlapped exchanges, each waiting out the settle time of its
// reply's end, in slices: each slice is a ctest entry of its own, with a
// simulator process of its own, so that the slices run side by side.
constexpr int kOverlappedSlices = 8;

class LongRunSlice : public LongRun, public ::testing::WithParamInterface<int> {};

TEST_P(LongRunSlice, OverlappedExchangesHoldNothing) {
    exchangesHoldNothing(1, longRunCount(10000) / kOverlappedSlices);
}
INSTANTIATE_TEST_SUITE_P(Slices, LongRunSlice, ::testing::Range(0, kOverlappedSlices));

// Plain mode waits out its read time-outs, ~400 ms an exchange: a sample.
TEST_F(LongRun, PlainExchangesHoldNothing) { exchangesHoldNothing(3, std::min(longRunCount(20), 20)); }

}  // namespace
}  // namespace quarn::reliability
