// The recording stand-in for the platform operations, for tests. It records
// every call with its arguments, lets a test script results, carries a byte
// line between the host (the library) and a device that the test supplies,
// and runs a virtual tick counter so that nothing waits on the wall clock.
//
// Handles: CreateFileA returns portHandle() for any name unless scripted to
// fail (or while the port is already open: ERROR_ACCESS_DENIED, as a port
// opened without sharing gives); events are eventHandle(1), eventHandle(2),
// ... in the order made since reset(). The serial operations (SetupComm,
// PurgeComm, SetCommMask, SetCommTimeouts, Get/SetCommState,
// EscapeCommFunction, ClearCommError, ReadFile, WriteFile,
// GetOverlappedResult) fail with ERROR_INVALID_HANDLE for a null or unknown
// handle; CloseHandle fails for a handle that is not open.
//
// Clock: every GetTickCount call advances the virtual clock by the tick step
// (setTickStep, 1 by default) after reading it, so that busy waits end.
// A ReadFile without an OVERLAPPED record (plain mode) that cannot be
// satisfied at once waits virtually: the clock moves on to the arrival of the
// last byte asked for, or to the end of the read time-out of the COMMTIMEOUTS
// last set (ReadTotalTimeoutMultiplier * count + ReadTotalTimeoutConstant;
// 200 ms in plain mode), whichever comes first, and the read returns what has
// arrived by then. With no total time-out set it returns what has arrived once
// no more bytes are on their way (it never blocks for ever); with
// ReadIntervalTimeout MAXDWORD and no total time-out it returns at once.
// A ReadFile with a record (overlapped mode) takes what is waiting, up to the
// count, and completes at once unless scripted to go pending. When nothing
// is waiting it goes pending as the driver's does (unless the time-outs are
// MAXDWORD/0/0): it completes with the first bytes that arrive, or with none
// once the total read time-out has passed. WaitForSingleObject on its event
// moves the clock to that completion when it lies within the wait, else on
// by the whole wait (WAIT_TIMEOUT); GetOverlappedResult with wait true moves
// it there too. CancelIo ends pending transfers with ERROR_OPERATION_ABORTED.
// Sleep moves the clock on by its milliseconds. Writes complete at once
// (their bytes go on the line at the WriteFile), unless scripted.
//
// SetCommState refuses (ERROR_INVALID_PARAMETER) a baud rate of 0, a ByteSize
// outside 5..8, a Parity above 4 or a StopBits above 2, as a serial driver
// does; otherwise the record becomes the state that GetCommState reports.
// PurgeComm with PURGE_RXCLEAR drops the device bytes that have arrived;
// bytes scheduled for later are still on their way and stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quarn::recording {

inline os::HANDLE portHandle() { return reinterpret_cast<os::HANDLE>(static_cast<std::uintptr_t>(0x1000)); }
constexpr std::uintptr_t kEventHandleBase = 0x2000;
// The n-th event made since reset(), counting from 1.
inline os::HANDLE eventHandle(unsigned n) { return reinterpret_cast<os::HANDLE>(kEventHandleBase + n); }

// Integer arguments recorded per operation (pointers as numbers, 0 for null):
//   CreateFileA         desiredAccess, shareMode, securityAttributes,
//                       creationDisposition, flagsAndAttributes, templateFile;
//                       text: the name
//   CloseHandle         handle
//   CreateEventA        securityAttributes, manualReset, initialState, name
//   SetupComm           handle, inQueue, outQueue
//   PurgeComm           handle, flags
//   SetCommMask         handle, eventMask
//   SetCommTimeouts     handle; timeouts
//   GetCommState        handle, DCBlength as passed in
//   SetCommState        handle; dcb
//   EscapeCommFunction  handle, function
//   ClearCommError      handle
//   ReadFile, WriteFile handle, count asked for, overlapped record
//   GetOverlappedResult handle, overlapped record, wait
//   WaitForSingleObject handle, milliseconds
//   CancelIo            handle
//   Sleep               milliseconds
//   GetLastError        the value returned
//   GetTickCount        the value returned
//   OutputDebugStringA  text: the text
//   wsprintfA           text: the formatted text
//   FormatMessageA      the message id; gives "system error <id>"
//   QueryDosDeviceA     text: the device name; gives "\Device\Recorded<name>"
struct Call {
    std::string op;                  // "CreateFileA", "SetCommState", ...
    std::vector<std::uint64_t> args; // integer arguments in order (handles as numbers)
    std::string text;                // file name, debug text, formatted text
    os::DCB dcb{};                   // SetCommState
    os::COMMTIMEOUTS timeouts{};     // SetCommTimeouts
    std::uint32_t tick = 0;          // the virtual clock when the call was made
};

// Forget everything: calls, line, scripts, device, handles, port state;
// clock back to `startTick`, tick step 1.
void reset(std::uint32_t startTick = 0);

const std::vector<Call>& calls();
std::vector<Call> callsNamed(const std::string& op);
// The op names of all calls in order, GetTickCount and GetLastError left out
// (they are many and rarely what a test is about).
std::vector<std::string> callSequence();
void clearCalls();
// Calls are kept unless switched off, for long runs that look only at the
// line (reset() switches keeping back on).
void keepCalls(bool keep);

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
// of ERROR_IO_INCOMPLETE, each reporting `partialPerRound`). The line takes
// incompleteRounds * partialPerRound + count bytes of the write, at most all.
void pendNextWrite(std::uint32_t count, int incompleteRounds = 0, std::uint32_t partialPerRound = 0);
// The next overlapped WriteFile goes pending and its GetOverlappedResult
// fails with `error`, reporting `count` bytes (which the line takes).
void pendNextWriteThenFail(std::uint32_t count, os::DWORD error);
// The next overlapped ReadFile goes pending and completes with its bytes.
void pendNextRead(int incompleteRounds = 0);
// The next overlapped ReadFile goes pending and its GetOverlappedResult
// fails with `error`, reporting 0 bytes; nothing is taken off the line.
void pendNextReadThenFail(os::DWORD error);

// Texts given to OutputDebugStringA, in order.
std::vector<std::string> debugTexts();

// Port state as the stand-in's driver holds it.
// The configuration GetCommState reports until the next SetCommState.
void setReportedState(const os::DCB& dcb);
os::DCB currentState();
os::COMMTIMEOUTS currentTimeouts();   // as last set
os::DWORD currentFileFlags();         // flagsAndAttributes of the open port
bool portOpen();
std::vector<os::HANDLE> openHandles(); // port and events not yet closed

}  // namespace quarn::recording
