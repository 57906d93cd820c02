// The objects behind the HANDLE values of the POSIX platform: serial ports
// and events. A HANDLE is a token (slot index and generation), never a
// pointer, so a closed or made-up handle is looked up and refused without
// anything being dereferenced.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "platform/posix/posix_input.h"

namespace quarn::os::posix {

// The state of one transfer that could not finish when it was started. Its
// key is the caller's OVERLAPPED record; a free slot has a null key.
struct Transfer {
    OVERLAPPED* key = nullptr;
    bool write = false;
    unsigned char* buffer = nullptr;  // read into, or written from
    DWORD count = 0;
    DWORD done = 0;
    std::uint64_t startMs = 0;
    std::uint64_t lastByteMs = 0;
    COMMTIMEOUTS timeouts{};  // as they stood when the transfer began
};

struct Object {
    enum class Kind { Port, Event };
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    const Kind kind;
};

struct PortObject : Object {
    PortObject() : Object(Kind::Port) {}
    int fd = -1;
    dev_t device = 0;  // to refuse a second open of the same device
    bool overlapped = false;
    bool pty = false;  // a pseudo-terminal carries no line format
    COMMTIMEOUTS timeouts{};
    DCB dcb{};         // the last configuration set
    InputQueue input;  // taken off the tty, not yet read
    // A read and a write may be pending at once; two spare slots.
    static constexpr int kPendingSlots = 4;
    Transfer pending[kPendingSlots];
};

// Every event the core makes is manual-reset; the transfer records name them.
struct EventObject : Object {
    EventObject() : Object(Kind::Event) {}
    bool signalled = false;
    // The port whose pending transfer will signal this event, while one is.
    HANDLE pendingOn = nullptr;
};

// Takes ownership and returns the new handle, or null when the table is full.
HANDLE registerObject(std::unique_ptr<Object> object);
// The live object behind `handle`, or null. It stays valid until the handle
// is released; the library serialises its calls, so no lock is held on it.
Object* findObject(HANDLE handle);
PortObject* findPort(HANDLE handle);
EventObject* findEvent(HANDLE handle);
// Removes the handle from the table and hands the object back (null when
// the handle is not live).
std::unique_ptr<Object> releaseObject(HANDLE handle);
// True when a live port has the device open.
bool deviceInUse(dev_t device);

}  // namespace quarn::os::posix
