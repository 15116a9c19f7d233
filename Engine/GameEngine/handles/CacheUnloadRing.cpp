/*
 * Keeps a bounded queue of cached records that may be unloaded and empties it a little per step,
 * so that no single frame pays for a full sweep. Step first sheds entries from the tail if the
 * queue is nearly full, then has the registry call Collect on the next few records, reorders part
 * of the queue and unloads from the head. Frame number, render counter and visit budget are set
 * just before the walk because the callbacks read them. The CacheRecord functions only inspect a
 * record; queue membership lives in the record's flag plus one reference, which are taken and
 * given back together.
 */
#include "GameEngine/handles/CacheUnloadRing.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/PreloadTimer.h"

#include <algorithm>

namespace {

constexpr uint32_t kNotCandidateFlags = eHandleFlag_Dirty | eHandleFlag_Loading | eHandleFlag_FreeWhenUnreferenced;
constexpr uint32_t kDroppableClearFlags = eHandleFlag_Loaded | eHandleFlag_Dirty;

constexpr float kKeepUntilSoonSeconds = 4.0f;
constexpr int64_t kStaleAge = 120;
constexpr float kDueMarginSeconds = 0.5f;

// Built on the first call and kept, so the type checks made during a walk don't construct the
// symbol again.
const Symbol& DialogTypeSymbol() {
    static const Symbol symbol("Dlg");
    return symbol;
}

}

// ---- The cache's view of a record ---------------------------------------------

int64_t CacheRecord::GetAge(const HandleObjectInfo& info, int32_t frame) {
    // Both values are widened before subtracting, so the difference can't overflow 32 bits.
    return int64_t(frame) - int64_t(info.mFrameLastUsed);
}

bool CacheRecord::IsUnloadCandidate(const HandleObjectInfo& info, uint32_t renderUseCounter) {
    return !info.HasFlags(kNotCandidateFlags) && info.GetLockCount() <= 0 && info.mpObject != nullptr &&
           info.GetRenderStamp() != renderUseCounter;
}

bool CacheRecord::IsGraphicsType(const MetaClassDescription* description) {
    return description && description->HasFlags(kMetaFlagGraphicsResource);
}

bool CacheRecord::IsDialogType(const MetaClassDescription* description) {
    return description && description->mHash == DialogTypeSymbol();
}

bool CacheRecord::IsSparedAsKeepResident(const HandleObjectInfo& info) {
    return info.HasFlags(eHandleFlag_KeepResident) && !IsDialogType(info.mpObjectDescription);
}

// A keep-until time of zero means none was set.
bool CacheRecord::HasKeepUntilPassed(const HandleObjectInfo& info) {
    if (info.mPreloadKeepUntil == 0.0f)
        return false;
    const PreloadTimer* const timer = PreloadTimer::FromRequester(info.mpPreloadRequester);
    return timer && timer->GetTime() >= info.mPreloadKeepUntil;
}

// Tests run in order and the first match wins. With a keep-until of 50 and the requester's clock
// at 47, 3 seconds are left, giving the first rank with value 3; at 52 the value is -2, which
// sorts even earlier. With 4 seconds or more left, or no timer, the record is ranked by due time
// and age instead.
CacheEvictionKey CacheRecord::GetEvictionKey(const HandleObjectInfo& info, int32_t frame, float gameTime) {
    if (info.mPreloadKeepUntil != 0.0f) {
        if (const PreloadTimer* const timer = PreloadTimer::FromRequester(info.mpPreloadRequester)) {
            const float left = info.mPreloadKeepUntil - timer->GetTime();
            if (left < kKeepUntilSoonSeconds)
                return {CacheEvictionKey::eRank_KeepUntilSoon, double(left)};
        }
    }
    const int64_t age = GetAge(info, frame);
    const bool due = info.mPreloadDueTime != 0.0f && info.mPreloadDueTime > gameTime + kDueMarginSeconds;
    // Negated so that the preload needed latest goes first: due times 20 and 12 give -20 and -12,
    // and -20 is lower. A due time within half a second of now, or past, doesn't count and falls
    // through to the age ranks.
    if (due)
        return {CacheEvictionKey::eRank_Due, -double(info.mPreloadDueTime)};
    if (age >= kStaleAge)
        return {CacheEvictionKey::eRank_Stale, double(age)};
    return {CacheEvictionKey::eRank_Other, double(age)};
}

bool CacheRecord::IsDroppable(const HandleObjectInfo& info) {
    return !info.HasFlags(kDroppableClearFlags) && info.GetRefCount() == 1;
}

bool CacheRecord::IsEmptyAndUnreferenced(const HandleObjectInfo& info) {
    return info.mpObject == nullptr && info.GetRefCount() == 1;
}

