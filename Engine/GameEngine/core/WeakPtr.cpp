/*
 * Implements the shared slot behind weak references with one atomic count that holds both the
 * number of references and a flag for the object's death. Taking a reference raises the count and
 * dropping one lowers it, while the object's end nulls the slot's pointer and sets the flag.
 * Whichever side sees the other already finished returns the slot to its pool.
 */
#include "GameEngine/core/WeakPtr.h"

namespace {

// Set in the slot's count once the object has died. The low bits stay the
// number of weak references, so the death and the last release agree on who
// frees the slot through one atomic count.
constexpr uint32_t kObjectGone = 0x80000000u;

std::atomic_ref<uint32_t> SlotCount(WeakPointerSlot* slot) {
    return std::atomic_ref<uint32_t>(slot->count);
}

std::atomic_ref<WeakPointerID*> SlotObject(WeakPointerSlot* slot) {
    return std::atomic_ref<WeakPointerID*>(slot->object);
}

static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<WeakPointerID*>::is_always_lock_free);
static_assert(alignof(WeakPointerSlot) >= std::atomic_ref<WeakPointerID*>::required_alignment);

} // namespace

WeakPointerID::~WeakPointerID() {
    ClearWeakPointers();
}

void WeakPointerID::ClearWeakPointers() {
    WeakPointerSlot* const slot = mpSlot.exchange(nullptr, std::memory_order_acq_rel);
    if (!slot)
        return;
    // The pointer is nulled before the flag is set, because once the flag is visible another
    // thread's last release may free the slot.
    SlotObject(slot).store(nullptr, std::memory_order_release);
    const uint32_t previous = SlotCount(slot).fetch_or(kObjectGone, std::memory_order_acq_rel);
    // Zero means no reference is left to free the slot later, so it happens here. With two left
    // the count becomes 0x80000002, and the release that finds 0x80000001 frees it.
    if ((previous & ~kObjectGone) == 0)
        WeakPointerSlot::Free(slot);
}

WeakPointerSlot* WeakPtrBase::AcquireSlot(WeakPointerID* object) {
    if (!object)
        return nullptr;
    WeakPointerSlot* slot = object->mpSlot.load(std::memory_order_acquire);
    if (slot) {
        SlotCount(slot).fetch_add(1, std::memory_order_relaxed);
        return slot;
    }
    WeakPointerSlot* const fresh = WeakPointerSlot::Alloc(sizeof(WeakPointerSlot));
    if (!fresh)
        return nullptr;
    fresh->object = object;
    fresh->count = 1;
    // Two threads may take the first weak reference at once: one slot wins.
    if (object->mpSlot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
        return fresh;
    // The failed exchange has loaded the winner's slot into `slot`, so the unused one goes back
    // and the winner gains a reference.
    WeakPointerSlot::Free(fresh);
    SlotCount(slot).fetch_add(1, std::memory_order_relaxed);
    return slot;
}

void WeakPtrBase::ReleaseSlot(WeakPointerSlot* slot) {
    if (!slot)
        return;
    const uint32_t previous = SlotCount(slot).fetch_sub(1, std::memory_order_acq_rel);
    if (previous == (kObjectGone | 1u))
        WeakPointerSlot::Free(slot);
}

// Relaxed order is enough for the increment, as `other` already keeps the slot alive.
WeakPtrBase::WeakPtrBase(const WeakPtrBase& other) : mpSlot(other.mpSlot) {
    if (mpSlot)
        SlotCount(mpSlot).fetch_add(1, std::memory_order_relaxed);
}

void WeakPtrBase::Release() {
    WeakPointerSlot* const slot = mpSlot;
    // Clearing the field first makes a second Release, such as the destructor's, do nothing.
    mpSlot = nullptr;
    ReleaseSlot(slot);
}

WeakPointerID* WeakPtrBase::GetObject() const {
    return mpSlot ? SlotObject(mpSlot).load(std::memory_order_acquire) : nullptr;
}

uint32_t WeakPtrBase::GetSlotCount() const {
    return mpSlot ? SlotCount(mpSlot).load(std::memory_order_acquire) & ~kObjectGone : 0;
}

void WeakPtrBase::AssignObject(WeakPointerID* object) {
    // The new reference first, so re-pointing at the same object keeps its slot.
    WeakPointerSlot* const old = mpSlot;
    mpSlot = AcquireSlot(object);
    ReleaseSlot(old);
}

void WeakPtrBase::AssignCopy(const WeakPtrBase& other) {
    WeakPointerSlot* const slot = other.mpSlot;
    // Counted before the old slot is released, so self-assignment can't drop the last reference.
    if (slot)
        SlotCount(slot).fetch_add(1, std::memory_order_relaxed);
    WeakPointerSlot* const old = mpSlot;
    mpSlot = slot;
    ReleaseSlot(old);
}

void WeakPtrBase::AssignMove(WeakPtrBase& other) {
    // Without this test a self-move would keep the slot yet lower its count.
    if (this == &other)
        return;
    WeakPointerSlot* const old = mpSlot;
    mpSlot = std::exchange(other.mpSlot, nullptr);
    ReleaseSlot(old);
}
