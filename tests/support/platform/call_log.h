// The recording stand-in's call log: every platform operation the library
// makes, in order, with its arguments and the virtual tick it was made at,
// and the texts given to OutputDebugStringA.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace quarn::recording {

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
    std::string op;                   // "CreateFileA", "SetCommState", ...
    std::vector<std::uint64_t> args;  // integer arguments in order (handles as numbers)
    std::string text;                 // file name, debug text, formatted text
    os::DCB dcb{};                    // SetCommState
    os::COMMTIMEOUTS timeouts{};      // SetCommTimeouts
    std::uint32_t tick = 0;           // the virtual clock when the call was made
};

const std::vector<Call>& calls();
std::vector<Call> callsNamed(const std::string& op);
// The op names of all calls in order, GetTickCount and GetLastError left out
// (they are many and rarely what a test is about).
std::vector<std::string> callSequence();
void clearCalls();
// Calls are kept unless switched off, for long runs that look only at the
// line (reset() switches keeping back on).
void keepCalls(bool keep);

// Texts given to OutputDebugStringA, in order (kept while calls are not).
std::vector<std::string> debugTexts();

// What the stand-in's operations write into the log (not for tests).
namespace log {

// No calls, no texts, calls kept.
void reset();
// A pointer argument as the log holds it.
inline std::uint64_t number(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }
// Logs a call made now and returns it, for the operation to add its text or
// record; while calls are not kept, a scratch call that no test sees.
Call& record(const char* op, std::initializer_list<std::uint64_t> args);
void noteDebugText(const std::string& text);

}  // namespace log
}  // namespace quarn::recording
