#pragma once

// The object cache's incremental unloader. Each step walks a few records of
// the registry from where the last step stopped, queues the unload
// candidates that suit the ring, sorts part of the queue by eviction order
// and unloads a handful from its head: under memory pressure those unused
// for more than 30 frames, and at any time preloads whose keep-until time
// has passed on their requester's clock.
//
// A queued record carries eHandleFlag_QueuedForUnload and one reference
// held by the ring. Main thread only.

#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <cstdint>

class HandleObjectInfo;
class MetaClassDescription;

// Description flag of types whose objects live in graphics memory.
inline constexpr uint32_t kMetaFlagGraphicsResource = 0x200000;

// Where a record stands in the eviction order: lower ranks go first, and
// within a rank the lower value.
struct CacheEvictionKey {
    enum Rank : int32_t {
        eRank_KeepUntilSoon = 0,   // keep-until time less than 4 s away (or past); value: seconds left
        eRank_Stale = 1,           // unused for 120 frames or more, not due; value: age
        eRank_Due = 2,             // preload due time ahead; value: minus the due time
        eRank_Other = 3,           // value: age
    };

    int32_t mRank = eRank_Other;
    double mValue = 0.0;

    bool operator<(const CacheEvictionKey& other) const {
        return mRank != other.mRank ? mRank < other.mRank : mValue < other.mValue;
    }
};

// The cache's view of a record, shared by the ring and the reclamations.
namespace CacheRecord {

// Frames since the record was last read through a handle.
int64_t GetAge(const HandleObjectInfo& info, int32_t frame);
// Neither dirty, loading nor free-when-unreferenced, not locked, holding an
// object, and not in use by the frame being drawn.
bool IsUnloadCandidate(const HandleObjectInfo& info, uint32_t renderUseCounter);
bool IsGraphicsType(const MetaClassDescription* description);
bool IsDialogType(const MetaClassDescription* description);
// Keep-resident records are spared unless their type is a dialog.
bool IsSparedAsKeepResident(const HandleObjectInfo& info);
// True when the keep-until time of the last preload request has come on the
// clock of the timer that asked for it (false without one).
bool HasKeepUntilPassed(const HandleObjectInfo& info);
CacheEvictionKey GetEvictionKey(const HandleObjectInfo& info, int32_t frame, float gameTime);
// Neither loaded nor dirty, and only the registry refers to it.
bool IsDroppable(const HandleObjectInfo& info);
// No object, and only the registry refers to it.
bool IsEmptyAndUnreferenced(const HandleObjectInfo& info);

} // namespace CacheRecord

class CacheUnloadRing {
public:
    enum Mode : uint32_t {
        eMode_Heap = 0,       // every type but graphics types
        eMode_Graphics = 1,   // graphics types only
        eMode_All = 2,
    };

    static constexpr uint32_t kCapacity = 1024;
    static constexpr uint32_t kNearlyFull = 896;
    static constexpr uint32_t kTailRelease = 32;
    static constexpr int32_t kStepBudget = 32;
    static constexpr int32_t kSortPhases = 16;
    static constexpr int32_t kPhaseWrap = 1023;
    static constexpr uint32_t kWindowSize = 64;
    static constexpr uint32_t kWindowAdvance = 32;
    static constexpr uint32_t kMaxTakenPerStep = 32;
    static constexpr uint32_t kMaxUnloadsPerStep = 8;
    static constexpr int32_t kMinQueueAge = 30;   // frames; younger records are neither queued nor unloaded

    CacheUnloadRing(Mode mode, float thresholdFraction);
    ~CacheUnloadRing();
    CacheUnloadRing(const CacheUnloadRing&) = delete;
    CacheUnloadRing& operator=(const CacheUnloadRing&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    void Step();
    // Gives every queued record back (flag cleared, reference released) and empties the ring.
    void Flush();

    // Free memory of the ring's pool below total × fraction.
    bool HasPressure() const;
    bool SuitsMode(const MetaClassDescription* description) const;

    Mode GetMode() const { return mMode; }
    void SetMode(Mode mode) { mMode = mode; }
    float GetThresholdFraction() const { return mThresholdFraction; }
    void SetThresholdFraction(float fraction) { mThresholdFraction = fraction; }
    bool IsBurst() const { return mbBurst; }
    void SetBurst(bool burst) { mbBurst = burst; }

    uint32_t GetCount() const { return mCount; }
    // Entry at a position counted from the head.
    HandleObjectInfo* GetEntry(uint32_t position) const { return mEntries[(mHead + position) % kCapacity]; }
    int32_t GetSortPhase() const { return mSortPhase; }
    uint32_t GetWindowPosition() const { return mWindowPosition; }
    const HandleObjectInfoRegistry::Cursor& GetCursor() const { return mCursor; }

    // Queues a record as the walk does (reference taken, flag set); false when full.
    bool Enqueue(HandleObjectInfo* info);

private:
    static int32_t VisitForCollect(HandleObjectInfo* info, void* ring);
    int32_t Collect(HandleObjectInfo* info);
    bool WantsRecord(const HandleObjectInfo& info) const;
    void ReleaseFromTail(uint32_t count);
    void SortPositions(const uint32_t* positions, uint32_t count);
    void SortEntries();
    void UnloadFromHead();
    HandleObjectInfo* PopHead();
    HandleObjectInfo*& EntryAt(uint32_t position) { return mEntries[(mHead + position) % kCapacity]; }

    HandleObjectInfoRegistry::Cursor mCursor;
    int32_t mSortPhase = 0;
    uint32_t mWindowPosition = 0;
    int32_t mStepBudget = 0;
    float mThresholdFraction;
    Mode mMode;
    bool mbBurst = false;
    // Fixed at the start of a step for the collector.
    int32_t mStepFrame = 0;
    uint32_t mStepRenderUse = 0;
    HandleObjectInfo* mEntries[kCapacity] = {};
    uint32_t mHead = 0;
    uint32_t mTail = 0;
    uint32_t mCount = 0;
};

// Gives a queued record back: clears its flag and releases the ring's reference.
void ReleaseQueuedRecord(HandleObjectInfo* info);
