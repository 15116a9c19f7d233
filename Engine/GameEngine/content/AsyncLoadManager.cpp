#include "GameEngine/content/AsyncLoadManager.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <utility>

// The reading stream of a load. It names its load, so that references met
// while reading become dependencies of it.
class AsyncLoadStream final : public MetaStream_Binary {
public:
    explicit AsyncLoadStream(AsyncLoadInfo* owner) : mpOwner(owner) {}
    AsyncLoadInfo* const mpOwner;
};

struct AsyncLoadInfo {
    AsyncLoadManagerState* mpManagerState = nullptr;
    HandleObjectInfo* mpInfo = nullptr;   // holds one reference while the load is in flight
    JobHandleBase mJob;
    Ptr<DataStream> mpStream;             // until the reading stream takes it
    std::unique_ptr<AsyncLoadStream> mpMetaStream;
    int32_t mPriority = 0;
    float mWantedTime = 0.0f;
    void* mpObject = nullptr;
    std::unique_ptr<std::set<AsyncLoadInfo*>> mpDependents;   // loads waiting for this one
    // The load's own job plus one per dependency not finished yet (and its
    // request until the job is published).
    std::atomic<int32_t> mPendingCount{1};
    int32_t mJobResult = AsyncLoadManager::eLoadFailed;
    std::atomic<bool> mbRead{false};   // the job has run; mJobResult and mpObject are set
    // Finished ahead of a dependency that could not finish first (main
    // thread, under the lock); freed once nothing waits on it any more.
    bool mbFinishedEarly = false;
};

struct AsyncLoadManagerState {
    int32_t mOutstanding = 0;                    // created and not ready yet
    std::atomic<AsyncLoadInfo*> mpHead{nullptr}; // next ready load; read unlocked by the idle check
    std::atomic<int32_t> mReadyCount{0};         // head included
    std::vector<AsyncLoadInfo*> mReadyHeap;      // min-heap on the wanted time
    // Loads whose finishing steps run on the main thread's stack now, outermost first.
    std::vector<AsyncLoadInfo*> mFinishing;
    mutable Win32::CriticalSection mLock;
    // Set as a load becomes ready: the main thread's waits sleep on it.
    Event mReadyEvent{false};

    // ---- Under the lock ---------------------------------------------------------
    void MakeReady(AsyncLoadInfo* item);
    AsyncLoadInfo* TakeHead();
    void HeapPush(AsyncLoadInfo* item);
    AsyncLoadInfo* HeapPopMin();
    // P waits for D from now on; a link that would close a cycle is refused.
    void Link(AsyncLoadInfo* dependency, AsyncLoadInfo* parent);
    bool Reaches(AsyncLoadInfo* from, const AsyncLoadInfo* target) const;
    // Every load waiting for this one has one dependency less.
    void ReleaseDependents(AsyncLoadInfo* item);
    // The load waits, directly or not, for one whose finishing step is
    // running below on the main thread's stack: it cannot become ready
    // before that step returns.
    bool WaitsForAFinishingLoad(const AsyncLoadInfo* item) const;
    void DiscardReady();
};

