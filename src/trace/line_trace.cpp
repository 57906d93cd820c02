#include "trace/line_trace.h"

#include <atomic>

#include "platform/platform.h"
#include "platform/trace_sink.h"

namespace quarn {

namespace {

enum : int { kUnknown, kOff, kOn };
std::atomic<int> g_state{kUnknown};
std::uint32_t g_startTick = 0;

constexpr char kHeader[] = "# QuarnDll line trace 1: ms W|R bytes\n";
// A line is written in pieces of this size at most; a transfer is at most
// a few kilobytes, so a line takes one or two writes.
constexpr std::uint32_t kTraceLineArea = 3072;

int start() {
    int expected = kUnknown;
    // Calls into the library do not overlap; the exchange only makes sure
    // that a second caller never opens the file twice.
    if (!g_state.compare_exchange_strong(expected, kOff)) return expected;
    if (!trace_sink::open()) return kOff;
    g_startTick = os::GetTickCount();
    trace_sink::append(kHeader, sizeof kHeader - 1);
    g_state.store(kOn);
    return kOn;
}

// Right-aligned decimal into `out`, at least `width` characters.
std::uint32_t putNumber(char* out, std::uint32_t value, std::uint32_t width) {
    char digits[10];
    std::uint32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    std::uint32_t at = 0;
    for (; at + n < width; ++at) out[at] = ' ';
    while (n) out[at++] = digits[--n];
    return at;
}

}  // namespace

void traceTransfer(TraceDirection direction, const void* bytes, std::uint32_t count, bool failed) {
    const int state = g_state.load(std::memory_order_acquire);
    if (state == kOff) return;
    if (state == kUnknown && start() != kOn) return;

    static constexpr char kHex[] = "0123456789ABCDEF";
    char line[kTraceLineArea];
    std::uint32_t at = putNumber(line, static_cast<std::uint32_t>(os::GetTickCount() - g_startTick), 8);
    line[at++] = ' ';
    line[at++] = static_cast<char>(direction);
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > kTraceLineArea) {
            trace_sink::append(line, at);
            at = 0;
        }
        line[at++] = ' ';
        line[at++] = kHex[data[i] >> 4];
        line[at++] = kHex[data[i] & 0x0F];
    }
    static constexpr char kFailed[] = " ; failed";
    if (at + sizeof kFailed + 1 > kTraceLineArea) {
        trace_sink::append(line, at);
        at = 0;
    }
    if (failed)
        for (const char c : kFailed)
            if (c) line[at++] = c;
    line[at++] = '\n';
    trace_sink::append(line, at);
}

}  // namespace quarn
