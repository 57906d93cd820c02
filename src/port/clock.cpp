#include "port/clock.h"

#include "platform/platform.h"

namespace quarn {

using namespace os;

std::uint32_t tick() { return GetTickCount(); }

void pause(std::uint32_t ms) {
    // Sleeps until the tick counter has moved on by `ms`: a sleep may end a
    // little early on a coarse timer, so the ticks decide.
    const std::uint32_t start = GetTickCount();
    for (;;) {
        const std::uint32_t passed = GetTickCount() - start;
        if (passed >= ms) return;
        Sleep(ms - passed);
    }
}

}  // namespace quarn
