// The eviction side of the object cache: the per-frame pressure update, the
// ring steps, the time-boxed bursts, the full reclamations and the sweep
// after a scene change.

#include "GameEngine/handles/ObjectCacheManager.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/metastream/JsonArena.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <algorithm>

namespace {

// The job queue whose workers may touch loaded objects.
constexpr int32_t kObjectJobQueue = 1;

// Used more than this many frames ago: not recent.
constexpr int64_t kRecentAge = 1;

// Keeps the job workers parked while objects are destroyed.
class WorkerPause {
public:
    // The scheduler is looked up once and kept, so the pause and the resume go to the same one.
    // Without a scheduler both do nothing.
    WorkerPause() : mpScheduler(JobScheduler::Get()) {
        if (mpScheduler)
            mpScheduler->PauseQueue(kObjectJobQueue);
    }
    ~WorkerPause() {
        if (mpScheduler)
            mpScheduler->ResumeQueue(kObjectJobQueue);
    }
    // A copy would resume the queue a second time for a single pause.
    WorkerPause(const WorkerPause&) = delete;
    WorkerPause& operator=(const WorkerPause&) = delete;

private:
    JobScheduler* mpScheduler;
};

// Gives back memory that no loaded object occupies, so callers run it before they unload anything.
// The byte count only steers the trim of the page cache; the other two steps release whatever they
// can.
void ReleasePoolAndCachePages(uint64_t cacheBytes) {
    BlockPool::ReleaseAllEmptyPages();
    JSONReleaseCachedBlocks();
    if (CachePageAllocator* const pages = CachePageAllocator::Get())
        pages->Trim(cacheBytes);
}

// Zero and negative values become 0, because converting a negative double to an unsigned type is
// undefined. 7.9 becomes 7.
uint64_t TruncateBytes(double bytes) {
    return bytes > 0.0 ? uint64_t(bytes) : 0;
}

// The size starts at 0, so a type that does not answer the query counts as 0, as does a negative
// answer.
uint64_t GetGraphicsSize(const HandleObjectInfo& info) {
    int32_t size = 0;
    PerformMetaOperationDefault(info.mpObject, info.mpObjectDescription, nullptr, eMetaOpRenderIntegerQuery, &size);
    return size > 0 ? uint64_t(size) : 0;
}

} // namespace

// Amounts of free memory in bytes, not of used memory. Falling below the soft target starts a
// purge; the hard target is how far that purge tries to go.
struct ObjectCacheManager::PressureTargets {
    uint64_t mHeapSoft = 0;
    uint64_t mHeapHard = 0;
    uint64_t mGraphicsSoft = 0;
    uint64_t mGraphicsHard = 0;
};

// ---- Full reclamation lists ----------------------------------------------------------

namespace {

struct ReclaimEntry {
    HandleObjectInfo* mpInfo;
    int32_t mFrameLastUsed;
    uint64_t mSize;
};

// Two lists filled by one registry walk; every listed record holds a
// reference until the lists are released, so nothing listed can be freed
// under them.
class ReclaimLists {
public:
    ReclaimLists(bool graphicsOnly, bool addGraphicsSize)
        : mbGraphicsOnly(graphicsOnly), mbAddGraphicsSize(addGraphicsSize) {}
    ~ReclaimLists() { Release(); }
    ReclaimLists(const ReclaimLists&) = delete;
    ReclaimLists& operator=(const ReclaimLists&) = delete;

    // On an empty registry, a table too large for the buffer's 32-bit size or a failed allocation,
    // both lists stay empty and Unload evicts nothing.
    void Fill() {
        HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
        if (!registry)
            return;
        const uint32_t count = registry->Count();
        // Room for every record in both halves, since how the records split is not known before
        // the walk. Old entries fill the first half from index 0, recent ones the second from
        // index mCapacity: with 1000 records, entry 1000 is the first recent one.
        const uint64_t bytes = uint64_t(count) * 2 * sizeof(ReclaimEntry);
        if (count == 0 || bytes > uint64_t(INT32_MAX))
            return;
        mpEntries = static_cast<ReclaimEntry*>(mBuffer.Allocate(int32_t(bytes), alignof(ReclaimEntry)));
        if (!mpEntries)
            return;
        mCapacity = count;
        // Frame and render counter are read once, so the whole walk judges its records against the
        // same moment.
        mFrame = FrameTimer::GetFrameCounter();
        mRenderUse = GetRenderUseCounter();
        registry->ForEach(&VisitCollect, this);
    }

