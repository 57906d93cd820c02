#include "link/line_quiet.h"

#include "port/byte_transfer.h"
#include "port/clock.h"
#include "port/com_port.h"

namespace quarn {

std::uint32_t readUnlessQuiet(ComPort& port, void* destination, std::uint32_t maxCount, std::uint32_t quietMs) {
    const std::uint32_t start = tick();
    std::uint32_t passed = 0;
    for (;;) {
        const std::uint32_t left = passed < quietMs ? quietMs - passed : 0;
        // Blocks in the operating system until a byte comes or `left` ends.
        const std::uint32_t got = readPortWithinMs(port, destination, maxCount, left);
        if (got != 0 || left == 0) return got;
        // The wait has just looked at the line: once the quiet is complete
        // there is nothing to read again.
        passed = tick() - start;
        if (passed >= quietMs) return 0;
    }
}

}  // namespace quarn
