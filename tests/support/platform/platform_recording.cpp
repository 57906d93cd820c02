// The recording stand-in: every quarn::os operation records its call and acts
// on an in-memory port with a virtual clock (see platform_recording.h).
#include "platform/platform_recording.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <set>
#include <utility>

#include "platform/serial_timeouts.h"

namespace quarn {
namespace {

using namespace os;

// A device byte and the virtual tick from which the host can read it.
struct LineByte {
    std::uint32_t at;
    std::uint8_t value;
};

// An overlapped transfer that went pending, kept until GetOverlappedResult
// completes or fails it.
struct PendingTransfer {
    OVERLAPPED* record = nullptr;
    bool isRead = false;
    std::uint8_t* readBuffer = nullptr;
    DWORD readCount = 0;
    int incompleteRounds = 0;
    DWORD partialPerRound = 0;
    DWORD completeCount = 0;
    DWORD failError = ERROR_SUCCESS;  // nonzero: the wait fails with it
    // A read that found nothing waiting: it completes with the first bytes
    // that arrive, or with none at `deadline` (the port's read time-out).
    bool awaitsLine = false;
    bool hasDeadline = false;
    std::uint32_t deadline = 0;
};

// Scripted pending behaviour for the next overlapped transfer.
struct PendScript {
    bool active = false;
    int incompleteRounds = 0;
    DWORD partialPerRound = 0;
    DWORD count = 0;
    DWORD failError = ERROR_SUCCESS;
};

DCB defaultReportedState() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = 1200;
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 7;
    dcb.Parity = ODDPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.EofChar = 0x1A;
    return dcb;
}

bool sameOrLater(std::uint32_t tick, std::uint32_t reference) {
    return static_cast<std::int32_t>(tick - reference) >= 0;
}

struct State {
    std::vector<recording::Call> calls;
    bool keepCalls = true;
    std::uint32_t clock = 0;
    std::uint32_t step = 1;
    DWORD lastError = ERROR_SUCCESS;

    std::vector<std::uint8_t> hostBytes;
    std::vector<std::vector<std::uint8_t>> hostWrites;
    std::deque<LineByte> line;  // device bytes in order of arrival
    recording::Device device;

    std::set<std::uintptr_t> openHandles;
    unsigned eventsMade = 0;
    DWORD fileFlags = 0;
    DCB commState = defaultReportedState();
    COMMTIMEOUTS timeouts{};
    std::vector<PendingTransfer> pending;
    std::vector<std::string> debugTexts;

