// The recording stand-in's serial driver (see driver_model.h).
#include "platform/driver_model.h"

#include <algorithm>
#include <set>

#include "platform/serial_timeouts.h"
#include "platform/virtual_line.h"

namespace quarn::recording {
namespace {

using namespace os;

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

struct Driver {
    DWORD lastError = ERROR_SUCCESS;
    std::set<HANDLE> openHandles;
    unsigned eventsMade = 0;
    DCB commState = defaultReportedState();
    COMMTIMEOUTS timeouts{};
    std::vector<PendingTransfer> pending;

    // The failures and pending transfers a test scripted.
    int createEventFailIn = -1;  // successes left before a CreateEventA fails
    bool failCreateFile = false;
    bool failSetCommState = false;
    bool failClearCommError = false;
    bool failWrite = false;
    bool failRead = false;
    PendScript pendWrite;
    PendScript pendRead;
};

Driver& state() {
    static Driver s;
    return s;
}

bool isPort(HANDLE handle) { return handle == portHandle() && state().openHandles.count(handle) != 0; }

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

// A read without an overlapped record: the virtual clock moves on to where
// the driver's rules end it. The interval time-out is not modelled.
DWORD plainRead(void* buffer, DWORD count) {
    const std::size_t arrived = deviceBytesWaiting();
    if (arrived >= count) return line::take(buffer, count);
    const ReadEnd end = readEnd(state().timeouts, count);
    if (end.atOnce) return line::take(buffer, arrived);
    const std::size_t onLine = deviceBytesPending();
    if (end.withFirstBytes) {
        // The bytes waiting at once, or the first to come within the total.
        if (arrived == 0) {
            const std::uint32_t deadline = line::clockAfter(end.totalMs);
            line::advanceTo(onLine != 0 && line::sameOrLater(deadline, line::arrivalOf(0)) ? line::arrivalOf(0)
                                                                                           : deadline);
        }
        return line::take(buffer, std::min<std::size_t>(deviceBytesWaiting(), count));
    }
    if (!end.hasTotal) {
        // No time-out: wait for what is on its way, never for ever.
        if (onLine != 0) line::advanceTo(line::arrivalOf(std::min<std::size_t>(count, onLine) - 1));
        return line::take(buffer, deviceBytesWaiting());
    }
    const std::uint32_t deadline = line::clockAfter(end.totalMs);
    if (onLine >= count && line::sameOrLater(deadline, line::arrivalOf(count - 1))) {
        line::advanceTo(line::arrivalOf(count - 1));
        return line::take(buffer, count);
    }
    line::advanceTo(deadline);
    return line::take(buffer, std::min<std::size_t>(deviceBytesWaiting(), count));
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

// Keeps `p` as its record's one pending transfer and reports it pending.
BOOL keepPending(const PendingTransfer& p) {
    dropPending(p.record);
    state().pending.push_back(p);
    p.record->Internal = STATUS_PENDING;
    return fail(ERROR_IO_PENDING);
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
    return keepPending(p);
}

// A read that waits on the line for its first byte. The port's read
// time-outs decide its end by the driver's rules: at once (no pending), at
// the total time-out, or, without one, when bytes come.
BOOL awaitLine(OVERLAPPED* record, std::uint8_t* buffer, DWORD count, DWORD* read) {
    const ReadEnd end = readEnd(state().timeouts, count);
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
    p.deadline = line::clockAfter(end.totalMs);
    return keepPending(p);
}

// When a read awaiting the line completes: the arrival of its first byte or
// its deadline, whichever comes first. False when neither ever comes.
bool lineReadEnds(const PendingTransfer& p, std::uint32_t& at) {
    const bool byte = deviceBytesPending() != 0;
    if (!byte && !p.hasDeadline) return false;
    if (byte && (!p.hasDeadline || !line::sameOrLater(line::arrivalOf(0), p.deadline)))
        at = line::arrivalOf(0);
    else
        at = p.deadline;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The test interface.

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

void setReportedState(const os::DCB& dcb) { state().commState = dcb; }
os::DCB currentState() { return state().commState; }
os::COMMTIMEOUTS currentTimeouts() { return state().timeouts; }
bool portOpen() { return state().openHandles.count(portHandle()) != 0; }

std::vector<os::HANDLE> openHandles() {
    const std::set<HANDLE>& open = state().openHandles;
    return {open.begin(), open.end()};
}

// ---------------------------------------------------------------------------
// The driver's side of the operations.

namespace driver {

void reset() { state() = Driver{}; }

HANDLE createFile() {
    Driver& s = state();
    if (s.failCreateFile) {
        s.failCreateFile = false;
        fail(ERROR_FILE_NOT_FOUND);
        return invalidHandle();
    }
    if (s.openHandles.count(portHandle()) != 0) {
        fail(ERROR_ACCESS_DENIED);
        return invalidHandle();
    }
    s.openHandles.insert(portHandle());
    return portHandle();
}

BOOL closeHandle(HANDLE object) {
    Driver& s = state();
    if (s.openHandles.erase(object) == 0) return fail(ERROR_INVALID_HANDLE);
    if (object == portHandle()) s.pending.clear();
    return kTrue;
}

HANDLE createEvent() {
    Driver& s = state();
    if (s.createEventFailIn == 0) {
        s.createEventFailIn = -1;
        fail(ERROR_GEN_FAILURE);
        return nullptr;
    }
    if (s.createEventFailIn > 0) --s.createEventFailIn;
    HANDLE event = eventHandle(++s.eventsMade);
    s.openHandles.insert(event);
    return event;
}

BOOL acceptOnPort(HANDLE file) { return isPort(file) ? kTrue : fail(ERROR_INVALID_HANDLE); }

BOOL purgeComm(HANDLE file, DWORD flags) {
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    if (flags & PURGE_RXABORT) dropPendingOfKind(true);
    if (flags & PURGE_TXABORT) dropPendingOfKind(false);
    if (flags & PURGE_RXCLEAR) line::dropArrived();
    return kTrue;
}

BOOL setCommTimeouts(HANDLE file, const COMMTIMEOUTS* timeouts) {
    if (!isPort(file) || timeouts == nullptr) return fail(ERROR_INVALID_HANDLE);
    state().timeouts = *timeouts;
    return kTrue;
}

BOOL getCommState(HANDLE file, DCB* dcb) {
    if (!isPort(file) || dcb == nullptr) return fail(ERROR_INVALID_HANDLE);
    *dcb = state().commState;
    return kTrue;
}

BOOL setCommState(HANDLE file, const DCB* dcb) {
    Driver& s = state();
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

BOOL clearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
    if (state().failClearCommError) return fail(ERROR_GEN_FAILURE);
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    if (errors != nullptr) *errors = 0;
    if (stat != nullptr) {
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(deviceBytesWaiting());
    }
    return kTrue;
}

BOOL readFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
    Driver& s = state();
    if (read != nullptr) *read = 0;
    if (const DWORD refused = transferRefusal(file, s.failRead)) return fail(refused);
    if (overlapped == nullptr) {
        const DWORD got = plainRead(buffer, toRead);
        if (read != nullptr) *read = got;
        return kTrue;
    }
    if (s.pendRead.active) return goPending(s.pendRead, overlapped, true, static_cast<std::uint8_t*>(buffer), toRead);
    if (toRead != 0 && deviceBytesWaiting() == 0)
        return awaitLine(overlapped, static_cast<std::uint8_t*>(buffer), toRead, read);
    const DWORD got = line::take(buffer, std::min<std::size_t>(toRead, deviceBytesWaiting()));
    if (read != nullptr) *read = got;
    completeRecord(overlapped, got);
    return kTrue;
}

BOOL writeFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, OVERLAPPED* overlapped) {
    Driver& s = state();
    if (written != nullptr) *written = 0;
    if (const DWORD refused = transferRefusal(file, s.failWrite)) return fail(refused);
    if (overlapped != nullptr && s.pendWrite.active) {
        const PendScript& script = s.pendWrite;
        const std::uint64_t goes = static_cast<std::uint64_t>(script.incompleteRounds) * script.partialPerRound +
                                   script.count;
        line::putHostBytes(buffer, static_cast<DWORD>(std::min<std::uint64_t>(goes, toWrite)));
        return goPending(s.pendWrite, overlapped, false, nullptr, 0);
    }
    line::putHostBytes(buffer, toWrite);
    if (written != nullptr) *written = toWrite;
    completeRecord(overlapped, toWrite);
    return kTrue;
}

BOOL getOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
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
        if (deviceBytesWaiting() == 0) {
            if (!wait || !lineReadEnds(*p, ends)) {
                if (transferred != nullptr) *transferred = 0;
                return fail(ERROR_IO_INCOMPLETE);
            }
            line::advanceTo(ends);
        }
    }
    DWORD count = p->completeCount;
    if (p->isRead) count = line::take(p->readBuffer, std::min<std::size_t>(p->readCount, deviceBytesWaiting()));
    if (transferred != nullptr) *transferred = count;
    completeRecord(overlapped, count);
    dropPending(overlapped);
    return kTrue;
}

DWORD waitForSingleObject(HANDLE object, DWORD ms) {
    Driver& s = state();
    const bool isEvent = s.openHandles.count(object) != 0 && object != portHandle();
    if (!isEvent) {
        s.lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    const PendingTransfer* p = nullptr;
    for (const PendingTransfer& candidate : s.pending)
        if (candidate.record != nullptr && candidate.record->hEvent == object) p = &candidate;
    // A scripted pending transfer is ready for its GetOverlappedResult; a
    // completed one has signalled its event.
    if (p == nullptr || !p->awaitsLine || deviceBytesWaiting() != 0) return WAIT_OBJECT_0;
    std::uint32_t ends = 0;
    if (lineReadEnds(*p, ends) && (ms == INFINITE || line::sameOrLater(now() + ms, ends))) {
        line::advanceTo(ends);
        return WAIT_OBJECT_0;
    }
    if (ms != INFINITE) advance(ms);
    return WAIT_TIMEOUT;
}

BOOL cancelIo(HANDLE file) {
    Driver& s = state();
    if (!isPort(file)) return fail(ERROR_INVALID_HANDLE);
    // The transfers end aborted; a byte that has arrived stays on the line.
    for (PendingTransfer& p : s.pending) {
        completeRecord(p.record, 0);
        p.record->Internal = ERROR_OPERATION_ABORTED;
    }
    s.pending.clear();
    return kTrue;
}

DWORD lastError() { return state().lastError; }

}  // namespace driver
}  // namespace quarn::recording