    // Unloads the old list, then (when allowed) the recent one, in eviction
    // order until the measured bytes are not above the goal.
    void Unload(uint64_t goal, uint64_t (*measure)(), bool allowRecent) {
        // The recent list is touched only when the old one ran out with the goal still unmet.
        if (UnloadList(mpEntries, mOldCount, goal, measure) && allowRecent)
            UnloadList(mpEntries + mCapacity, mRecentCount, goal, measure);
    }

    // Clearing the counts makes a second call harmless, so the destructor may follow an explicit
    // release. The registry's own reference stays, so this only undoes what Collect added.
    void Release() {
        for (uint32_t i = 0; i < mOldCount; ++i)
            mpEntries[i].mpInfo->ModifyRefCount(-1);
        for (uint32_t i = 0; i < mRecentCount; ++i)
            mpEntries[mCapacity + i].mpInfo->ModifyRefCount(-1);
        mOldCount = mRecentCount = 0;
    }

private:
    static int32_t VisitCollect(HandleObjectInfo* info, void* lists) {
        static_cast<ReclaimLists*>(lists)->Collect(*info);
        return HandleObjectInfoRegistry::eVisit_Continue;
    }

    // Runs under the bucket lock of the walk, so it only takes notes; the unloading waits until
    // the walk is over.
    void Collect(HandleObjectInfo& info) {
        if (!CacheRecord::IsUnloadCandidate(info, mRenderUse))
            return;
        const bool graphics = CacheRecord::IsGraphicsType(info.mpObjectDescription);
        if (mbGraphicsOnly && !graphics)
            return;
        // A record flagged to stay resident goes with the recent ones whatever its age, so it is
        // unloaded only when the caller allows recent records.
        const bool recent = CacheRecord::GetAge(info, mFrame) <= kRecentAge ||
                            info.HasFlags(eHandleFlag_KeepResident);
        uint32_t& count = recent ? mRecentCount : mOldCount;
        // The registry was counted before the walk and may have grown since. Surplus records are
        // skipped, as they would run into the other half or past the buffer.
        if (count >= mCapacity)
            return;
        uint64_t size = 0;
        // The size only breaks ties in the sort. A graphics pass compares graphics bytes alone;
        // otherwise it is the object size, 3 KB giving 3072, plus the graphics bytes where these
        // share the main memory.
        if (mbGraphicsOnly)
            size = GetGraphicsSize(info);
        else
            size = uint64_t(info.mObjectSizeKB) * 1024 + (mbAddGraphicsSize && graphics ? GetGraphicsSize(info) : 0);
        // Taken while the bucket is still locked; later the record could already be gone.
        info.ModifyRefCount(1);
        ReclaimEntry* const list = recent ? mpEntries + mCapacity : mpEntries;
        list[count++] = {&info, info.mFrameLastUsed, size};
    }

    // False when the goal was met.
    static bool UnloadList(ReclaimEntry* entries, uint32_t count, uint64_t goal, uint64_t (*measure)()) {
        // The most recently used first, then the smaller first.
        std::stable_sort(entries, entries + count, [](const ReclaimEntry& a, const ReclaimEntry& b) {
            if (a.mFrameLastUsed != b.mFrameLastUsed)
                return a.mFrameLastUsed > b.mFrameLastUsed;
            return a.mSize < b.mSize;
        });
        for (uint32_t i = 0; i < count; ++i) {
            // Measured anew before each unload instead of adding up the listed sizes, so what a
            // record really gave back decides when to stop.
            if (measure() <= goal)
                return false;
            entries[i].mpInfo->Unload();
        }
        // The last unload may have met the goal after the final check in the loop.
        return measure() > goal;
    }