    int createEventFailIn = -1;  // successes left before a CreateEventA fails
    bool failCreateFile = false;
    bool failSetCommState = false;
    bool failClearCommError = false;
    bool failWrite = false;
    bool failRead = false;
    PendScript pendWrite;
    PendScript pendRead;
};

State& state() {
    static State s;
    return s;
}

recording::Call& record(const char* op, std::initializer_list<std::uint64_t> args) {
    State& s = state();
    if (!s.keepCalls) {
        static recording::Call discarded;
        return discarded;
    }
    recording::Call call;
    call.op = op;
    call.args = args;
    call.tick = s.clock;
    s.calls.push_back(std::move(call));
    return s.calls.back();
}

std::uint64_t number(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

bool isPort(HANDLE handle) {
    State& s = state();
    return handle == recording::portHandle() && s.openHandles.count(number(handle)) != 0;
}

BOOL fail(DWORD error) {
    state().lastError = error;
    return kFalse;
}

// Why a transfer fails before it starts: a handle that is no open port, or
// the one failure a test asked for with `failOnce` (cleared as it is used);
// ERROR_SUCCESS when it may go on.
DWORD transferRefusal(HANDLE file, bool& failOnce) {
    if (!isPort(file)) return ERROR_INVALID_HANDLE;
    if (!failOnce) return ERROR_SUCCESS;
    failOnce = false;
    return ERROR_GEN_FAILURE;
}

// The line is in order of arrival, so the bytes that have arrived are a prefix.
std::size_t arrivedCount() {
    State& s = state();
    const auto end = std::partition_point(s.line.begin(), s.line.end(),
                                          [&](const LineByte& b) { return sameOrLater(s.clock, b.at); });
    return static_cast<std::size_t>(end - s.line.begin());
}

DWORD takeFromLine(void* buffer, std::size_t count) {
    State& s = state();
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = s.line.front().value;
        s.line.pop_front();
    }
    return static_cast<DWORD>(count);
}

// Puts host bytes on the line and lets the device see them.
void putHostBytes(const void* buffer, DWORD count) {
    State& s = state();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> write(bytes, bytes + count);
    s.hostBytes.insert(s.hostBytes.end(), write.begin(), write.end());
    s.hostWrites.push_back(write);
    if (s.device) {
        // A copy: the device may reset or replace itself while answering.
        recording::Device device = s.device;
        device(write.data(), write.size());
    }
}

// Moves the clock to `target` unless it is already there or later.
void advanceTo(std::uint32_t target) {
    State& s = state();
    if (!sameOrLater(s.clock, target)) s.clock = target;
}

// The clock at `ms` after now, within the clock's half range.
std::uint32_t clockAfter(std::uint64_t ms) {
    return state().clock + static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
}

// A read without an overlapped record: the virtual clock moves on to where
// the driver's rules end it. The interval time-out is not modelled.
DWORD plainRead(void* buffer, DWORD count) {
    State& s = state();
    const std::size_t arrived = arrivedCount();
    if (arrived >= count) return takeFromLine(buffer, count);
    const ReadEnd end = readEnd(s.timeouts, count);
    if (end.atOnce) return takeFromLine(buffer, arrived);
    if (end.withFirstBytes) {
        // The bytes waiting at once, or the first to come within the total.
        if (arrived == 0) {
            const std::uint32_t deadline = clockAfter(end.totalMs);
            advanceTo(!s.line.empty() && sameOrLater(deadline, s.line.front().at) ? s.line.front().at : deadline);
        }
        return takeFromLine(buffer, std::min<std::size_t>(arrivedCount(), count));
    }
    if (!end.hasTotal) {
        // No time-out: wait for what is on its way, never for ever.
        if (!s.line.empty()) advanceTo(s.line[std::min<std::size_t>(count, s.line.size()) - 1].at);
        return takeFromLine(buffer, arrivedCount());
    }
    const std::uint32_t deadline = clockAfter(end.totalMs);
    if (s.line.size() >= count && sameOrLater(deadline, s.line[count - 1].at)) {
        advanceTo(s.line[count - 1].at);
        return takeFromLine(buffer, count);
    }
    advanceTo(deadline);
    return takeFromLine(buffer, std::min<std::size_t>(arrivedCount(), count));
}

PendingTransfer* findPending(const OVERLAPPED* record) {
    for (PendingTransfer& p : state().pending)
        if (p.record == record) return &p;
    return nullptr;
}

void dropPending(const OVERLAPPED* record) {
    auto& list = state().pending;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const PendingTransfer& p) { return p.record == record; }),
               list.end());
}

void dropPendingOfKind(bool reads) {
    auto& list = state().pending;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const PendingTransfer& p) { return p.isRead == reads; }),
               list.end());
}

// Marks a record complete as Windows does: status in Internal, count in
// InternalHigh.
void completeRecord(OVERLAPPED* record, DWORD count) {
    if (record == nullptr) return;
    record->Internal = 0;
    record->InternalHigh = count;
}