namespace {

constexpr int32_t kMetaOpOutOfMemory = 3;
constexpr float kNever = std::numeric_limits<float>::infinity();

std::atomic<AsyncLoadManager*> gAsyncLoadManager{nullptr};

float DueTimeForRecord(float dueTime) { return dueTime == AsyncLoadManager::kNoDueTime ? 0.0f : dueTime; }

// A delay of no number (a script's or a file's) is no delay.
float WantedAfter(float base, float delay) { return base + NaNToZero(delay); }

float TimeAfter(float base, float delay) {
    return delay == AsyncLoadManager::kNoDueTime ? AsyncLoadManager::kNoDueTime : WantedAfter(base, delay);
}

bool IsLoadedOnlySynchronously(const MetaClassDescription* type) {
    return !type || type->HasFlags(kMetaFlagNeverPreloaded);
}

AsyncLoadInfo* LoadOf(const HandleObjectInfo* info) {
    return static_cast<AsyncLoadInfo*>(__atomic_load_n(&info->mpAsyncLoadInfo, __ATOMIC_ACQUIRE));
}

void SetLoadOf(HandleObjectInfo* info, AsyncLoadInfo* item) {
    __atomic_store_n(&info->mpAsyncLoadInfo, static_cast<void*>(item), __ATOMIC_RELEASE);
}

bool IsEligible(const HandleObjectInfo* info) {
    return info && info != HandleObjectInfoRegistry::GetNullRecord() && !info->GetName().IsEmpty() &&
           !info->HasFlags(eHandleFlag_Loaded | eHandleFlag_LoadFailed | eHandleFlag_CacheAddress);
}

void DestroyLoadedObject(HandleObjectInfo* info, void* object) {
    if (object)
        PerformMetaOperation(object, info->GetDescription(), nullptr, eMetaOpDestroy, MetaOperation_DestroyDefault,
                             nullptr);
}

// Frees an item no other thread can reach any more.
void FreeLoad(AsyncLoadInfo* item) {
    HandleObjectInfo* const info = item->mpInfo;
    delete item;
    info->ModifyRefCount(-1);
}

void ReportLoad(const HandleObjectInfo* info, const char* what) {
    ConsolePrintf("Asynchronous load of resource %s: %s\n", info->GetNameText().c_str(), what);
}

// Opens the stream, makes the object and reads it; on a worker.
int32_t ReadLoad(AsyncLoadInfo* item) {
    if (!item->mpStream)
        return AsyncLoadManager::eLoadFailed;
    item->mpMetaStream.reset(new (std::nothrow) AsyncLoadStream(item));
    AsyncLoadStream* const reader = item->mpMetaStream.get();
    if (!reader)
        return AsyncLoadManager::eLoadOutOfMemory;
    if (!reader->Open(item->mpStream, MetaStream::eMetaStream_Read))
        return AsyncLoadManager::eLoadFailed;
    item->mpStream = nullptr;
    MetaClassDescription* const type = item->mpInfo->GetDescription();
    if (!type)
        return AsyncLoadManager::eLoadFailed;
    item->mpObject = type->New();
    if (!item->mpObject)
        return AsyncLoadManager::eLoadOutOfMemory;
    const int32_t result =
        PerformMetaOperation(item->mpObject, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, reader);
    if (result == eMetaOp_Succeed)
        return reader->HasError() ? AsyncLoadManager::eLoadFailed : AsyncLoadManager::eLoadRead;
    return result == kMetaOpOutOfMemory ? AsyncLoadManager::eLoadOutOfMemory : AsyncLoadManager::eLoadFailed;
}

void RunLoadJob(void* userData, JobWorker*) {
    AsyncLoadInfo* const item = static_cast<AsyncLoadInfo*>(userData);
    item->mJobResult = ReadLoad(item);
    item->mbRead.store(true, std::memory_order_release);
    if (item->mPendingCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    AsyncLoadManagerState& state = *item->mpManagerState;
    Win32::ScopedLock lock(state.mLock);
    state.MakeReady(item);
}

// Pause, yield, sleep 0 ms, then sleep up to 1 ms per round, woken early
// when a load becomes ready.
class WaitBackOff {
public:
    explicit WaitBackOff(Event& ready) : mReady(ready) {}

    void Wait() {
        const uint32_t round = mRound++;
        if (round < AsyncLoadManager::kPauseRounds)
            Win32::YieldProcessor();
        else if (round < AsyncLoadManager::kPauseRounds + AsyncLoadManager::kYieldRounds)
            Win32::SwitchToThread();
        else if (round < AsyncLoadManager::kPauseRounds + AsyncLoadManager::kYieldRounds +
                             AsyncLoadManager::kSleepZeroRounds)
            Thread::Sleep(0);
        else
            mReady.TimedWait(1);
    }

private:
    Event& mReady;
    uint32_t mRound = 0;
};

// The queued job takes the item's priority and wanted time when they are ahead of its own.
void RaiseJob(const AsyncLoadInfo* item) {
    if (JobScheduler* const scheduler = JobScheduler::Get(); scheduler && !item->mJob.IsEmpty())
        scheduler->RaisePriority(item->mJob, item->mPriority, item->mWantedTime);
}

// What other threads wait for the main thread to run.
void PumpMainThreadCalls() {
    if (AsyncCallQueue* const calls = AsyncCallQueue::Get())
        calls->Drain(AsyncCallQueue::kMainQueue);
    MTQueuedAction::RunWaitQueue(MTQueuedAction::kSkipRunCount);
}

// Main thread: finishes ready loads until `done` holds, backing off between
// rounds. The event is cleared before each update, so a load made ready
// after that update ends the next round's sleep.
template <class Done>
void UpdateUntil(AsyncLoadManager& manager, Event& ready, const Done& done) {
    WaitBackOff backOff(ready);
    for (;;) {
        ready.Reset();
        manager.Update();
        if (done())
            return;
        PumpMainThreadCalls();
        backOff.Wait();
    }
}

// ---- The handles' loader --------------------------------------------------------

// What the handles ask of the loader; each answers as if there were none
// while the manager does not exist.
class ContentLayerServices final : public HandleAsyncLoadService {
public:
    void FinishNow(HandleObjectInfo* info) override {
        if (AsyncLoadManager* const manager = AsyncLoadManager::Get(); manager && Thread::IsMainThread())
            manager->WaitFor(info);
    }
    bool QueueLoad(MetaStream* requester, HandleObjectInfo* info) override {
        AsyncLoadManager* const manager = AsyncLoadManager::Get();
        if (!manager)
            return false;
        manager->RequestDependency(requester, info);
        return true;
    }
    void Preload(HandleObjectInfo* info, float seconds) override {
        if (AsyncLoadManager* const manager = AsyncLoadManager::Get())
            manager->RequestLoad(info, AsyncLoadManager::kPreloadPriority, seconds, AsyncLoadManager::kNoDueTime, 0);
    }
};

ContentLayerServices gContentLayerServices;

} // namespace

// ---- Ready order and dependencies (under the lock) --------------------------------

void AsyncLoadManagerState::HeapPush(AsyncLoadInfo* item) {
    std::vector<AsyncLoadInfo*>& heap = mReadyHeap;
    size_t child = heap.size();
    heap.push_back(item);
    while (child > 0) {
        const size_t parent = (child - 1) / 2;
        if (!(heap[parent]->mWantedTime > heap[child]->mWantedTime))
            break;
        std::swap(heap[parent], heap[child]);
        child = parent;
    }
}

AsyncLoadInfo* AsyncLoadManagerState::HeapPopMin() {
    std::vector<AsyncLoadInfo*>& heap = mReadyHeap;
    if (heap.empty())
        return nullptr;
    AsyncLoadInfo* const top = heap.front();
    heap.front() = heap.back();
    heap.pop_back();
    size_t at = 0;
    for (;;) {
        const size_t left = 2 * at + 1;
        if (left >= heap.size())
            break;
        const size_t right = left + 1;
        size_t smaller = left;
        if (right < heap.size() && heap[right]->mWantedTime < heap[left]->mWantedTime)
            smaller = right;
        if (!(heap[at]->mWantedTime > heap[smaller]->mWantedTime))
            break;
        std::swap(heap[at], heap[smaller]);
        at = smaller;
    }
    return top;
}

void AsyncLoadManagerState::MakeReady(AsyncLoadInfo* item) {
    --mOutstanding;
    mReadyCount.fetch_add(1, std::memory_order_acq_rel);
    if (!mpHead.load(std::memory_order_relaxed))
        mpHead.store(item, std::memory_order_release);
    else
        HeapPush(item);
    mReadyEvent.Set();
}

AsyncLoadInfo* AsyncLoadManagerState::TakeHead() {
    AsyncLoadInfo* const item = mpHead.load(std::memory_order_relaxed);
    if (!item)
        return nullptr;
    mReadyCount.fetch_sub(1, std::memory_order_acq_rel);
    mpHead.store(HeapPopMin(), std::memory_order_release);
    return item;
}

bool AsyncLoadManagerState::Reaches(AsyncLoadInfo* from, const AsyncLoadInfo* target) const {
    std::vector<AsyncLoadInfo*> open{from};
    std::set<const AsyncLoadInfo*> seen{from};
    while (!open.empty()) {
        AsyncLoadInfo* const at = open.back();
        open.pop_back();
        if (at == target)
            return true;
        if (!at->mpDependents)
            continue;
        for (AsyncLoadInfo* const next : *at->mpDependents)
            if (seen.insert(next).second)
                open.push_back(next);
    }
    return false;
}

void AsyncLoadManagerState::Link(AsyncLoadInfo* dependency, AsyncLoadInfo* parent) {
    // The parent waiting for something that waits for it would never finish.
    if (Reaches(parent, dependency))
        return;
    if (!dependency->mpDependents) {
        dependency->mpDependents.reset(new (std::nothrow) std::set<AsyncLoadInfo*>);
        if (!dependency->mpDependents)
            return;
    }
    if (dependency->mpDependents->insert(parent).second)
        parent->mPendingCount.fetch_add(1, std::memory_order_acq_rel);
}

void AsyncLoadManagerState::ReleaseDependents(AsyncLoadInfo* item) {
    if (!item->mpDependents)
        return;
    for (AsyncLoadInfo* const parent : *item->mpDependents)
        if (parent->mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            MakeReady(parent);
    item->mpDependents.reset();
}

bool AsyncLoadManagerState::WaitsForAFinishingLoad(const AsyncLoadInfo* item) const {
    for (AsyncLoadInfo* const finishing : mFinishing)
        if (Reaches(finishing, item))
            return true;
    return false;
}

void AsyncLoadManagerState::DiscardReady() {
    while (AsyncLoadInfo* const item = TakeHead()) {
        HandleObjectInfo* const info = item->mpInfo;
        DestroyLoadedObject(info, std::exchange(item->mpObject, nullptr));
        ReleaseDependents(item);
        if (!item->mbFinishedEarly)
            SetLoadOf(info, nullptr);
        FreeLoad(item);
    }
}

// ---- Life --------------------------------------------------------------------------

void InstallContentServices() { Service<HandleAsyncLoadService>::Install(gContentLayerServices); }

void RemoveContentServices() { Service<HandleAsyncLoadService>::Remove(gContentLayerServices); }

AsyncLoadManager::AsyncLoadManager() : mpState(new (std::nothrow) AsyncLoadManagerState) {}

AsyncLoadManager::~AsyncLoadManager() { delete mpState; }

bool AsyncLoadManager::Initialize() {
    if (Get())
        return true;
    AsyncLoadManager* const manager = new (std::nothrow) AsyncLoadManager;
    if (!manager || !manager->mpState) {
        delete manager;
        return false;
    }
    gAsyncLoadManager.store(manager, std::memory_order_release);
    return true;
}

void AsyncLoadManager::Shutdown() {
    AsyncLoadManager* const manager = Get();
    if (!manager)
        return;
    AsyncLoadManagerState& state = *manager->mpState;
    // Jobs in flight still use the items; their objects are never installed.
    for (;;) {
        {
            Win32::ScopedLock lock(state.mLock);
            if (state.mOutstanding == 0)
                break;
        }
        Thread::Sleep(kShutdownSleepMs);
        Win32::ScopedLock lock(state.mLock);
        state.DiscardReady();
    }
    {
        Win32::ScopedLock lock(state.mLock);
        state.DiscardReady();
    }
    gAsyncLoadManager.store(nullptr, std::memory_order_release);
    delete manager;
}

AsyncLoadManager* AsyncLoadManager::Get() { return gAsyncLoadManager.load(std::memory_order_acquire); }

// ---- Requests ----------------------------------------------------------------------

bool AsyncLoadManager::Enqueue(AsyncLoadInfo* parent, HandleObjectInfo* info, int32_t priority, float wantedTime,
                               float dueTime, int32_t frameCount, const WeakPtr<WeakPointerID>& requester) {
    if (!IsEligible(info))
        return false;
    AsyncLoadManagerState& state = *mpState;
    AsyncLoadInfo* item;
    {
        Win32::ScopedLock lock(state.mLock);
        if (parent)
            wantedTime = std::min(wantedTime, parent->mWantedTime - kDependencyLead);
        item = LoadOf(info);
        const bool isNew = !item;
        if (isNew) {
            // Finished meanwhile: the update marks the record before letting the load go.
            if (!IsEligible(info))
                return false;
            item = new (std::nothrow) AsyncLoadInfo;
            if (!item)
                return false;
            item->mpManagerState = &state;
            item->mpInfo = info;
            item->mPriority = priority;
            item->mWantedTime = wantedTime;
            info->ModifyRefCount(1);
            SetLoadOf(info, item);
        }
        info->UpdateLoadRequest(frameCount, wantedTime, DueTimeForRecord(dueTime), requester);
        if (!isNew && (item->mWantedTime > wantedTime || item->mPriority < priority)) {
            item->mWantedTime = std::min(item->mWantedTime, wantedTime);
            item->mPriority = std::max(item->mPriority, priority);
            RaiseJob(item);
        }
        if (parent && parent != item)
            state.Link(item, parent);
        if (!isNew)
            return true;

        ++state.mOutstanding;
        // This request counts as pending until it has published the job, so
        // the load cannot be finished and freed before that.
        item->mPendingCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Opened and submitted outside the lock: finishing workers need it. Until
    // its job is submitted nothing else reads the item's stream.
    info->ResolveLocation();
    uint64_t cost = 0;
    if (const Ptr<ResourceConcreteLocation> location = info->GetLocation()) {
        location->OpenResource(item->mpStream, info->GetName(), kResourceOpenRead, 0);
        if (item->mpStream)
            cost = item->mpStream->GetSize();
    }
    JobHandleBase job;
    if (JobScheduler* const scheduler = JobScheduler::Get())
        job = scheduler->SubmitGenericJob(&RunLoadJob, item, kJobQueue, priority, wantedTime, cost, 0);
    // No scheduler or no memory for the job: the caller's thread reads it.
    if (job.IsEmpty())
        RunLoadJob(item, nullptr);
    Win32::ScopedLock lock(state.mLock);
    item->mJob = std::move(job);
    // A merge meanwhile found no job to raise.
    if (item->mPriority > priority || item->mWantedTime < wantedTime)
        RaiseJob(item);
    if (item->mPendingCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        state.MakeReady(item);
    return true;
}

bool AsyncLoadManager::RequestLoad(HandleObjectInfo* info, int32_t priority, float delay, float dueDelay,
                                   int32_t frameCount) {
    if (!info || IsLoadedOnlySynchronously(info->GetDescription()))
        return false;
    const float now = FrameTimer::GetGameTime();
    return Enqueue(nullptr, info, priority, WantedAfter(now, delay), TimeAfter(now, dueDelay), frameCount,
                   WeakPtr<WeakPointerID>());
}

bool AsyncLoadManager::RequestDependency(MetaStream* reader, HandleObjectInfo* info) {
    const AsyncLoadStream* const own = dynamic_cast<const AsyncLoadStream*>(reader);
    return Enqueue(own ? own->mpOwner : nullptr, info, kPreloadPriority, kNever, kNever, -1,
                   WeakPtr<WeakPointerID>());
}

void AsyncLoadManager::Preload(AsyncPreloadBatch& batch, const ResourceAddress& address, MetaClassDescription* type,
                               int32_t priority, float delay, float dueDelay, int32_t frameCount,
                               bool skipSyncOnly) {
    if (IsLoadedOnlySynchronously(type)) {
        if (skipSyncOnly || !type)
            return;
        ContentSoundService* const sound = Service<ContentSoundService>::Get();
        if (!sound)
            return;
        ObjectCacheManager* const cache = ObjectCacheManager::Get();
        const float clock = cache ? cache->GetPreloadTimer().GetTime() : 0.0f;
        const int32_t frames = frameCount + GetPreloadBatchNumber();
        const float wanted = WantedAfter(clock, delay);
        const float due = TimeAfter(clock, dueDelay);
        if (type == sound->GetSoundDataType()) {
            const Ptr<ResourceConcreteLocation> location =
                ResourceConcreteLocation::FindByAddress(address.GetRootParent());
            if (location)
                sound->QueueSoundDataForPreload(location->GetName(), address.GetResourceName(), priority, wanted,
                                                due, frames);
        } else if (type == sound->GetSoundEventType()) {
            sound->QueueSoundEventForPreload(address.GetResourceName(), priority, wanted, due, frames);
        }
        return;
    }

    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    HandleBase handle;
    registry->GetHandle(handle, address, type);
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    batch.mHandles.push_back(handle);
    const float wanted = WantedAfter(batch.mTimeBase, delay);
    const float due = TimeAfter(batch.mTimeBase, dueDelay);
    if (!Enqueue(nullptr, info, priority, wanted, due, frameCount, batch.mpRequester) && info && info->IsLoaded()) {
        info->StampFrameUsed();
        info->UpdateLoadRequest(frameCount, wanted, DueTimeForRecord(due), batch.mpRequester);
    }
}

// ---- Finishing on the main thread ----------------------------------------------------

namespace {

// Installs the object the job made, or reports why not.
void FinishLoad(AsyncLoadInfo* item) {
    HandleObjectInfo* const info = item->mpInfo;
    void* object = std::exchange(item->mpObject, nullptr);
    if (info->HasFlags(eHandleFlag_Loaded | eHandleFlag_Loading)) {
        ReportLoad(info, "the resource was loaded meanwhile; the loaded copy is dropped");
        DestroyLoadedObject(info, object);
        return;
    }
    if (item->mJobResult == AsyncLoadManager::eLoadRead) {
        info->SetFlags(eHandleFlag_Loading);
        const int32_t finished = PerformMetaOperation(object, info->GetDescription(), nullptr,
                                                      eMetaOpSerializeFinish, MetaOperation_SerializeFinish,
                                                      item->mpMetaStream.get());
        if (finished == eMetaOp_Succeed) {
            info->CompleteAsyncLoad(object, 0);
        } else {
            ReportLoad(info, "finishing the object failed");
            DestroyLoadedObject(info, object);
            info->SetLoadFailed();
        }
        info->ClearFlags(eHandleFlag_Loading);
        return;
    }
    DestroyLoadedObject(info, object);
    if (item->mJobResult == AsyncLoadManager::eLoadOutOfMemory) {
        ReportLoad(info, "out of memory; it may be loaded again");
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            cache->UpdateMemoryPressure(0);
    } else {
        ReportLoad(info, "the resource could not be opened or read");
        info->SetLoadFailed();
    }
}

} // namespace

// Finishes a load taken from the ready ones, or one finished ahead of its
// dependencies (`early`), with the load on the finishing stack meanwhile.
void AsyncLoadManager::Finish(AsyncLoadInfo* item, bool early) {
    AsyncLoadManagerState& state = *mpState;
    {
        Win32::ScopedLock lock(state.mLock);
        item->mbFinishedEarly = early;
        state.mFinishing.push_back(item);
    }
    FinishLoad(item);
    Win32::ScopedLock lock(state.mLock);
    state.mFinishing.pop_back();
    state.ReleaseDependents(item);
    SetLoadOf(item->mpInfo, nullptr);
}

void AsyncLoadManager::Update() {
    AsyncLoadManagerState& state = *mpState;
    if (!state.mpHead.load(std::memory_order_acquire))
        return;
    for (;;) {
        AsyncLoadInfo* item;
        {
            Win32::ScopedLock lock(state.mLock);
            item = state.TakeHead();
        }
        if (!item)
            return;
        // One finished ahead of its dependencies only had to wait for them.
        if (!item->mbFinishedEarly)
            Finish(item, false);
        FreeLoad(item);
    }
}

// A load that waits for one whose finishing step is running below on this
// stack (two resources whose finishing steps look each other up) would
// never become ready: once its own job has read it, it is finished at once,
// and what it looks up of that load is what exists so far.
void AsyncLoadManager::WaitFor(HandleObjectInfo* info) {
    if (!info)
        return;
    AsyncLoadManagerState& state = *mpState;
    {
        Win32::ScopedLock lock(state.mLock);
        if (AsyncLoadInfo* const item = LoadOf(info)) {
            item->mWantedTime = std::min(item->mWantedTime, FrameTimer::GetGameTime());
            if (item->mPriority <= 0)
                item->mPriority = kWaitPriority;
            RaiseJob(item);
        }
    }
    UpdateUntil(*this, state.mReadyEvent, [this, &state, info] {
        AsyncLoadInfo* early = nullptr;
        {
            Win32::ScopedLock lock(state.mLock);
            AsyncLoadInfo* const item = LoadOf(info);
            if (!item)
                return true;
            if (!item->mbRead.load(std::memory_order_acquire) || !state.WaitsForAFinishingLoad(item))
                return false;
            early = item;
        }
        ReportLoad(info, "finished before a resource it refers to, which refers back to it");
        Finish(early, true);
        return true;
    });
}

void AsyncLoadManager::WaitForAll(const std::vector<HandleObjectInfo*>& infos) {
    AsyncLoadManagerState& state = *mpState;
    AsyncLoadInfo sentinel;
    {
        Win32::ScopedLock lock(state.mLock);
        for (HandleObjectInfo* const info : infos)
            if (AsyncLoadInfo* const item = info ? LoadOf(info) : nullptr)
                state.Link(item, &sentinel);
    }
    UpdateUntil(*this, state.mReadyEvent,
                [&sentinel] { return sentinel.mPendingCount.load(std::memory_order_acquire) == 1; });
    if (ContentSoundService* const sound = Service<ContentSoundService>::Get())
        sound->WaitForQueuedCommands();
    Update();
}

// ---- Observers ------------------------------------------------------------------------

int32_t AsyncLoadManager::GetOutstandingCount() const {
    Win32::ScopedLock lock(mpState->mLock);
    return mpState->mOutstanding;
}

int32_t AsyncLoadManager::GetReadyCount() const { return mpState->mReadyCount.load(std::memory_order_acquire); }

bool AsyncLoadManager::GetRequestState(const HandleObjectInfo* info, AsyncLoadRequestState& out) const {
    Win32::ScopedLock lock(mpState->mLock);
    const AsyncLoadInfo* const item = info ? LoadOf(info) : nullptr;
    if (!item)
        return false;
    out.mPriority = item->mPriority;
    out.mWantedTime = item->mWantedTime;
    out.mPendingCount = item->mPendingCount.load(std::memory_order_acquire);
    out.mDependentCount = item->mpDependents ? uint32_t(item->mpDependents->size()) : 0;
    // Raised only under this lock, so the job's keys are settled here.
    uint32_t count = 0;
    const Job* const* jobs = item->mJob.GetJobs(&count);
    out.mbHasJob = count == 1;
    if (out.mbHasJob) {
        out.mJobPriority = jobs[0]->mPriority;
        out.mJobDeadline = jobs[0]->mDeadline;
    }
    return true;
}
