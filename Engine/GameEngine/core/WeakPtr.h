#pragma once

// Weak references. An object that weak references may follow derives from
// WeakPointerID. The first weak reference to it takes a slot {object, count}
// from the "WeakPointerSlot" pool; every later one shares that slot. When the
// object dies the slot's object becomes null, so every weak reference reads
// null from then on; the slot goes back to its pool once both the object and
// the last weak reference are gone.
//
// Slots may be shared across threads: the slot's count and object are
// changed with atomic operations, and the object's death and the release of
// its last weak reference free the slot exactly once whichever comes last.
// A single WeakPtr is written by one thread at a time. A pointer read from a
// weak reference stays valid only as long as something else keeps the
// object alive; a thread that may race the object's death reads GetObject()
// and converts only what it knows to be alive.

#include "GameEngine/core/BlockPool.h"

#include <atomic>
#include <cstdint>
#include <utility>

class WeakPointerID {
public:
    WeakPointerID() = default;
    // A copy is a new object: no weak reference follows it yet.
    WeakPointerID(const WeakPointerID&) {}
    WeakPointerID& operator=(const WeakPointerID&) { return *this; }
    // Clears the weak references that follow the object.
    virtual ~WeakPointerID();

    // The object's slot, null until the first weak reference is taken.
    WeakPointerSlot* GetWeakPointerSlot() const { return mpSlot.load(std::memory_order_acquire); }

protected:
    // Makes every weak reference to the object read null now. A derived
    // destructor may call it first, so that no weak reader reaches the
    // object while it is half destroyed; the base destructor then has
    // nothing left to do.
    void ClearWeakPointers();

private:
    friend class WeakPtrBase;

    std::atomic<WeakPointerSlot*> mpSlot{nullptr};
};

// The untyped part of WeakPtr<T>: one field, the slot pointer.
class WeakPtrBase {
public:
    WeakPtrBase(const WeakPtrBase& other);
    WeakPtrBase(WeakPtrBase&& other) noexcept : mpSlot(std::exchange(other.mpSlot, nullptr)) {}
    ~WeakPtrBase() { Release(); }

    // Drops the reference: the slot pointer is cleared and the slot's count
    // goes down; the slot goes back to its pool when it was the last
    // reference and the object has died.
    void Release();

    // The object, or null for the empty reference and once the object died.
    WeakPointerID* GetObject() const;
    WeakPointerSlot* GetSlot() const { return mpSlot; }

    // Weak references that share a slot with this one (0 for the empty one).
    uint32_t GetSlotCount() const;

protected:
    WeakPtrBase() = default;
    explicit WeakPtrBase(WeakPointerID* object) : mpSlot(AcquireSlot(object)) {}

    void AssignObject(WeakPointerID* object);
    void AssignCopy(const WeakPtrBase& other);
    void AssignMove(WeakPtrBase& other);

private:
    // The object's slot with one more reference; a new slot for an object
    // that has none. Null for a null object, and when the pool has no block
    // (the reference is then empty).
    static WeakPointerSlot* AcquireSlot(WeakPointerID* object);
    static void ReleaseSlot(WeakPointerSlot* slot);

    WeakPointerSlot* mpSlot = nullptr;
};

template <class T>
class WeakPtr : public WeakPtrBase {
public:
    WeakPtr() = default;
    WeakPtr(std::nullptr_t) {}
    WeakPtr(T* object) : WeakPtrBase(object) {}
    WeakPtr(const WeakPtr& other) = default;
    WeakPtr(WeakPtr&& other) noexcept = default;

    WeakPtr& operator=(T* object) {
        AssignObject(object);
        return *this;
    }
    WeakPtr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }
    WeakPtr& operator=(const WeakPtr& other) {
        AssignCopy(other);
        return *this;
    }
    WeakPtr& operator=(WeakPtr&& other) noexcept {
        AssignMove(other);
        return *this;
    }

    T* Get() const { return static_cast<T*>(GetObject()); }
    operator T*() const { return Get(); }
    T* operator->() const { return Get(); }
};
