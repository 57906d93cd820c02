// The recording stand-in's line and clock: the bytes the host wrote, the
// device's bytes in flight with the tick from which each can be read, the
// device a test puts behind the line, and a virtual tick counter, so that
// nothing waits on the wall clock.
//
// The clock moves only when told to: every GetTickCount moves it on by the
// tick step (setTickStep, 1 by default) after reading it, so that busy waits
// end; Sleep moves it on by its milliseconds; a read or a wait that the
// driver model lets wait moves it to where that wait ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarn::recording {

// The virtual clock.
std::uint32_t now();
void advance(std::uint32_t ms);
void setTickStep(std::uint32_t ms);
std::uint32_t tickStep();

// The line. Bytes the host wrote, all of them in order and write by write.
std::vector<std::uint8_t> hostBytes();
std::vector<std::vector<std::uint8_t>> hostWrites();
void clearHostBytes();
// Bytes the device sends, readable by the host from virtual time `atTick` on
// (default: now). Bytes are read in the order of their arrival; bytes of the
// same arrival in the order sent.
void deviceSends(const std::vector<std::uint8_t>& bytes);
void deviceSendsAt(std::uint32_t atTick, const std::vector<std::uint8_t>& bytes);
std::size_t deviceBytesWaiting();  // bytes readable now
std::size_t deviceBytesPending();  // bytes on the line, arrived or not
// A device behind the line: called with each host write as it is made (the
// clock at the write's tick); it answers through deviceSends/deviceSendsAt.
using Device = std::function<void(const std::uint8_t* data, std::size_t length)>;
void setDevice(Device device);

// What the stand-in's operations do with the line and the clock (not for
// tests).
namespace line {

// An empty line with no device behind it, the clock at `startTick`, tick
// step 1.
void reset(std::uint32_t startTick);

// Whether `tick` is `reference` or later on the wrapping clock.
bool sameOrLater(std::uint32_t tick, std::uint32_t reference);
// Moves the clock to `target` unless it is already there or later.
void advanceTo(std::uint32_t target);
// The clock at `ms` after now, within the clock's half range.
std::uint32_t clockAfter(std::uint64_t ms);

// Puts a host write on the line and lets the device hear it.
void putHostBytes(const void* buffer, std::size_t count);
// The tick from which the n-th device byte on the line (from 0, in order of
// arrival) can be read; n below deviceBytesPending().
std::uint32_t arrivalOf(std::size_t n);
// Takes the first `count` device bytes off the line into `buffer`; count at
// most deviceBytesWaiting(). Returns count.
std::uint32_t take(void* buffer, std::size_t count);
// Drops the device bytes that have arrived; those still on their way stay.
void dropArrived();

}  // namespace line
}  // namespace quarn::recording
