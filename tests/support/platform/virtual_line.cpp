// The recording stand-in's line and virtual clock (see virtual_line.h).
#include "platform/virtual_line.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

namespace quarn::recording {
namespace {

// A device byte and the virtual tick from which the host can read it.
struct LineByte {
    std::uint32_t at;
    std::uint8_t value;
};

struct Line {
    std::uint32_t clock = 0;
    std::uint32_t step = 1;
    std::vector<std::uint8_t> hostBytes;
    std::vector<std::vector<std::uint8_t>> hostWrites;
    std::deque<LineByte> deviceBytes;  // in order of arrival
    Device device;
};

Line& state() {
    static Line s;
    return s;
}

}  // namespace

std::uint32_t now() { return state().clock; }
void advance(std::uint32_t ms) { state().clock += ms; }
void setTickStep(std::uint32_t ms) { state().step = ms; }
std::uint32_t tickStep() { return state().step; }

std::vector<std::uint8_t> hostBytes() { return state().hostBytes; }
std::vector<std::vector<std::uint8_t>> hostWrites() { return state().hostWrites; }
void clearHostBytes() {
    state().hostBytes.clear();
    state().hostWrites.clear();
}

void deviceSends(const std::vector<std::uint8_t>& bytes) { deviceSendsAt(state().clock, bytes); }

void deviceSendsAt(std::uint32_t atTick, const std::vector<std::uint8_t>& bytes) {
    auto& bytesOnLine = state().deviceBytes;
    // Behind every byte that arrives at or before atTick, so the line stays in
    // order of arrival and bytes of one arrival keep the order they were sent.
    auto position = bytesOnLine.end();
    while (position != bytesOnLine.begin() && !line::sameOrLater(atTick, std::prev(position)->at)) --position;
    for (std::uint8_t b : bytes) position = std::next(bytesOnLine.insert(position, LineByte{atTick, b}));
}

// The line is in order of arrival, so the bytes that have arrived are a prefix.
std::size_t deviceBytesWaiting() {
    const Line& s = state();
    const auto end = std::partition_point(s.deviceBytes.begin(), s.deviceBytes.end(),
                                          [&](const LineByte& b) { return line::sameOrLater(s.clock, b.at); });
    return static_cast<std::size_t>(end - s.deviceBytes.begin());
}

std::size_t deviceBytesPending() { return state().deviceBytes.size(); }

void setDevice(Device device) { state().device = std::move(device); }

namespace line {

void reset(std::uint32_t startTick) {
    Line& s = state();
    s = Line{};
    s.clock = startTick;
}

bool sameOrLater(std::uint32_t tick, std::uint32_t reference) {
    return static_cast<std::int32_t>(tick - reference) >= 0;
}

void advanceTo(std::uint32_t target) {
    Line& s = state();
    if (!sameOrLater(s.clock, target)) s.clock = target;
}

std::uint32_t clockAfter(std::uint64_t ms) {
    return state().clock + static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
}

void putHostBytes(const void* buffer, std::size_t count) {
    Line& s = state();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> write(bytes, bytes + count);
    s.hostBytes.insert(s.hostBytes.end(), write.begin(), write.end());
    s.hostWrites.push_back(write);
    if (s.device) {
        // A copy: the device may reset or replace itself while answering.
        Device device = s.device;
        device(write.data(), write.size());
    }
}

std::uint32_t arrivalOf(std::size_t n) { return state().deviceBytes[n].at; }

std::uint32_t take(void* buffer, std::size_t count) {
    auto& bytesOnLine = state().deviceBytes;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = bytesOnLine.front().value;
        bytesOnLine.pop_front();
    }
    return static_cast<std::uint32_t>(count);
}

void dropArrived() {
    auto& bytesOnLine = state().deviceBytes;
    bytesOnLine.erase(bytesOnLine.begin(), bytesOnLine.begin() + static_cast<std::ptrdiff_t>(deviceBytesWaiting()));
}

}  // namespace line
}  // namespace quarn::recording