// Starts the transfer scripted in `script` and uses the script up.
BOOL goPending(PendScript& script, OVERLAPPED* record, bool isRead, std::uint8_t* readBuffer, DWORD readCount) {
    PendingTransfer p;
    p.record = record;
    p.isRead = isRead;
    p.readBuffer = readBuffer;
    p.readCount = readCount;
    p.incompleteRounds = script.incompleteRounds;
    p.partialPerRound = script.partialPerRound;
    p.completeCount = script.count;
    p.failError = script.failError;
    script = PendScript{};
    dropPending(record);
    state().pending.push_back(p);
    record->Internal = STATUS_PENDING;
    return fail(ERROR_IO_PENDING);
}

// A read that waits on the line for its first byte. The port's read
// time-outs decide its end by the driver's rules: at once (no pending), at
// the total time-out, or, without one, when bytes come.
BOOL awaitLine(OVERLAPPED* record, std::uint8_t* buffer, DWORD count, DWORD* read) {
    State& s = state();
    const ReadEnd end = readEnd(s.timeouts, count);
    if (end.atOnce) {
        if (read != nullptr) *read = 0;
        completeRecord(record, 0);
        return kTrue;
    }
    PendingTransfer p;
    p.record = record;
    p.isRead = true;
    p.readBuffer = buffer;
    p.readCount = count;
    p.awaitsLine = true;
    p.hasDeadline = end.hasTotal;
    p.deadline = clockAfter(end.totalMs);
    dropPending(record);
    s.pending.push_back(p);
    record->Internal = STATUS_PENDING;
    return fail(ERROR_IO_PENDING);
}

// When a read awaiting the line completes: the arrival of its first byte or
// its deadline, whichever comes first. False when neither ever comes.
bool lineReadEnds(const PendingTransfer& p, std::uint32_t& at) {
    const State& s = state();
    const bool byte = !s.line.empty();
    if (!byte && !p.hasDeadline) return false;
    if (byte && (!p.hasDeadline || !sameOrLater(s.line.front().at, p.deadline)))
        at = s.line.front().at;
    else
        at = p.deadline;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The platform operations.

namespace os {

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    State& s = state();
    record("CreateFileA", {desiredAccess, shareMode, number(securityAttributes), creationDisposition,
                           flagsAndAttributes, number(templateFile)})
        .text = fileName ? fileName : "";
    if (s.failCreateFile) {
        s.failCreateFile = false;
        fail(ERROR_FILE_NOT_FOUND);
        return invalidHandle();
    }
    if (s.openHandles.count(number(recording::portHandle())) != 0) {
        fail(ERROR_ACCESS_DENIED);
        return invalidHandle();
    }
    s.openHandles.insert(number(recording::portHandle()));
    s.fileFlags = flagsAndAttributes;
    return recording::portHandle();
}

BOOL CloseHandle(HANDLE object) {
    State& s = state();
    record("CloseHandle", {number(object)});
    if (s.openHandles.erase(number(object)) == 0) return fail(ERROR_INVALID_HANDLE);
    if (object == recording::portHandle()) {
        s.pending.clear();
        s.fileFlags = 0;
    }
    return kTrue;
}

HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, const char* name) {
    State& s = state();
    record("CreateEventA", {number(securityAttributes), static_cast<std::uint64_t>(manualReset),
                            static_cast<std::uint64_t>(initialState), number(name)})
        .text = name ? name : "";
    if (s.createEventFailIn == 0) {
        s.createEventFailIn = -1;
        fail(ERROR_GEN_FAILURE);
        return nullptr;
    }
    if (s.createEventFailIn > 0) --s.createEventFailIn;
    HANDLE event = recording::eventHandle(++s.eventsMade);
    s.openHandles.insert(number(event));
    return event;
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) {
    record("SetupComm", {number(file), inQueue, outQueue});
    return isPort(file) ? kTrue : fail(ERROR_INVALID_HANDLE);
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
    State& s = state();
    record("PurgeComm", {number(file), flags});
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    if (flags & PURGE_RXABORT) dropPendingOfKind(true);
    if (flags & PURGE_TXABORT) dropPendingOfKind(false);
    if (flags & PURGE_RXCLEAR) s.line.erase(s.line.begin(), s.line.begin() + static_cast<std::ptrdiff_t>(arrivedCount()));
    return kTrue;
}

