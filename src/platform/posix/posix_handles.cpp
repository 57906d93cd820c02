/*
 * Keeps live objects in a slot table and trades them for integer tokens. registerObject fills the
 * first empty slot, raises its generation and encodes both numbers; lookup reverses that and
 * accepts a handle only while the slot is occupied and the generations match. releaseObject
 * empties the slot but leaves the generation, so an old handle still fails after the slot is
 * reused. Each entry point takes g_lock before it touches the table.
 */
#include "platform/posix/posix_handles.h"

#include <mutex>
#include <vector>

namespace quarn::os::posix {

namespace {

// A handle value is (generation << kIndexBits) | index. Generations start at
// 1, so no value is null, and stay below 2^15, so none has all bits set.
constexpr unsigned kIndexBits = 16;
constexpr std::size_t kMaxSlots = std::size_t{1} << kIndexBits;
constexpr std::uint32_t kMaxGeneration = 0x7FFF;

struct Slot {
    std::unique_ptr<Object> object;
    std::uint32_t generation = 0;
};

// The table is touched at open, close and on every lookup; the lock keeps
// the table itself whole if handles are opened from several threads.
std::mutex g_lock;
std::vector<Slot>& slots() {
    static std::vector<Slot> table;
    return table;
}

// Index 3 with generation 2 gives 0x20003; the index must fit in the low 16 bits.
HANDLE encode(std::size_t index, std::uint32_t generation) {
    return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(generation) << kIndexBits) | index);
}

// Call with g_lock held and drop the result before releasing it: a later emplace_back may move the
// slots.
Slot* lookup(HANDLE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::size_t index = value & (kMaxSlots - 1);
    const auto generation = static_cast<std::uint32_t>(value >> kIndexBits);
    auto& table = slots();
    if (generation == 0 || generation > kMaxGeneration || index >= table.size()) return nullptr;
    Slot& slot = table[index];
    if (!slot.object || slot.generation != generation) return nullptr;
    return &slot;
}

}  // namespace

HANDLE registerObject(std::unique_ptr<Object> object) {
    const std::lock_guard<std::mutex> hold(g_lock);
    auto& table = slots();
    std::size_t index = 0;
    while (index < table.size() && table[index].object) ++index;
    if (index == table.size()) {
        // The object is destroyed on this return, but a PortObject does not close its fd, so the
        // caller still has to.
        if (table.size() == kMaxSlots) return nullptr;
        table.emplace_back();
    }
    Slot& slot = table[index];
    // Wraps from 0x7FFF to 1, skipping 0, which lookup refuses.
    slot.generation = slot.generation >= kMaxGeneration ? 1 : slot.generation + 1;
    slot.object = std::move(object);
    return encode(index, slot.generation);
}

Object* findObject(HANDLE handle) {
    const std::lock_guard<std::mutex> hold(g_lock);
    Slot* slot = lookup(handle);
    return slot ? slot->object.get() : nullptr;
}

PortObject* findPort(HANDLE handle) {
    Object* object = findObject(handle);
    return object && object->kind == Object::Kind::Port ? static_cast<PortObject*>(object) : nullptr;
}

EventObject* findEvent(HANDLE handle) {
    Object* object = findObject(handle);
    return object && object->kind == Object::Kind::Event ? static_cast<EventObject*>(object) : nullptr;
}

std::unique_ptr<Object> releaseObject(HANDLE handle) {
    const std::lock_guard<std::mutex> hold(g_lock);
    Slot* slot = lookup(handle);
    return slot ? std::move(slot->object) : nullptr;
}

// Compares device numbers, not paths, so two names for one tty count as the same port.
bool deviceInUse(dev_t device) {
    const std::lock_guard<std::mutex> hold(g_lock);
    for (const Slot& slot : slots()) {
        if (slot.object && slot.object->kind == Object::Kind::Port &&
            static_cast<const PortObject*>(slot.object.get())->device == device)
            return true;
    }
    return false;
}

}  // namespace quarn::os::posix
