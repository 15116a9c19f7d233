#pragma once

// A small fixed set of worker threads running plain work items (a function
// and one user-data word), oldest first, with no priorities or dependencies.
// Meant for slow, blocking work such as network requests. The engine keeps
// its pools in a small table; entry 0 is the "HTTP" pool with two workers.

#include "GameEngine/core/Event.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>

class Thread;

using WorkFunction = void (*)(void* userData);

// From the general block pool of its size; a null function is taken and
// freed without a call.
struct WorkItem : ListNode<WorkItem> {
    WorkFunction mpFunction = nullptr;
    void* mpUserData = nullptr;
};

// A caller's list of items built with AddToBatch and handed over with SubmitBatch.
using WorkItemList = LinkedList<WorkItem>;

class ThreadPool {
public:
    static constexpr int kPoolTableSize = 1;
    static constexpr int kHttpPool = 0;
    static constexpr uint32_t kHttpScratchSize = 16384;
    static constexpr int32_t kHttpThreadCount = 2;

    virtual ~ThreadPool() = default;
    virtual int32_t GetIdleThreadCount() = 0;
    virtual int32_t GetSetting() = 0;
    virtual int32_t GetThreadCount() = 0;
    virtual bool SetSetting(int32_t value) = 0;
    virtual bool SetThreadCount(int32_t count, uint32_t threadFlags) = 0;
    virtual void SetScratchSize(uint32_t bytes) = 0;
    // Links a new item as the newest of the caller's list; nothing runs yet.
    // False only when no item can be allocated.
    virtual bool AddToBatch(WorkItemList& list, WorkFunction function, void* userData) = 0;
    // False only when no item can be allocated.
    virtual bool Submit(WorkFunction function, void* userData) = 0;
    // Moves every item of the list into the queue; the list ends empty.
    virtual void SubmitBatch(WorkItemList& list) = 0;
    // Nested; on return from the outermost every started worker is parked.
    virtual void Pause() = 0;
    virtual void Resume() = 0;

    // Creates the "HTTP" pool in entry 0 when it is empty, then gives it its
    // scratch size and two workers.
    static void InitializeHttpPool();
    // The table entry, null when empty or out of range.
    static ThreadPool* GetPool(int index);
    static void ShutdownPools();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

class ThreadPool_Default : public ThreadPool {
public:
    static constexpr uint32_t kWorkerStackSize = 131072;
    static constexpr uint32_t kQueueSpinCount = 4000;
    static constexpr uint32_t kDrainPollMilliseconds = 50;

    explicit ThreadPool_Default(const char* name, int32_t value = 0);
    // Waits until the workers have taken every queued item, then stops and
    // joins them.
    ~ThreadPool_Default() override;

    // Started workers not running an item now.
    int32_t GetIdleThreadCount() override;
    int32_t GetSetting() override { return mSetting; }
    int32_t GetThreadCount() override { return mThreadCount.load(std::memory_order_acquire); }
    bool SetSetting(int32_t value) override;
    // Starts workers until `count` exist; never removes any. A worker whose
    // thread cannot be started is skipped.
    bool SetThreadCount(int32_t count, uint32_t threadFlags) override;
    void SetScratchSize(uint32_t bytes) override { mScratchSize = bytes; }
    bool AddToBatch(WorkItemList& list, WorkFunction function, void* userData) override;
    bool Submit(WorkFunction function, void* userData) override;
    void SubmitBatch(WorkItemList& list) override;
    void Pause() override;
    void Resume() override;

    const String& GetName() const { return mName; }
    int32_t GetValue() const { return mValue; }
    // Workers whose threads really started.
    int32_t GetStartedThreadCount() const { return mStartedCount.load(std::memory_order_acquire); }
    Thread* GetThread(int32_t index) const;
    uint32_t GetQueuedCount();

private:
    static void WorkerEntry(void* pool);
    void WorkerLoop();
    // The caller has claimed one of the places to park.
    void Park(bool lastToPark);
    WorkItem* NewItem(WorkFunction function, void* userData);
    static void FreeItem(WorkItem* item);
    bool GrowThreadArray();

    String mName;
    int32_t mValue;
    int32_t mSetting = 1;
    std::atomic<int32_t> mThreadCount{1};
    uint32_t mScratchSize = 0;
    int32_t mPauseDepth = 0;
    std::atomic<bool> mbStopping{false};
    std::atomic<int32_t> mToPark{0};
    std::atomic<int32_t> mResumed{0};
    std::atomic<int32_t> mActive{0};
    // Workers parked by the current pause; the last to resume makes this count.
    std::atomic<int32_t> mParkTarget{0};
    Thread** mpThreads = nullptr;
    std::atomic<int32_t> mStartedCount{0};
    int32_t mThreadCapacity = 0;
    WorkItemList mQueue;
    Semaphore mWakeups{0};
    Event mParked{false};
    Event mResume{false};
    Win32::CriticalSection mQueueLock{kQueueSpinCount};
    // Serialises SetThreadCount, Pause and Resume against each other.
    Win32::CriticalSection mControlLock{kQueueSpinCount};
};