    const bool mbGraphicsOnly;
    const bool mbAddGraphicsSize;
    TempBuffer mBuffer;
    ReclaimEntry* mpEntries = nullptr;
    uint32_t mCapacity = 0;
    uint32_t mOldCount = 0;
    uint32_t mRecentCount = 0;
    int32_t mFrame = 0;
    uint32_t mRenderUse = 0;
};

} // namespace

// The workers stay parked for the whole reclamation, from the page release to the removal of empty
// records.
bool ObjectCacheManager::FreeMemory(uint64_t bytes, int32_t, MetaClassDescription*, bool allowRecent) {
    const WorkerPause pause;
    // Taken before the pages are released, so what they give back counts towards the requested
    // bytes.
    const uint64_t start = GetHeapBytesInUse();
    const bool dedicated = HasDedicatedGraphicsMemory();
    ReleasePoolAndCachePages(bytes);
    // Without dedicated graphics memory, render resources weigh on the same memory, so unused ones
    // go first and graphics bytes join the record sizes below.
    if (!dedicated)
        CacheReleaseUnusedRenderResources(kRenderReleaseFrames);

    uint64_t goal = 0;
    {
        ReclaimLists lists(false, !dedicated);
        lists.Fill();
        // The request is capped at what is in use, so the goal cannot wrap below 0. With 500 in
        // use at the start, 450 after the page release and 100 requested, the goal is 400 and the
        // records have to give only 50.
        const uint64_t freed = std::min(GetHeapBytesInUse(), bytes);
        goal = start > freed ? start - freed : 0;
        lists.Unload(goal, &GetHeapBytesInUse, allowRecent);
    }
    // Comes after the block above has closed: until then the lists hold a reference on each listed
    // record, which would make it look used.
    RemoveEmptyUnreferenced(nullptr);
    return GetHeapBytesInUse() < goal;
}

// Turns a ceiling into an amount to free: 900 in use with a limit of 700 asks for 200. At or under
// the limit nothing is touched.
bool ObjectCacheManager::LimitMemory(uint64_t maxBytesInUse, int32_t category, MetaClassDescription* unusedType,
                                     bool allowRecent) {
    const uint64_t inUse = GetHeapBytesInUse();
    if (inUse <= maxBytesInUse)
        return true;
    return FreeMemory(inUse - maxBytesInUse, category, unusedType, allowRecent);
}

bool ObjectCacheManager::FreeGraphicsMemory(uint64_t bytes, bool allowRecent) {
    CacheReleaseUnusedRenderResources(kRenderReleaseFrames);
    ReclaimLists lists(true, false);
    lists.Fill();
    const uint64_t inUse = GetGraphicsBytesInUse();
    // Stops at 0 when more is asked for than is in use: 30 in use and 50 requested give 0. The
    // amount is measured after the render release, so here the bytes come on top of what that
    // release gave back.
    const uint64_t goal = std::max(inUse, bytes) - bytes;
    lists.Unload(goal, &GetGraphicsBytesInUse, allowRecent);
    lists.Release();
    return GetGraphicsBytesInUse() < goal;
}

// Without dedicated graphics memory there is no separate pool to limit, so the call succeeds at
// once.
bool ObjectCacheManager::LimitGraphicsMemory(uint64_t maxBytesInUse, bool allowRecent) {
    const uint64_t inUse = GetGraphicsBytesInUse();
    if (!HasDedicatedGraphicsMemory() || inUse <= maxBytesInUse)
        return true;
    return FreeGraphicsMemory(inUse - maxBytesInUse, allowRecent);
}

// ---- Bursts ----------------------------------------------------------------------------