BOOL SetCommMask(HANDLE file, DWORD eventMask) {
    record("SetCommMask", {number(file), eventMask});
    return isPort(file) ? kTrue : fail(ERROR_INVALID_HANDLE);
}

BOOL SetCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    recording::Call& call = record("SetCommTimeouts", {number(file)});
    if (timeouts != nullptr) call.timeouts = *timeouts;
    if (!isPort(file) || timeouts == nullptr) return fail(ERROR_INVALID_HANDLE);
    state().timeouts = *timeouts;
    return kTrue;
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
    record("GetCommState", {number(file), dcb ? dcb->DCBlength : 0});
    if (!isPort(file) || dcb == nullptr) return fail(ERROR_INVALID_HANDLE);
    *dcb = state().commState;
    return kTrue;
}

BOOL SetCommState(HANDLE file, const DCB* dcb) {
    State& s = state();
    recording::Call& call = record("SetCommState", {number(file)});
    if (dcb != nullptr) call.dcb = *dcb;
    if (!isPort(file) || dcb == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (s.failSetCommState) {
        s.failSetCommState = false;
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        dcb->StopBits > TWOSTOPBITS)
        return fail(ERROR_INVALID_PARAMETER);
    s.commState = *dcb;
    return kTrue;
}

BOOL EscapeCommFunction(HANDLE file, DWORD function) {
    record("EscapeCommFunction", {number(file), function});
    return isPort(file) ? kTrue : fail(ERROR_INVALID_HANDLE);
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    State& s = state();
    record("ClearCommError", {number(file)});
    if (s.failClearCommError) return fail(ERROR_GEN_FAILURE);
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(arrivedCount());
    }
    return kTrue;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    State& s = state();
    record("ReadFile", {number(file), toRead, number(overlapped)});
    if (read != nullptr) *read = 0;
    if (const DWORD refused = transferRefusal(file, s.failRead)) return fail(refused);
    if (overlapped == nullptr) {
        const DWORD got = plainRead(buffer, toRead);
        if (read != nullptr) *read = got;
        return kTrue;
    }
    if (s.pendRead.active) return goPending(s.pendRead, overlapped, true, static_cast<std::uint8_t*>(buffer), toRead);
    if (toRead != 0 && arrivedCount() == 0) return awaitLine(overlapped, static_cast<std::uint8_t*>(buffer), toRead, read);
    const DWORD got = takeFromLine(buffer, std::min<std::size_t>(toRead, arrivedCount()));
    if (read != nullptr) *read = got;
    completeRecord(overlapped, got);
    return kTrue;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    State& s = state();
    record("WriteFile", {number(file), toWrite, number(overlapped)});
    if (written != nullptr) *written = 0;
    if (const DWORD refused = transferRefusal(file, s.failWrite)) return fail(refused);
    if (overlapped != nullptr && s.pendWrite.active) {
        const PendScript& script = s.pendWrite;
        const std::uint64_t goes =
            static_cast<std::uint64_t>(script.incompleteRounds) * script.partialPerRound + script.count;
        putHostBytes(buffer, static_cast<DWORD>(std::min<std::uint64_t>(goes, toWrite)));
        return goPending(s.pendWrite, overlapped, false, nullptr, 0);
    }
    putHostBytes(buffer, toWrite);
    if (written != nullptr) *written = toWrite;
    completeRecord(overlapped, toWrite);
    return kTrue;
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    record("GetOverlappedResult", {number(file), number(overlapped), static_cast<std::uint64_t>(wait)});
    if (!isPort(file) || overlapped == nullptr) return fail(ERROR_INVALID_HANDLE);
    PendingTransfer* p = findPending(overlapped);
    if (p == nullptr) {
        if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
        // A cancelled transfer reports how it ended.
        if (overlapped->Internal != 0 && overlapped->Internal != STATUS_PENDING)
            return fail(static_cast<DWORD>(overlapped->Internal));
        return kTrue;
    }
    if (p->incompleteRounds > 0) {
        --p->incompleteRounds;
        if (transferred != nullptr) *transferred = p->partialPerRound;
        return fail(ERROR_IO_INCOMPLETE);
    }
    if (p->failError != ERROR_SUCCESS) {
        const DWORD error = p->failError;
        const DWORD count = p->isRead ? 0 : p->completeCount;
        if (transferred != nullptr) *transferred = count;
        completeRecord(overlapped, count);
        dropPending(overlapped);
        return fail(error);
    }
    if (p->awaitsLine) {
        std::uint32_t ends = 0;
        if (arrivedCount() == 0) {
            if (!wait || !lineReadEnds(*p, ends)) {
                if (transferred != nullptr) *transferred = 0;
                return fail(ERROR_IO_INCOMPLETE);
            }
            advanceTo(ends);
        }
    }
    DWORD count = p->completeCount;
    if (p->isRead) count = takeFromLine(p->readBuffer, std::min<std::size_t>(p->readCount, arrivedCount()));
    if (transferred != nullptr) *transferred = count;
    completeRecord(overlapped, count);
    dropPending(overlapped);
    return kTrue;
}

