// The Windows serial driver as the recording stand-in models it: the port
// and event handles, the port's DCB and COMMTIMEOUTS, reads and writes on
// the virtual line that end by the driver's time-out rules
// (platform/serial_timeouts.h), overlapped transfers that go pending, the
// last error, and the failures a test scripts.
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
// Reads: a ReadFile without an OVERLAPPED record (plain mode) that cannot be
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
// Writes complete at once (their bytes go on the line at the WriteFile),
// unless scripted.
//
// SetCommState refuses (ERROR_INVALID_PARAMETER) a baud rate of 0, a ByteSize
// outside 5..8, a Parity above 4 or a StopBits above 2, as a serial driver
// does; otherwise the record becomes the state that GetCommState reports.
// PurgeComm with PURGE_RXCLEAR drops the device bytes that have arrived;
// bytes scheduled for later are still on their way and stay.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace quarn::recording {

inline os::HANDLE portHandle() { return reinterpret_cast<os::HANDLE>(static_cast<std::uintptr_t>(0x1000)); }
constexpr std::uintptr_t kEventHandleBase = 0x2000;
// The n-th event made since reset(), counting from 1.
inline os::HANDLE eventHandle(unsigned n) { return reinterpret_cast<os::HANDLE>(kEventHandleBase + n); }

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

// Port state as the stand-in's driver holds it.
// The configuration GetCommState reports until the next SetCommState.
void setReportedState(const os::DCB& dcb);
os::DCB currentState();
os::COMMTIMEOUTS currentTimeouts();  // as last set
bool portOpen();
std::vector<os::HANDLE> openHandles();  // port and events not yet closed

// The driver's side of the platform operations of the same names, with the
// same arguments and results (not for tests; the call is logged by then).
namespace driver {

// No handles open, no transfers, no scripts, the port state a port reports
// before it is configured.
void reset();

os::HANDLE createFile();
os::BOOL closeHandle(os::HANDLE object);
os::HANDLE createEvent();
// SetupComm, SetCommMask and EscapeCommFunction: accepted on the open port.
os::BOOL acceptOnPort(os::HANDLE file);
os::BOOL purgeComm(os::HANDLE file, os::DWORD flags);
os::BOOL setCommTimeouts(os::HANDLE file, const os::COMMTIMEOUTS* timeouts);
os::BOOL getCommState(os::HANDLE file, os::DCB* dcb);
os::BOOL setCommState(os::HANDLE file, const os::DCB* dcb);
os::BOOL clearCommError(os::HANDLE file, os::DWORD* errors, os::COMSTAT* stat);
os::BOOL readFile(os::HANDLE file, void* buffer, os::DWORD toRead, os::DWORD* read, os::OVERLAPPED* overlapped);
os::BOOL writeFile(os::HANDLE file, const void* buffer, os::DWORD toWrite, os::DWORD* written,
                   os::OVERLAPPED* overlapped);
os::BOOL getOverlappedResult(os::HANDLE file, os::OVERLAPPED* overlapped, os::DWORD* transferred, os::BOOL wait);
os::DWORD waitForSingleObject(os::HANDLE object, os::DWORD ms);
os::BOOL cancelIo(os::HANDLE file);
os::DWORD lastError();

}  // namespace driver
}  // namespace quarn::recording
