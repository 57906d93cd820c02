// Every test starts from a library just loaded and an empty recording line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/com_port.h"
#include "port/platform_recording.h"

namespace quarn::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::uint64_t handleNumber(os::HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }
inline std::uint64_t port() { return handleNumber(recording::portHandle()); }

class FreshPort : public ::testing::Test {
protected:
    void SetUp() override {
        recording::reset();
        globalPort() = ComPort();
    }
    void TearDown() override {
        globalPort() = ComPort();
        recording::reset();
    }
};

}  // namespace quarn::testing
