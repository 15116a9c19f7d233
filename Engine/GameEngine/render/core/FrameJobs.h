#pragma once

// What a frame builder waits for before it hands a frame over: work that
// jobs produce for the frame (shadow grids, particle buffers, skinned
// meshes).
//
// JobCounter: a count of outstanding references on one pooled event, which
// is signalled whenever the count is 0. References are taken and released
// from any thread; a reference released as failed is remembered.
//
// FrameJobs: one per frame being built, on the builder's stack. It holds
// the frame's counter (with one reference of the builder's own) and a list
// of callbacks, in the frame's heap, run on the main thread once every job
// is done. Complete must run before the frame's heap is rewound: jobs keep
// pointers into it.
//
// JobGate: a job that is never queued. Jobs created depending on its handle
// wait until the gate opens and then start together. A gate released
// without being opened opens as "not run", so that its dependants still
// complete (and release what they counted) before anyone rewinds the memory
// they point into; they never stay queued.

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/Job.h"

#include <atomic>
#include <cstdint>

class LinearHeap;

class JobCounter {
public:
    // A fresh event, signalled; no references.
    void Init();
    // Waits, then gives the event back.
    void Destroy();

    void AddRef();
    void Release(bool bSucceeded);
    // 0 while references are outstanding, 1 when none are, -1 when none are
    // and some were released as failed.
    int32_t Poll() const;
    // Until no reference is outstanding (a reference taken just as the event
    // was signalled is waited for too); true when none failed.
    bool Wait() const;

    int32_t GetPendingCount() const { return mPending.load(std::memory_order_acquire); }

private:
    EventHandle mEvent;
    std::atomic<int32_t> mPending{0};
    std::atomic<int32_t> mFailures{0};
};

class FrameJobs {
public:
    using Callback = void (*)(void* argument);

    // Callbacks are allocated from the heap; the counter starts with no
    // reference (the builder takes its own with GetCounter().AddRef()).
    void Init(LinearHeap& heap);
    void Destroy() { mCounter.Destroy(); }

    // Main thread. False when the heap has no room (the callback is not run).
    bool AddCallback(Callback function, void* argument);
    // Releases the builder's reference, waits for every job, then runs the
    // callbacks in the order they were added and forgets them. True when no
    // job failed.
    bool Complete();

    JobCounter& GetCounter() { return mCounter; }

private:
    struct CallbackRecord {
        CallbackRecord* mpNext;
        Callback mFunction;
        void* mpArgument;
    };

    LinearHeap* mpHeap = nullptr;
    CallbackRecord* mpFirst = nullptr;
    CallbackRecord* mpLast = nullptr;
    uint32_t mCallbackCount = 0;
    JobCounter mCounter;
};

class JobGate {
public:
    JobGate() = default;
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;
    // Releases the gate (opening it when nobody did).
    ~JobGate() { Release(); }

    // The gate job, not submitted; false when the heap cannot supply it.
    bool Create();
    // What dependants give as their dependency (empty before Create).
    const JobHandleBase& GetHandle() const { return mHandle; }
    // Finishes the gate job with success: every job created depending on
    // the handle may start. Main thread, after the dependants were created.
    void Open();
    // Drops the gate's handle; an unopened gate is first finished as "not
    // run" (dependants submitted to run only if it succeeded are skipped,
    // the others start).
    void Release();
    bool IsOpen() const { return mbOpened; }

private:
    void Finish(int32_t result);

    Job* mpJob = nullptr;
    JobHandleBase mHandle;
    bool mbOpened = false;
};