bool ObjectCacheManager::RunBurst(CacheUnloadRing& ring, float fraction, uint64_t targetFree,
                                  uint64_t (*measureFree)()) {
    // Without meters there is no clock to box the burst in.
    if (!CacheHasMeters())
        return measureFree() > targetFree;
    // The ring is the one the per-frame step uses, so its fraction is put back after the burst.
    const float savedFraction = ring.GetThresholdFraction();
    ring.SetThresholdFraction(fraction);
    ring.SetBurst(true);

    const double start = CacheGetSeconds();
    uint64_t free = measureFree();
    // The clock is read before every step, the free memory only after each kBurstMeasureInterval
    // steps. The burst can therefore run a few steps past its target, but it starts no step once
    // its time is up.
    for (uint32_t steps = 1; free < targetFree && CacheGetSeconds() - start < kBurstSeconds; ++steps) {
        ring.Step();
        if (steps % kBurstMeasureInterval == 0)
            free = measureFree();
    }

    ring.SetThresholdFraction(savedFraction);
    ring.SetBurst(false);
    // Measured again, as the last value may be several steps old.
    return measureFree() > targetFree;
}

// Other threads get false and nothing is freed.
bool ObjectCacheManager::FreeMemoryIncremental(float fraction, uint64_t targetFree) {
    if (!Thread::IsMainThread())
        return false;
    // Runs before the measurement, so memory that only script garbage held can already count as
    // free.
    CacheCollectScriptGarbage();
    if (GetHeapFree() < targetFree) {
        const WorkerPause pause;
        ReleasePoolAndCachePages(targetFree);
    }
    return RunBurst(mMainRing, fraction, targetFree, &GetHeapFree);
}

bool ObjectCacheManager::FreeGraphicsMemoryIncremental(float fraction, uint64_t targetFree) {
    if (!Thread::IsMainThread())
        return false;
    // With no ring to step, the answer is just whether enough is free already.
    if (!mpGraphicsRing)
        return GetGraphicsFree() > targetFree;
    return RunBurst(*mpGraphicsRing, fraction, targetFree, &GetGraphicsFree);
}

bool ObjectCacheManager::FreeMemoryNow(uint64_t bytes) {
    if (!Thread::IsMainThread())
        return false;
    ConsoleBase* const console = ConsoleBase::GetConsole();
    // The console is silenced for the reclamation and then returned to the state found here, so
    // one that was already disabled stays so.
    const bool wasEnabled = console && console->IsEnabled();
    if (console)
        console->SetEnabled(false);

    const uint64_t inUse = GetHeapBytesInUse();
    // The full reclamation is the slower fallback, and it may also take recent and resident
    // records.
    if (!FreeMemoryIncremental(kBurstFraction, inUse > bytes ? inUse - bytes : 0))
        FreeMemory(bytes, kAllCategories, nullptr, true);

    if (console)
        console->SetEnabled(wasEnabled);
    // Tells only that the work ran on the main thread, not that the requested bytes were freed.
    return true;
}

// ---- The per-frame update ------------------------------------------------------------------