DWORD WaitForSingleObject(HANDLE object, DWORD ms) {
    State& s = state();
    record("WaitForSingleObject", {number(object), ms});
    const bool isEvent = s.openHandles.count(number(object)) != 0 && object != recording::portHandle();
    if (!isEvent) {
        s.lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    const PendingTransfer* p = nullptr;
    for (const PendingTransfer& candidate : s.pending)
        if (candidate.record != nullptr && candidate.record->hEvent == object) p = &candidate;
    // A scripted pending transfer is ready for its GetOverlappedResult; a
    // completed one has signalled its event.
    if (p == nullptr || !p->awaitsLine || arrivedCount() != 0) return WAIT_OBJECT_0;
    std::uint32_t ends = 0;
    if (lineReadEnds(*p, ends) && (ms == INFINITE || sameOrLater(s.clock + ms, ends))) {
        advanceTo(ends);
        return WAIT_OBJECT_0;
    }
    if (ms != INFINITE) s.clock += ms;
    return WAIT_TIMEOUT;
}

BOOL CancelIo(HANDLE file) {
    State& s = state();
    record("CancelIo", {number(file)});
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    // The transfers end aborted; a byte that has arrived stays on the line.
    for (PendingTransfer& p : s.pending) {
        completeRecord(p.record, 0);
        p.record->Internal = ERROR_OPERATION_ABORTED;
    }
    s.pending.clear();
    return kTrue;
}

void Sleep(DWORD ms) {
    record("Sleep", {ms});
    state().clock += ms;
}

DWORD GetLastError() {
    const DWORD value = state().lastError;
    record("GetLastError", {value});
    return value;
}

DWORD GetTickCount() {
    State& s = state();
    const DWORD value = s.clock;
    record("GetTickCount", {value});
    s.clock += s.step;
    return value;
}

void OutputDebugStringA(const char* text) {
    const std::string copy = text ? text : "";
    record("OutputDebugStringA", {}).text = copy;
    state().debugTexts.push_back(copy);
}

DWORD FormatMessageA(DWORD /*flags*/, const void* /*source*/, DWORD messageId, DWORD /*languageId*/, char* buffer,
                     DWORD size, void* /*arguments*/) {
    record("FormatMessageA", {messageId});
    if (!buffer || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "system error %u", static_cast<unsigned>(messageId));
    return n < 0 ? 0 : static_cast<DWORD>(std::min<int>(n, static_cast<int>(size) - 1));
}

DWORD QueryDosDeviceA(const char* deviceName, char* targetPath, DWORD max) {
    record("QueryDosDeviceA", {}).text = deviceName ? deviceName : "";
    if (!deviceName || !targetPath || max < 2) return 0;
    const int n = std::snprintf(targetPath, max - 1, "\\Device\\Recorded%s", deviceName);
    if (n < 0) return 0;
    const DWORD stored = static_cast<DWORD>(std::min<int>(n, static_cast<int>(max) - 2));
    targetPath[stored + 1] = '\0';
    return stored + 2;
}

int wsprintfA(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, 1024, format, args);
    va_end(args);
    record("wsprintfA", {}).text = out;
    return n < 0 ? 0 : std::min(n, 1023);
}

}  // namespace os