void ReleaseQueuedRecord(HandleObjectInfo* info) {
    info->ClearFlags(eHandleFlag_QueuedForUnload);
    info->ModifyRefCount(-1);
}

// ---- The ring -------------------------------------------------------------------

CacheUnloadRing::CacheUnloadRing(Mode mode, float thresholdFraction)
    : mThresholdFraction(thresholdFraction), mMode(mode) {}

CacheUnloadRing::~CacheUnloadRing() {
    Flush();
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers have to test the result.
void* CacheUnloadRing::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void CacheUnloadRing::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

// The comparison is strict: with a total of 1000 and a fraction of 0.25, 249 free is pressure and
// 250 is not. Every mode except graphics, including the one that takes all types, measures the
// heap.
bool CacheUnloadRing::HasPressure() const {
    if (mMode == eMode_Graphics) {
        const uint64_t threshold = uint64_t(double(ObjectCacheManager::GetGraphicsTotal()) * mThresholdFraction);
        return ObjectCacheManager::GetGraphicsFree() < threshold;
    }
    const uint64_t threshold = uint64_t(double(ObjectCacheManager::GetHeapBudget()) * mThresholdFraction);
    return ObjectCacheManager::GetFrameHeapFree() < threshold;
}

// A null description counts as not graphics, so only the graphics ring turns it away.
bool CacheUnloadRing::SuitsMode(const MetaClassDescription* description) const {
    switch (mMode) {
    case eMode_Heap:
        return !CacheRecord::IsGraphicsType(description);
    case eMode_Graphics:
        return CacheRecord::IsGraphicsType(description);
    default:
        return true;
    }
}

// When full, the record is left untouched. The queued flag isn't tested here, so a caller must not
// pass a record that is already queued; the walk checks that in WantsRecord.
bool CacheUnloadRing::Enqueue(HandleObjectInfo* info) {
    if (mCount >= kCapacity)
        return false;
    info->ModifyRefCount(1);
    info->SetFlags(eHandleFlag_QueuedForUnload);
    mEntries[mTail] = info;
    mTail = (mTail + 1) % kCapacity;
    ++mCount;
    return true;
}

void CacheUnloadRing::Flush() {
    while (mCount > 0)
        ReleaseQueuedRecord(PopHead());
    mHead = mTail = 0;
}

HandleObjectInfo* CacheUnloadRing::PopHead() {
    HandleObjectInfo* const info = mEntries[mHead];
    mEntries[mHead] = nullptr;
    mHead = (mHead + 1) % kCapacity;
    --mCount;
    // Removing the head moves every entry one position down, so the phase and the window move down
    // too and keep pointing at the same entries. Phase 0 wraps to 1023, which SortEntries reduces
    // modulo 16 to 15, the matching stride.
    if (--mSortPhase < 0)
        mSortPhase = kPhaseWrap;
    if (mWindowPosition > 0)
        --mWindowPosition;
    return info;
}

// Sorting pushes the entries that should go last towards the tail, so these are given up first.
// They are released, not unloaded, and a later walk can queue them again. Positions count from the
// head, so phase and window need no change.
void CacheUnloadRing::ReleaseFromTail(uint32_t count) {
    for (uint32_t i = 0; i < count && mCount > 0; ++i) {
        // Adding the capacity first keeps the unsigned value from wrapping below zero: tail 0
        // becomes 1023.
        mTail = (mTail + kCapacity - 1) % kCapacity;
        HandleObjectInfo* const info = mEntries[mTail];
        mEntries[mTail] = nullptr;
        --mCount;
        ReleaseQueuedRecord(info);
    }
}

bool CacheUnloadRing::WantsRecord(const HandleObjectInfo& info) const {
    if (info.HasFlags(eHandleFlag_QueuedForUnload))
        return false;
    // Burst mode lifts the protection of keep-resident records.
    if (!mbBurst && CacheRecord::IsSparedAsKeepResident(info))
        return false;
    if (!CacheRecord::IsUnloadCandidate(info, mStepRenderUse))
        return false;
    if (CacheRecord::GetAge(info, mStepFrame) <= kMinQueueAge)
        return false;
    return SuitsMode(info.mpObjectDescription);
}

int32_t CacheUnloadRing::VisitForCollect(HandleObjectInfo* info, void* ring) {
    return static_cast<CacheUnloadRing*>(ring)->Collect(info);
}

// A record that isn't queued may be dropped from the registry instead. One already in the ring
// isn't, because the ring's reference brings its count above the single one IsDroppable requires.
int32_t CacheUnloadRing::Collect(HandleObjectInfo* info) {
    bool remove = false;
    if (WantsRecord(*info))
        Enqueue(info);
    else
        remove = CacheRecord::IsDroppable(*info);

    // The decrement comes first so that every visit uses budget, whether or not it queued
    // anything.
    const bool stop = --mStepBudget <= 0 || mCount >= kCapacity;
    if (remove)
        return stop ? HandleObjectInfoRegistry::eVisit_RemoveAndStop : HandleObjectInfoRegistry::eVisit_Remove;
    return stop ? HandleObjectInfoRegistry::eVisit_Stop : HandleObjectInfoRegistry::eVisit_Continue;
}

// Sorts the chosen entries among their own slots and leaves the others in place. Positions must be
// ascending for the earliest key to land nearest the head, and count must not exceed kWindowSize.
// Keys are computed once beforehand, so a clock can't change the order during the sort.
void CacheUnloadRing::SortPositions(const uint32_t* positions, uint32_t count) {
    struct Keyed {
        CacheEvictionKey key;
        HandleObjectInfo* info;
    };
    Keyed keyed[kWindowSize];
    const int32_t frame = FrameTimer::GetFrameCounter();
    const float gameTime = FrameTimer::GetGameTime();
    for (uint32_t i = 0; i < count; ++i) {
        HandleObjectInfo* const info = EntryAt(positions[i]);
        keyed[i] = {CacheRecord::GetEvictionKey(*info, frame, gameTime), info};
    }
    std::stable_sort(keyed, keyed + count, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (uint32_t i = 0; i < count; ++i)
        EntryAt(positions[i]) = keyed[i].info;
}

void CacheUnloadRing::SortEntries() {
    static_assert(kCapacity / kSortPhases <= kWindowSize, "a strided set must fit the sort buffer");
    uint32_t positions[kWindowSize];

    // Every sixteenth entry from the phase, up to (not including) the last
    // position of that stride at or below the count.
    const uint32_t phase = uint32_t(mSortPhase) % kSortPhases;
    // With 100 entries and phase 3, last is 3 + 97 / 16 * 16 = 99, so positions 3, 19, 35, 51, 67
    // and 83 are sorted. These wide strides carry entries far along the queue in one step.
    if (mCount >= phase) {
        const uint32_t last = phase + (mCount - phase) / kSortPhases * kSortPhases;
        if (phase < last && last < mCount) {
            uint32_t n = 0;
            for (uint32_t position = phase; position < last; position += kSortPhases)
                positions[n++] = position;
            SortPositions(positions, n);
        }
    }
    mSortPhase = int32_t((uint32_t(mSortPhase) + 1) % kSortPhases);

    // The window is twice its advance, so neighbouring windows share 32 entries and an entry can
    // be carried from one into the next. With 100 entries and no pops the windows are 0-63, 32-95,
    // 64-99 and 96-99; the next start, 128, is past the end and resets to 0.
    const uint32_t begin = std::min(mWindowPosition, mCount);
    const uint32_t end = std::min(mWindowPosition + kWindowSize, mCount);
    if (begin < end) {
        uint32_t n = 0;
        for (uint32_t position = begin; position < end; ++position)
            positions[n++] = position;
        SortPositions(positions, n);
        mWindowPosition += kWindowAdvance;
    } else {
        mWindowPosition = 0;
    }
}

void CacheUnloadRing::UnloadFromHead() {
    // Read once, so unloads made in this step don't alter the decision for later entries.
    const bool pressure = HasPressure();
    const int32_t frame = FrameTimer::GetFrameCounter();
    uint32_t taken = 0;
    uint32_t unloaded = 0;
    while (mCount > 0 && taken < kMaxTakenPerStep && unloaded < kMaxUnloadsPerStep) {
        const HandleObjectInfo& head = *mEntries[mHead];
        const bool old = CacheRecord::GetAge(head, frame) > kMinQueueAge;
        // The first entry that may not go ends the step, even if one behind it could; the sort is
        // what brings such entries forward.
        if (!(pressure && old) && !CacheRecord::HasKeepUntilPassed(head))
            break;
        HandleObjectInfo* const info = PopHead();
        ++taken;
        // The ring's reference is still held here and released only afterwards, so the record
        // outlives its own unload.
        if (info->Unload())
            ++unloaded;
        ReleaseQueuedRecord(info);
    }
}

void CacheUnloadRing::Step() {
    bool collect = true;
    if (mCount >= kNearlyFull) {
        ReleaseFromTail(kTailRelease);
        // From 900 entries the release leaves 868 and the walk runs; from 1000 it leaves 968 and
        // the walk is skipped. Walks alone therefore can't go beyond 895 + 32 = 927 entries.
        collect = mCount < kNearlyFull;
    }

    if (collect) {
        if (HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get()) {
            mStepBudget = kStepBudget;
            mStepFrame = FrameTimer::GetFrameCounter();
            mStepRenderUse = GetRenderUseCounter();
            if (registry->ForEachFrom(mCursor, &VisitForCollect, this))
                mCursor = HandleObjectInfoRegistry::Cursor();
        }
    }

    SortEntries();
    UnloadFromHead();
}