void ObjectCacheManager::UpdateMemoryPressure(int32_t extra) {
    // A call made from within the purge returns at once. The depth is raised below and lowered at
    // the very end, so a return added in between would block all later updates.
    if (mPressureDepth > 0)
        return;
    ++mPressureDepth;

    const double now = CacheGetSeconds();
    // The first update starts both intervals, so time that passed before it does not make a purge
    // due.
    if (!mbPurgeTimesSet) {
        mLastHeapPurgeTime = now;
        mLastGraphicsPurgeTime = now;
        mbPurgeTimesSet = true;
    }

    const int32_t warnings = FrameTimer::GetMemoryWarnings();
    const int32_t pressure = FrameTimer::GetRecentMemoryWarnings() + extra;
    // No pressure gives 1 and a pressure of 3 gives 4, so the targets grow with each recent
    // warning.
    const double scale = double(pressure) + 1.0;
    // Both limits must be exceeded, the warnings of now and the recent total. Only then may the
    // full reclamations take recent records.
    const bool critical = warnings > kCriticalWarnings && pressure > kCriticalPressure;

    const double budget = double(GetHeapBudget());
    const double graphicsTotal = double(GetGraphicsTotal());
    PressureTargets targets;
    // With a budget of 1000 MB and a pressure of 1, each heap target is its share of 2000 MB.
    targets.mHeapSoft = TruncateBytes(budget * scale * kSoftTargetShare);
    targets.mHeapHard = TruncateBytes(budget * scale * kHardTargetShare);
    targets.mGraphicsSoft = TruncateBytes(graphicsTotal * scale * kGraphicsSoftTargetShare);
    targets.mGraphicsHard = TruncateBytes(graphicsTotal * scale * kGraphicsHardTargetShare);

    // A warning or extra pressure overrides the interval.
    const bool heapDue = now - mLastHeapPurgeTime > kPurgeIntervalSeconds || warnings > 0 || extra > 0;
    const bool graphicsDue = now - mLastGraphicsPurgeTime > kPurgeIntervalSeconds || warnings > 0 || extra > 0;

    const int32_t frame = FrameTimer::GetFrameCounter();
    // A warning means that the present free memory is not enough, whatever the targets say. They
    // are lifted above it, which forces a purge. Doing this once per frame keeps a second update
    // from lifting them again from the amount just freed.
    if (warnings > 0 && frame != mLastWarningFrame) {
        targets.mHeapSoft = std::max(targets.mHeapSoft, GetHeapFree() + TruncateBytes(budget * kWarningRaiseShare));
        // Keeps the hard target from falling below the raised soft one.
        targets.mHeapHard = std::max(targets.mHeapHard, targets.mHeapSoft);
        if (graphicsTotal > 0.0) {
            targets.mGraphicsSoft = std::max(targets.mGraphicsSoft,
                                             GetGraphicsFree() + TruncateBytes(graphicsTotal * kWarningRaiseShare));
            targets.mGraphicsHard = std::max(targets.mGraphicsHard, targets.mGraphicsSoft);
        }
        mLastWarningFrame = frame;
    }

    PurgeHeap(targets, warnings, pressure, critical, heapDue);
    // Without a known graphics total, its targets would all be 0 and there is nothing to purge
    // towards.
    if (graphicsTotal > 0.0)
        PurgeGraphics(targets, critical, graphicsDue);

    --mPressureDepth;
}

void ObjectCacheManager::PurgeHeap(const PressureTargets& targets, int32_t warnings, int32_t pressure, bool critical,
                                   bool due) {
    uint64_t free = GetFrameHeapFree();
    // With a soft target of 100 and a hard one of 200, 150 free does nothing, while 90 free starts
    // a purge towards 200. The gap keeps purges from following each other closely.
    if (free >= targets.mHeapSoft)
        return;
    // The time-boxed burst comes first; the costly full rounds below run only if it leaves less
    // than the soft target.
    if (due) {
        FreeMemoryIncremental(kBurstFraction, targets.mHeapHard);
        free = GetHeapFree();
    }
    if (free >= targets.mHeapSoft || !due)
        return;

    CacheCollectScriptGarbage();
    ConsolePrintf("Received %d low memory warnings this frame, current memory pressure is %d\n", warnings, pressure);
    for (int32_t round = 0; round < kMaxReclaimRounds && free < targets.mHeapHard; ++round) {
        const uint64_t inUse = GetHeapBytesInUse();
        // The subtraction cannot wrap: 900 in use and a hard target of 200 give 700, while 150 in
        // use gives 0.
        const uint64_t goal = std::max(inUse, targets.mHeapHard) - targets.mHeapHard;
        if (inUse <= goal)
            break;
        if (FreeMemory(inUse - goal, kAllCategories, nullptr, critical))
            break;
        // A round that changed nothing would only be repeated with the same result.
        if (GetHeapBytesInUse() == inUse)
            break;
        free = GetHeapFree();
    }
    // Reached only after the full rounds. When the burst was enough the time stays as it was, so
    // the interval restarts only after a full reclamation.
    mLastHeapPurgeTime = CacheGetSeconds();
}

