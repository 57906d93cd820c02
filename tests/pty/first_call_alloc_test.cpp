// The library loaded with dlopen, as an application loads it, and each call
// made as the very first call of a new thread: none may allocate. The
// allocation functions of this program count each thread's allocations
// (bench/alloc_counter.cpp); the simulated device's thread does not count.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "QuarnDll.h"
#include "alloc_counter.h"
#include "sim_pty.h"

namespace {

using OpenComFn = int (*)(int, int, int, int, unsigned int);
using CloseComFn = int (*)(int);
using StatusFn = int (*)(int*, int);
using QueryFn = int (*)(unsigned char*, int*, int);

struct FirstCall {
    std::uint64_t allocations = 0;
    int result = -1;
};

// Runs `call` as the first call of a new thread.
FirstCall onNewThread(const std::function<int()>& call) {
    FirstCall first;
    std::thread thread([&] {
        const std::uint64_t before = quarn::bench::allocationsOnThisThread();
        first.result = call();
        first.allocations = quarn::bench::allocationsOnThisThread() - before;
    });
    thread.join();
    return first;
}

template <typename Fn>
Fn symbol(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(FirstCall, NoCallAllocatesOnAThreadsFirstCallWithTheLibraryLoadedByDlopen) {
    ASSERT_TRUE(quarn::bench::countsMalloc());
    quarn::testing::SimPty device;
    device.exportAs(1);
    void* library = dlopen(QUARN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto openCom = symbol<OpenComFn>(library, "OpenCom");
    const auto closeCom = symbol<CloseComFn>(library, "CloseCom");
    const auto cardFrontSide = symbol<StatusFn>(library, "CardFrontSide");
    const auto requestStatus = symbol<QueryFn>(library, "RequestStatus");
    ASSERT_TRUE(openCom && closeCom && cardFrontSide && requestStatus);

    // OpenCom makes the port's objects, and CloseCom frees them: both on
    // this thread, around the calls that are counted.
    ASSERT_EQ(openCom(1, 8, 0, 2, 9600), 0);
    int status = 0;
    unsigned char reply[512];
    const auto expectNoAllocation = [](const char* name, const std::function<int()>& call, int expected) {
        const FirstCall first = onNewThread(call);
        EXPECT_EQ(first.result, expected) << name;
        EXPECT_EQ(first.allocations, 0u) << name;
    };
    expectNoAllocation(
        "CardFrontSide", [&] { return cardFrontSide(&status, 3000); }, 0);
    expectNoAllocation(
        "RequestStatus", [&] { return requestStatus(reply, &status, 3000); }, 4);
    ASSERT_EQ(closeCom(1), 0);
    // The port closed: the call fails at once, and sets the last error.
    expectNoAllocation(
        "CardFrontSide on a closed port", [&] { return cardFrontSide(&status, 3000); }, QUARN_LINK_ERR_PORT);
    dlclose(library);
}

}  // namespace
