#pragma once

// A clock that preload requests are measured against. Each owner (the object
// cache, every scene) advances its own timer by the scaled frame step; a
// record's keep-until time is a reading of its requester's timer. Weak
// references let a record notice that its requester is gone.
//
// The owner's thread advances the clock; the published copy is written with
// an atomic exchange so that other threads may read it.

#include "GameEngine/core/WeakPtr.h"

#include <atomic>

class PreloadTimer : public WeakPointerID {
public:
    PreloadTimer() = default;
    ~PreloadTimer() override { ClearWeakPointers(); }

    void Advance(float seconds) {
        mTime += seconds;
        mPublishedTime.exchange(mTime, std::memory_order_acq_rel);
    }
    void SetTime(float seconds) {
        mTime = seconds;
        mPublishedTime.exchange(mTime, std::memory_order_acq_rel);
    }
    // Owner's thread.
    float GetTime() const { return mTime; }
    // Any thread.
    float GetPublishedTime() const { return mPublishedTime.load(std::memory_order_acquire); }

    // Weak references to the timer read null from now on.
    void ReleaseWeakReferences() { ClearWeakPointers(); }

    // The timer a weak requester refers to, or null when it is gone or is
    // not a preload timer.
    static PreloadTimer* FromRequester(const WeakPtrBase& requester) {
        return dynamic_cast<PreloadTimer*>(requester.GetObject());
    }

private:
    float mTime = 0.0f;
    std::atomic<float> mPublishedTime{0.0f};
};