void ObjectCacheManager::PurgeGraphics(const PressureTargets& targets, bool critical, bool due) {
    uint64_t free = GetGraphicsFree();
    if (free >= targets.mGraphicsSoft)
        return;
    // Without a graphics ring there is no burst, and the full rounds decide alone.
    if (due && mpGraphicsRing) {
        FreeGraphicsMemoryIncremental(kBurstFraction, targets.mGraphicsHard);
        free = GetGraphicsFree();
    }
    if (free >= targets.mGraphicsSoft || !due)
        return;

    for (int32_t round = 0; round < kMaxReclaimRounds && free < targets.mGraphicsHard; ++round) {
        const uint64_t inUse = GetGraphicsBytesInUse();
        const uint64_t goal = std::max(inUse, targets.mGraphicsHard) - targets.mGraphicsHard;
        // Without dedicated graphics memory these rounds have nothing to free; the heap purge
        // covers the shared memory.
        if (!HasDedicatedGraphicsMemory() || inUse <= goal)
            break;
        if (FreeGraphicsMemory(inUse - goal, critical) || GetGraphicsBytesInUse() == inUse)
            break;
        free = GetGraphicsFree();
    }
    mLastGraphicsPurgeTime = CacheGetSeconds();
}

// ---- Rings and sweeps ------------------------------------------------------------------------

void ObjectCacheManager::SetUpRings() {
    // The graphics ring doubles as the sign that the setup is done. Without one, the main ring's
    // mode and fraction are set again on every step.
    if (mpGraphicsRing)
        return;
    if (HasDedicatedGraphicsMemory()) {
        mpGraphicsRing = new CacheUnloadRing(CacheUnloadRing::eMode_Graphics, kInitialFraction);
        // If the ring could not be created, the main ring takes over both kinds of memory below.
        if (mpGraphicsRing) {
            mMainRing.SetMode(CacheUnloadRing::eMode_Heap);
            mMainRing.SetThresholdFraction(kInitialFraction);
            return;
        }
    }
    mMainRing.SetMode(CacheUnloadRing::eMode_All);
    mMainRing.SetThresholdFraction(kSharedMemoryFraction);
}

void ObjectCacheManager::StepUnloadRings() {
    // The frame step already carries the global time scale.
    mPreloadTimer.Advance(FrameTimer::GetFrameTime());
    // Must come before the first step, which would otherwise run the main ring without its mode
    // and fraction chosen.
    SetUpRings();
    mMainRing.Step();
    if (mpGraphicsRing)
        mpGraphicsRing->Step();
}

namespace {

struct SweepState {
    int32_t mFrame;
    uint32_t mRenderUse;
    int32_t mMinAge;
    bool mbRespectBatches;
    int32_t mBatch;
};

// Called under the lock of the record's bucket. Removal is requested through the result and left
// to the walk, which is still standing on this record.
int32_t VisitSweep(HandleObjectInfo* info, void* argument) {
    const SweepState& state = *static_cast<const SweepState*>(argument);
    if (CacheRecord::IsSparedAsKeepResident(*info))
        return HandleObjectInfoRegistry::eVisit_Continue;
    // When batches are respected, a record is kept while its batch number is not below the current
    // one: at batch 7 a record marked 5 may go, one marked 7 stays.
    if (CacheRecord::IsUnloadCandidate(*info, state.mRenderUse) &&
        CacheRecord::GetAge(*info, state.mFrame) >= state.mMinAge &&
        (!state.mbRespectBatches || info->mPreloadBatchKeep < state.mBatch))
        info->Unload();
    // Asked after the unload, so a record that has just lost its object can leave the registry in
    // the same walk.
    return CacheRecord::IsDroppable(*info) ? HandleObjectInfoRegistry::eVisit_Remove
                                           : HandleObjectInfoRegistry::eVisit_Continue;
}

} // namespace

void ObjectCacheManager::SweepAfterSceneChange(int32_t minAge, bool respectPreloadBatches) {
    // Comes before the walk, so that objects held only by script garbage can already be let go in
    // this sweep.
    CacheCollectScriptGarbage();
    {
        const WorkerPause pause;
        BlockPool::ReleaseAllEmptyPages();
    }
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    // The frame, render and batch numbers are fixed here, so all buckets are swept by the same
    // measure.
    SweepState state{FrameTimer::GetFrameCounter(), GetRenderUseCounter(), minAge, respectPreloadBatches,
                     GetPreloadBatchNumber()};
    registry->ForEach(&VisitSweep, &state);
}
