#pragma once

// Ptr<T>: the strong intrusive reference. It is one pointer; whatever counting
// there is lives in the referenced object. The referenced class decides what
// taking and dropping a reference means through its reference hook, a free
// function found by argument-dependent lookup:
//
//     void PtrModifyRefCount(T* object, int32_t delta);   // delta +1 or -1
//
// It is never called with a null object. The four kinds of hook, and the
// helpers below that build them:
//   - counted, destroyed at zero:  AdjustRefCountDestroyAtZero
//   - counted only:                RefCount::Adjust
//   - counted, destroyed later:    AdjustRefCountDestroyLater
//   - not counted:                 IgnoreRefCountChange
//
// A derived class without its own hook uses its base's by the ordinary
// pointer conversion.

#include <atomic>
#include <cstdint>
#include <utility>

// A 32-bit count changed with locked adds, so references may be taken and
// dropped on any thread. A copied object starts with no references.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) {}
    RefCount& operator=(const RefCount&) { return *this; }

    // Adds delta and returns the previous count.
    int32_t Adjust(int32_t delta) { return mCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t Get() const { return mCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mCount{0};
};

// The hook of classes whose owners manage their lifetime: a Ptr to them is an
// uncounted view.
inline void IgnoreRefCountChange(const void*, int32_t) {}

// Counted, destroyed at zero: the object is deleted through its (virtual)
// destructor on the thread that drops the last reference. Only a drop
// destroys: taking a reference never does, whatever the count read. Returns
// the previous count.
template <class T>
int32_t AdjustRefCountDestroyAtZero(T* object, RefCount& count, int32_t delta) {
    const int32_t previous = count.Adjust(delta);
    if (delta < 0 && previous + delta == 0)
        delete object;
    return previous;
}

// Deferred destruction. A subsystem that must delete some objects on its own
// thread (the renderer) installs a queue; the queue takes the object and its
// destroy function and answers true, or false to have it destroyed at once.
// With no queue installed, objects are destroyed at once on the calling thread.
using DeferredDestroyFn = void (*)(void* object);
using DeferredDestroyQueue = bool (*)(void* object, DeferredDestroyFn destroy);

void SetDeferredDestroyQueue(DeferredDestroyQueue queue);
DeferredDestroyQueue GetDeferredDestroyQueue();
// Queues the object, or destroys it now when no queue takes it.
void DestroyLater(void* object, DeferredDestroyFn destroy);

template <class T>
void DestroyLater(T* object) {
    DestroyLater(static_cast<void*>(object), [](void* p) { delete static_cast<T*>(p); });
}

// Counted, destroyed later: at zero the class's own release step runs
// (release(object), for example giving back device resources), then the
// object goes to the deferred-destruction queue. As above, only a drop
// destroys. Returns the previous count.
template <class T>
int32_t AdjustRefCountDestroyLater(T* object, RefCount& count, int32_t delta,
                                   void (*release)(T*) = nullptr) {
    const int32_t previous = count.Adjust(delta);
    if (delta < 0 && previous + delta == 0) {
        if (release)
            release(object);
        DestroyLater(object);
    }
    return previous;
}

template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(T* object) { Assign(object); }
    Ptr(const Ptr& other) { Assign(other.mpObject); }
    template <class U>
    Ptr(const Ptr<U>& other) { Assign(other.Get()); }
    // A move hands the reference over without touching the count.
    Ptr(Ptr&& other) noexcept : mpObject(std::exchange(other.mpObject, nullptr)) {}
    ~Ptr() { Release(); }

    Ptr& operator=(const Ptr& other) {
        Assign(other.mpObject);
        return *this;
    }
    template <class U>
    Ptr& operator=(const Ptr<U>& other) {
        Assign(other.Get());
        return *this;
    }
    Ptr& operator=(T* object) {
        Assign(object);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Release();
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            // The other reference is already counted; take it before dropping ours.
            T* const old = mpObject;
            mpObject = std::exchange(other.mpObject, nullptr);
            if (old)
                PtrModifyRefCount(old, -1);
        }
        return *this;
    }

    // The new reference is taken before the old one is dropped, so assigning
    // a reference to the same object, or one that the old object owns, never
    // destroys the new object.
    void Assign(T* object) {
        if (object)
            PtrModifyRefCount(object, 1);
        T* const old = mpObject;
        mpObject = object;
        if (old)
            PtrModifyRefCount(old, -1);
    }

    // The field is cleared before the hook runs, so a destructor reached from
    // the hook sees this reference empty.
    void Release() {
        T* const old = mpObject;
        mpObject = nullptr;
        if (old)
            PtrModifyRefCount(old, -1);
    }

    T* Get() const { return mpObject; }
    operator T*() const { return mpObject; }
    T* operator->() const { return mpObject; }
    T& operator*() const { return *mpObject; }

private:
    T* mpObject = nullptr;
};
