// The quarn::os operations of the recording stand-in: each logs its call,
// then leaves the work to the driver model, the virtual line and clock, or,
// for the text operations, does it here (see platform_recording.h).
#include "platform/platform_recording.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace quarn {

using recording::log::number;
using recording::log::record;
namespace driver = recording::driver;

namespace os {

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    // The entry is made before the driver decides, so an open that fails is logged too. A null
    // name is logged as empty text.
    record("CreateFileA", {desiredAccess, shareMode, number(securityAttributes), creationDisposition,
                           flagsAndAttributes, number(templateFile)})
        .text = fileName ? fileName : "";
    return driver::createFile();
}

BOOL CloseHandle(HANDLE object) {
    record("CloseHandle", {number(object)});
    return driver::closeHandle(object);
}

HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name) {
    // The pointer is logged beside the text because a null name and an empty one give the same
    // text. The BOOLs are signed, so the braces would reject them as narrowing without the casts.
    record("CreateEventA", {number(securityAttributes), static_cast<std::uint64_t>(manualReset),
                            static_cast<std::uint64_t>(initialState), number(name)})
        .text = name ? name : "";
    return driver::createEvent();
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
    record("SetupComm", {number(file), inQueue, outQueue});
    // The queue sizes reach the log only; the driver model just checks that the port is open.
    return driver::acceptOnPort(file);
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    record("PurgeComm", {number(file), flags});
    return driver::purgeComm(file, flags);
}

BOOL SetCommMask(HANDLE file, DWORD eventMask) {
    record("SetCommMask", {number(file), eventMask});
    return driver::acceptOnPort(file);
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    recording::Call& call = record("SetCommTimeouts", {number(file)});
    // A copy, so the entry keeps these values when the caller reuses its structure. It is logged
    // even if the driver then refuses the handle.
    if (timeouts != nullptr) call.timeouts = *timeouts;
    return driver::setCommTimeouts(file, timeouts);
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    // Read before the driver call, which overwrites the whole structure, DCBlength included.
    record("GetCommState", {number(file), dcb ? dcb->DCBlength : 0});
    return driver::getCommState(file, dcb);
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    recording::Call& call = record("SetCommState", {number(file)});
    if (dcb != nullptr) call.dcb = *dcb;
    return driver::setCommState(file, dcb);
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    record("EscapeCommFunction", {number(file), function});
    return driver::acceptOnPort(file);
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    record("ClearCommError", {number(file)});
    return driver::clearCommError(file, errors, stat);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    record("ReadFile", {number(file), toRead, number(overlapped)});
    return driver::readFile(file, buffer, toRead, read, overlapped);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    // Logged first because the driver may run the test's device inside the write; calls the device
    // makes then follow this entry. The bytes themselves are kept by the line.
    record("WriteFile", {number(file), toWrite, number(overlapped)});
    return driver::writeFile(file, buffer, toWrite, written, overlapped);
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    // Each poll gets its own entry: a transfer scripted with 2 incomplete rounds takes three calls
    // to finish.
    record("GetOverlappedResult", {number(file), number(overlapped), static_cast<std::uint64_t>(wait)});
    return driver::getOverlappedResult(file, overlapped, transferred, wait);
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
    record("WaitForSingleObject", {number(object), ms});
    return driver::waitForSingleObject(object, ms);
}

BOOL CancelIo(HANDLE file) {
    record("CancelIo", {number(file)});
    return driver::cancelIo(file);
}

void Sleep(DWORD ms) {
    record("Sleep", {ms});
    recording::advance(ms);
}

DWORD GetLastError() {
    // Reading does not clear the error, and a later success leaves it in place, so it means
    // something only after a failure.
    const DWORD value = driver::lastError();
    record("GetLastError", {value});
    return value;
}

DWORD GetTickCount() {
    // Logged at the tick it reads; the clock moves on after, so busy waits end.
    const DWORD value = recording::now();
    record("GetTickCount", {value});
    // With the clock at 100 and a step of 5, this call returns 100 and the next 105.
    recording::advance(recording::tickStep());
    return value;
}

void OutputDebugStringA(const char* text) {
    const std::string copy = text ? text : "";
    record("OutputDebugStringA", {}).text = copy;
    recording::log::noteDebugText(copy);
}

DWORD FormatMessageA(DWORD /*flags*/, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, char* buffer,
                     DWORD size, void* /*arguments*/) {
    record("FormatMessageA", {messageId});
    if (!buffer || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "system error %u", static_cast<unsigned>(messageId));
    // snprintf returns the length it wanted, so a cut text is capped at what was stored: message 5
    // needs 14 characters, but a size of 10 stores and returns 9.
    return n < 0 ? 0 : static_cast<DWORD>(std::min<int>(n, static_cast<int>(size) - 1));
}

DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max) {
    record("QueryDosDeviceA", {}).text = deviceName ? deviceName : "";
    if (!deviceName || !targetPath || max < 2) return 0;
    // The list of names ends with a second null, so one byte is held back from snprintf for it.
    const int n = std::snprintf(targetPath, max - 1, "\\Device\\Recorded%s", deviceName);
    if (n < 0) return 0;
    // For COM3 the path has 20 characters: with max 64 the nulls go to 20 and 21 and the result is
    // 22; with max 10, 8 characters are kept and the result is 10.
    const DWORD stored = static_cast<DWORD>(std::min<int>(n, static_cast<int>(max) - 2));
    targetPath[stored + 1] = '\0';
    return stored + 2;
}

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, 1024, format, args);
    va_end(args);
    // Logged after formatting, since the entry holds the finished text and not the format or its
    // arguments.
    record("wsprintfA", {}).text = out;
    return n < 0 ? 0 : std::min(n, 1023);
}

}  // namespace os

void recording::reset(std::uint32_t startTick) {
    log::reset();
    line::reset(startTick);
    // This also drops pending transfers, which point at callers' records and buffers; one left
    // over could be matched to a new record at the same address.
    driver::reset();
}

}  // namespace quarn
