// The recording stand-in for the platform operations, for tests. It records
// every call with its arguments, lets a test script results, carries a byte
// line between the host (the library) and a device that the test supplies,
// and runs a virtual tick counter so that nothing waits on the wall clock.
//
// Handles: CreateFileA returns kPortHandle for any name unless scripted to
// fail; events are kEventHandleBase + n. ClearCommError fails for a null or
// unknown handle.
//
// Clock: every GetTickCount call advances the virtual clock by
// tickStepMs() (1 by default) after reading it, so that busy waits end. A
// plain-mode ReadFile that cannot be satisfied advances the clock to the end
// of its read time-out (200 ms) or to the arrival of the bytes asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/platform.h"

namespace quarn::recording {

inline os::HANDLE portHandle() { return reinterpret_cast<os::HANDLE>(static_cast<std::uintptr_t>(0x1000)); }

struct Call {
    std::string op;                  // "CreateFileA", "SetCommState", ...
    std::vector<std::uint64_t> args; // integer arguments in order (handles as numbers)
    std::string text;                // file name, debug text, formatted text
    os::DCB dcb{};                   // SetCommState
    os::COMMTIMEOUTS timeouts{};     // SetCommTimeouts
};

// Forget everything: calls, line, scripts, device; clock back to `startTick`.
void reset(std::uint32_t startTick = 0);

const std::vector<Call>& calls();
std::vector<Call> callsNamed(const std::string& op);
void clearCalls();

// The virtual clock.
std::uint32_t now();
void advance(std::uint32_t ms);
void setTickStep(std::uint32_t ms);

// The line. Bytes the host wrote, all of them in order and write by write.
std::vector<std::uint8_t> hostBytes();
std::vector<std::vector<std::uint8_t>> hostWrites();
void clearHostBytes();
// Bytes the device sends, readable by the host from virtual time `atTick` on
// (default: now).
void deviceSends(const std::vector<std::uint8_t>& bytes);
void deviceSendsAt(std::uint32_t atTick, const std::vector<std::uint8_t>& bytes);
std::size_t deviceBytesWaiting();  // bytes readable now
// A device behind the line: called with each host write as it is made (the
// clock at the write's tick); it answers through deviceSends/deviceSendsAt.
using Device = std::function<void(const std::uint8_t* data, std::size_t length)>;
void setDevice(Device device);

// Scripted results (each applies to the next matching call only, unless
// said otherwise).
void failNextCreateEvent(int afterSuccesses = 0);  // the (afterSuccesses+1)-th next CreateEventA fails
void failNextCreateFile();
void failNextSetCommState();
void failClearCommError(bool fail);  // every ClearCommError until cleared
void failNextWrite();                // WriteFile fails at once, not pending
void failNextRead();                 // ReadFile fails at once, not pending
// The next overlapped WriteFile goes pending and completes in
// GetOverlappedResult with `count` bytes (after `incompleteRounds` results
// of ERROR_IO_INCOMPLETE, each reporting `partialPerRound`).
void pendNextWrite(std::uint32_t count, int incompleteRounds = 0, std::uint32_t partialPerRound = 0);
// The next overlapped ReadFile goes pending and completes with its bytes.
void pendNextRead(int incompleteRounds = 0);

// Texts given to OutputDebugStringA, in order.
std::vector<std::string> debugTexts();

}  // namespace quarn::recording
