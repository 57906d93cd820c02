#include "link/line_quiet.h"

#include "port/com_port.h"

namespace quarn {

namespace {

// Poll step while the line is quiet.
constexpr std::uint32_t kQuietPollMs = 1;

}  // namespace

std::uint32_t readUnlessQuiet(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t quietMs) {
    const std::uint32_t start = Tick();
    for (;;) {
        const std::uint32_t got = ReadPort(port, destination, maxCount);
        if (got != 0) return got;
        if (static_cast<std::uint32_t>(Tick() - start) >= quietMs) return 0;
        Pause(kQuietPollMs);
    }
}

}  // namespace quarn