// ---------------------------------------------------------------------------
// The test interface.

namespace recording {

void reset(std::uint32_t startTick) {
    State& s = state();
    s = State{};
    s.clock = startTick;
}

const std::vector<Call>& calls() { return state().calls; }

std::vector<Call> callsNamed(const std::string& op) {
    std::vector<Call> out;
    for (const Call& c : state().calls)
        if (c.op == op) out.push_back(c);
    return out;
}

std::vector<std::string> callSequence() {
    std::vector<std::string> out;
    for (const Call& c : state().calls)
        if (c.op != "GetTickCount" && c.op != "GetLastError") out.push_back(c.op);
    return out;
}

void clearCalls() { state().calls.clear(); }
void keepCalls(bool keep) { state().keepCalls = keep; }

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
    auto& line = state().line;
    // Behind every byte that arrives at or before atTick, so the line stays in
    // order of arrival and bytes of one arrival keep the order they were sent.
    auto position = line.end();
    while (position != line.begin() && !sameOrLater(atTick, std::prev(position)->at)) --position;
    for (std::uint8_t b : bytes) position = std::next(line.insert(position, LineByte{atTick, b}));
}

std::size_t deviceBytesWaiting() { return arrivedCount(); }
std::size_t deviceBytesPending() { return state().line.size(); }

void setDevice(Device device) { state().device = std::move(device); }

void failNextCreateEvent(int afterSuccesses) { state().createEventFailIn = afterSuccesses < 0 ? 0 : afterSuccesses; }
void failNextCreateFile() { state().failCreateFile = true; }
void failNextSetCommState() { state().failSetCommState = true; }
void failClearCommError(bool fail) { state().failClearCommError = fail; }
void failNextWrite() { state().failWrite = true; }
void failNextRead() { state().failRead = true; }

void pendNextWrite(std::uint32_t count, int incompleteRounds, std::uint32_t partialPerRound) {
    state().pendWrite = PendScript{true, incompleteRounds < 0 ? 0 : incompleteRounds, partialPerRound, count,
                                   ERROR_SUCCESS};
}

void pendNextWriteThenFail(std::uint32_t count, os::DWORD error) {
    state().pendWrite = PendScript{true, 0, 0, count, error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error};
}

void pendNextRead(int incompleteRounds) {
    state().pendRead = PendScript{true, incompleteRounds < 0 ? 0 : incompleteRounds, 0, 0, ERROR_SUCCESS};
}

void pendNextReadThenFail(os::DWORD error) {
    state().pendRead = PendScript{true, 0, 0, 0, error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error};
}

std::vector<std::string> debugTexts() { return state().debugTexts; }

void setReportedState(const os::DCB& dcb) { state().commState = dcb; }
os::DCB currentState() { return state().commState; }
os::COMMTIMEOUTS currentTimeouts() { return state().timeouts; }
os::DWORD currentFileFlags() { return state().fileFlags; }
bool portOpen() { return state().openHandles.count(number(portHandle())) != 0; }

std::vector<os::HANDLE> openHandles() {
    std::vector<os::HANDLE> out;
    for (std::uintptr_t h : state().openHandles) out.push_back(reinterpret_cast<os::HANDLE>(h));
    return out;
}

}  // namespace recording
}  // namespace quarn
