// The tool's own options, which stand before or after its command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnctl {

constexpr std::uint32_t kDefaultBaud = 9600;
constexpr std::int32_t kDefaultTimeoutMs = 3000;
constexpr int kHighestPort = 10;

struct Options {
    std::optional<int> port;  // COM port number; none: the built-in simulator
    std::uint32_t baud = kDefaultBaud;
    std::int32_t timeoutMs = kDefaultTimeoutMs;
    bool trace = false;
    std::string device;  // --device PATH: the device behind the port, for this run
};

}  // namespace quarnctl
