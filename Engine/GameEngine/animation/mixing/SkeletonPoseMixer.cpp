/*
 * Blends the values of several playback controllers into one skeleton pose, weighted per bone and
 * layered by priority. ComputeValue sorts the entries, computes a single one straight into the
 * caller's pose, and gives several to SkeletonPoseWalk, whose Allocate must succeed before Run.
 * Run computes each entry into a record, CombineLayerEntries averages those of equal priority into
 * a layer, and CombineLayers blends the layers from the lowest priority up. Beside this, additive
 * poses are composed into the result and lower the pass-through weight left for later layers.
 * AddValue wraps single-transform values in a compound so that they fit the same lists.
 */
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Unity builds share one scope between files: the helpers keep a namespace of their own.
namespace SkeletonMix {

using Pose = SkeletonPose;

// The arithmetic below steps through a pose with fixed offsets of 4, 8 up to 24, so it depends on
// four lanes and on seven rows: translation x, y, z, then quaternion x, y, z, w.
constexpr uint32_t kLanes = Pose::kLanes;
constexpr uint32_t kGroupFloats = Pose::kGroupFloats;
// Sums of coverage and quaternion lengths are floored at this.
constexpr float kFloor = 0.000001f;
// Memberships from this up put a bone in a group.
constexpr float kMinMembership = 0.5f;

BlockPool* PoseMixerPool() {
    // Looked up once, on first use; the result is kept for the rest of the run, even if it is
    // null.
    static BlockPool* const pool = BlockPool::FindByName("AnimationMixerBase");
    return pool;
}

// With 28 floats in a group, group 1, row 3, lane 2 is 28 + 12 + 2 = 42: the quaternion x of the
// seventh bone.
uint32_t Index(uint32_t group, uint32_t row, uint32_t lane) { return group * kGroupFloats + row * kLanes + lane; }

float Sum(const float* values, int32_t count) {
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

void Normalize(float& x, float& y, float& z, float& w) {
    // The floor applies to the squared length, so the scale is at most about 1000 and an all-zero
    // quaternion stays zero instead of dividing by 0.
    const float scale = 1.0f / std::sqrt(std::max(x * x + y * y + z * z + w * w, kFloor));
    x *= scale;
    y *= scale;
    z *= scale;
    w *= scale;
}

// accumulated = accumulated ∘ delta per bone, the delta first scaled by the
// remaining weight when one is given.
void ComposeAdditive(float* accumulated, const float* delta, const float* remaining, int32_t groups) {
    for (uint32_t g = 0; g < uint32_t(groups); ++g) {
        for (uint32_t l = 0; l < kLanes; ++l) {
            float* const p = accumulated + Index(g, 0, l);
            const float* const d = delta + Index(g, 0, l);
            float tx = d[0], ty = d[4], tz = d[8];
            float qx = d[12], qy = d[16], qz = d[20], qw = d[24];
            if (remaining) {
                const float x = remaining[g * kLanes + l];
                // Scales a rotation by blending from identity, using the identity of the same sign
                // as qw so the blend goes the short way. Half of a 180 degree turn about z, (0, 0,
                // 1, 0), becomes (0, 0, 0.5, 0.5) and after normalizing a 90 degree turn. A weight
                // of 0 gives identity.
                const float s = qw >= 0.0f ? 1.0f : -1.0f;
                tx *= x, ty *= x, tz *= x;
                qx *= x, qy *= x, qz *= x;
                qw = (qw - s) * x + s;
                Normalize(qx, qy, qz, qw);
            }
            // The old rotation is copied because the product below overwrites it row by row while
            // later rows still need it.
            const float px = p[12], py = p[16], pz = p[20], pw = p[24];
            // The delta's translation turned by the accumulated rotation.
            const float ux = 2.0f * (py * tz - pz * ty);
            const float uy = 2.0f * (pz * tx - px * tz);
            const float uz = 2.0f * (px * ty - py * tx);
            // With u = 2·(p × t), the turned translation is t + pw·u + p × u, which needs no
            // rotation matrix.
            p[0] += tx + pw * ux + (py * uz - pz * uy);
            p[4] += ty + pw * uy + (pz * ux - px * uz);
            p[8] += tz + pw * uz + (px * uy - py * ux);
            // Quaternion product with the accumulated rotation on the left, so the delta acts in
            // the bone's frame as accumulated so far.
            p[12] = pw * qx + px * qw + py * qz - pz * qy;
            p[16] = pw * qy - px * qz + py * qw + pz * qx;
            p[20] = pw * qz + px * qy - py * qx + pz * qw;
            p[24] = pw * qw - px * qx - py * qy - pz * qz;
        }
    }
}

TransitionMap* LoadedTransitionMap(const HandleBase& handle) {
    // The type is compared first because the static_cast does not check it. Null makes
    // ComputeWeights use the contribution unmapped.
    if (handle.IsEmpty() || handle.GetTypeDescription() != GetMetaClassDescription<TransitionMap>())
        return nullptr;
    return static_cast<TransitionMap*>(handle.GetHandleObjectPointer());
}

// Computes one contribution into `pose` with the output-visible flag set as
// asked for the length of the compute.
void ComputeContribution(const AnimationMixerValueInfo& entry, Pose& pose, const float* weights, bool bVisible) {
    PlaybackController& controller = *entry.mpController;
    const bool bWasVisible = (controller.GetFlags() & PlaybackController::kFlagOutputVisible) != 0;
    controller.SetOutputVisible(bVisible);
    entry.mpValue->ComputeValue(&pose, &controller, controller.GetSynchronisedTime(), weights);
    controller.SetOutputVisible(bWasVisible);
}

// The per-bone scratch of one mix.
struct BoneWeights {
    float* mpEntry = nullptr;   // the entry's table times its (remapped) contribution
    float* mpValue = nullptr;   // the same times the caller's table: what the value gets
};

// What is shared by the one- and several-contribution mixes.
struct MixContext {
    Pose& mOut;
    Skeleton& mSkeleton;
    int32_t mSlots;
    const float* mpFull;
    const float* mpTable;

    // A full-weight table handed out earlier may be shorter than the pose.
    const float* EntryTable(const AnimationMixerValueInfo& entry) const {
        // A missing table, or one of the shared full-weight tables, is replaced by the full table
        // fetched for this pose's slot count.
        return entry.mpContribution && !AnimationFullWeights::Holds(entry.mpContribution) ? entry.mpContribution
                                                                                          : mpFull;
    }

    void ComputeWeights(const AnimationMixerValueInfo& entry, const BoneWeights& weights) const {
        PlaybackController& controller = *entry.mpController;
        const float contribution = GetWeightContribution(controller);
        TransitionMap* const map = LoadedTransitionMap(entry.mhTransitionMap);
        const float* const table = EntryTable(entry);
        const int32_t bones = mSkeleton.GetBoneCount();
        // A slot past the skeleton's last bone has no group membership to look up and takes the
        // plain contribution.
        for (int32_t b = 0; b < mSlots; ++b) {
            const float remapped =
                map && b < bones
                    ? AnimationMixer<SkeletonPose>::GetTransitionRemapWeight(*map, mSkeleton, b, contribution)
                    : contribution;
            // An entry table of 0.5, a contribution of 0.8 and a caller's table of 0.5 give 0.4
            // here and 0.2 below. The first scales the pass-through, the second goes to the value.
            weights.mpEntry[b] = table[b] * remapped;
            weights.mpValue[b] = weights.mpEntry[b] * mpTable[b];
        }
    }

    // pass-through[b] = (pass-through[b] × mix − 1) × entry weight[b] + 1.
    static void ScalePassThrough(float* passThrough, const float* passed, float mix, const float* entryWeights,
                                 int32_t slots) {
        // A passed weight of 0.5 with mix 1 and entry weight 0.5 gives (0.5 − 1) × 0.5 + 1 = 0.75.
        // An entry weight of 0 gives 1, so the entry takes nothing away. Source and target may be
        // the same array, as each slot is read before it is written.
        for (int32_t b = 0; b < slots; ++b)
            passThrough[b] = (passed[b] * mix - 1.0f) * entryWeights[b] + 1.0f;
    }
};

void ReportScratchShortage(int32_t slots, int32_t contributions) {
    // One flag for all mixers: only the first shortage is printed, so a mix that fails on every
    // evaluation does not flood the console.
    static bool sbReported = false;
    if (!sbReported)
        ConsolePrintf("AnimationMixer<SkeletonPose>: the scratch heap cannot hold a mix of %d contributions over %d "
                      "bones\n",
                      contributions, slots);
    sbReported = true;
}

// The walk over several contributions.
class SkeletonPoseWalk {
public:
    // The context is kept by reference and must outlive the walk, as must the scratch scope that
    // Allocate draws from.
    SkeletonPoseWalk(const MixContext& context, int32_t lowestBlocking, bool bSkipPaused)
        : mContext(context), mLowestBlocking(lowestBlocking), mbSkipPaused(bSkipPaused) {}

    ~SkeletonPoseWalk() {
        // The records were built by placement new in scratch memory, so only their destructors run
        // here; the bytes go back with the scope. After a failed Allocate the count is 0 and
        // nothing is destroyed.
        for (int32_t i = 0; i < mRecordsMade; ++i)
            mpRecords[i].~Pose();
    }

    // Carves every array and record of the walk out of one scratch block.
    bool Allocate(TempHeapScope& scope, int32_t contributions, bool bUpper) {
        // Sizes are computed in 64 bits, so a large mix is caught by the limit check below instead
        // of wrapping to a small request.
        const uint64_t slots = uint64_t(mContext.mSlots);
        // Five tables are needed when upper layers take part, as these also track remaining weight
        // and pass-through; otherwise three. For 64 slots that is 1280 or 768 bytes.
        const uint64_t arrays = (bUpper ? 5 : 3) * slots * sizeof(float);
        // Rounded up to a multiple of 16 so the pose data behind the records keeps its alignment:
        // 200 bytes become 208.
        const uint64_t records = (2 * uint64_t(contributions) * sizeof(Pose) + 15) / 16 * 16;
        const uint64_t entryBytes = Pose::GetBlockBytes(mContext.mSlots, bUpper);
        const uint64_t layerBytes = Pose::GetBlockBytes(mContext.mSlots, false);
        const uint64_t total = arrays + records + uint64_t(contributions) * (entryBytes + layerBytes);
        if (total > UINT32_MAX)
            return false;
        auto* const block = static_cast<uint8_t*>(scope.Alloc(uint32_t(total), Pose::kAlignment));
        if (!block)
            return false;
        auto* floats = reinterpret_cast<float*>(block);
        mpAccumulated = floats;
        mWeights.mpEntry = floats + slots;
        mWeights.mpValue = floats + 2 * slots;
        if (bUpper) {
            mpRemaining = floats + 3 * slots;
            mpLayerPass = floats + 4 * slots;
        }
        mpRecords = reinterpret_cast<Pose*>(block + arrays);
        mpEntryData = reinterpret_cast<float*>(block + arrays + records);
        mpLayerData = reinterpret_cast<float*>(block + arrays + records + uint64_t(contributions) * entryBytes);
        mEntryFloats = uint32_t(entryBytes / sizeof(float));
        mLayerFloats = uint32_t(layerBytes / sizeof(float));
        // Two records per contribution: one for the entry and one for a layer, since in the
        // extreme case every entry has a priority of its own. The count grows with each record
        // built, which tells the destructor what to destroy.
        for (; mRecordsMade < 2 * contributions; ++mRecordsMade)
            new (&mpRecords[mRecordsMade]) Pose(mContext.mSkeleton);
        mpEntries = mpRecords;
        mpLayers = mpRecords + contributions;
        mCapacity = contributions;
        return true;
    }

    void Run(const AnimationMixerValueList& active) {
        const int32_t slots = mContext.mSlots;
        int32_t current = active.mpHead->mpController->GetPriority();
        // The same test on the same head decided what Allocate carved, so mpRemaining and
        // mpLayerPass exist whenever this is true. It later only changes from true to false.
        bool bUpper = current >= mLowestBlocking;
        const bool bStartedUpper = bUpper;
        std::fill_n(mpAccumulated, slots, 0.0f);
        if (bUpper) {
            std::fill_n(mpRemaining, slots, 1.0f);
            std::fill_n(mpLayerPass, slots, 1.0f);
        }
        bool bStopped = false;
        // Never more entries than records, whatever a value's script adds.
        int32_t visited = 0;
        for (const AnimationMixerValueInfo* entry = active.mpHead; entry && visited < mCapacity; entry = entry->mpNext) {
            if (entry->mbReleased)
                continue;
            ++visited;
            PlaybackController& controller = *entry->mpController;
            const int32_t priority = controller.GetPriority();
            if (priority != current) {
                // Must come before the flush test, which reads the remaining state that this
                // updates.
                if (bUpper)
                    FoldLayerPass();
                // A full layer hides the absolute poses of all lower ones, so the walk can end. In
                // the upper layers it goes on while some weight remains, because additive poses
                // further down can still contribute. Flush runs only for a layer with at least one
                // entry.
                if (mLayerEntries > 0 && Flush() && (!bUpper || mRemainingState == Pose::eStateNone)) {
                    bStopped = true;
                    break;
                }
                current = priority;
                mLayerEntries = 0;
                // Coverage is summed per layer; sums left from the previous one would make this
                // layer's weights too small.
                std::fill_n(mpAccumulated, slots, 0.0f);
                if (bUpper && priority < mLowestBlocking)
                    bUpper = false;
            }
            // Placed after the priority change, so a paused entry can still close the previous
            // layer.
            if (mbSkipPaused && IsRootPaused(&controller))
                continue;
            Pose& record = mpEntries[mLayerEntries];
            record.AllocateIn(mpEntryData + size_t(mLayerEntries) * mEntryFloats, bUpper);
            record.SetContributionTable(mContext.EntryTable(*entry));
            // Overwrites both weight tables, so whatever still needs this entry's weights has to
            // be done before the next one is reached.
            mContext.ComputeWeights(*entry, mWeights);
            // Once nothing remains for lower contributions the value is still computed, but with
            // the output-visible flag off. Below the upper layers the controller's flag is left as
            // it is.
            if (bUpper)
                ComputeContribution(*entry, record, mWeights.mpValue, mRemainingState != Pose::eStateNone);
            else
                entry->mpValue->ComputeValue(&record, &controller, controller.GetSynchronisedTime(),
                                             mWeights.mpValue);
            // An entry that covers no bone does not advance the index, so the next one reuses its
            // record. Its additive part is still taken below, before that happens.
            if (record.GetCoverageState() != Pose::eStateNone) {
                const float* const coverage = record.GetCoverage();
                for (int32_t b = 0; b < slots; ++b)
                    mpAccumulated[b] += coverage[b];
                ++mLayerEntries;
            }
            const float mix = controller.GetAdditiveMix();
            if (bUpper && (entry->mpValue->IsAdditive() || mix != 1.0f))
                AddAdditive(record, mix);
        }
        // No change of priority follows the last layer, so it is flushed here. After an early stop
        // the layer is already flushed, though its entry count is still set, and flushing again
        // would add it twice.
        if (!bStopped && mLayerEntries > 0)
            Flush();
        Pose& out = mContext.mOut;
        if (mLayers > 0)
            AnimationMixer<SkeletonPose>::CombineLayers(out, mpLayers, mLayers);
        // The last upper layer may not have been folded yet, so its pass-through is multiplied in
        // here: 0.5 remaining and a layer pass of 0.8 leave 0.4.
        if (bStartedUpper && out.GetPassThrough()) {
            float* const passThrough = out.GetPassThrough();
            for (int32_t b = 0; b < slots; ++b)
                passThrough[b] = mpRemaining[b] * mpLayerPass[b];
            out.SetPassThroughState(Pose::StateFromSum(Sum(passThrough, slots), slots));
        }
    }

private:
    // The finished layer's pass-through joins the remaining weight.
    void FoldLayerPass() {
        const int32_t slots = mContext.mSlots;
        // None sets the remaining weight to 0 without multiplying, Partial multiplies slot by
        // slot, so 0.5 and 0.5 leave 0.25, and Full changes nothing. The layer's pass-through then
        // starts again from 1.
        if (mLayerPassState == Pose::eStateNone) {
            std::fill_n(mpLayerPass, slots, 1.0f);
            std::fill_n(mpRemaining, slots, 0.0f);
            mRemainingState = Pose::eStateNone;
        } else if (mLayerPassState == Pose::eStatePartial) {
            for (int32_t b = 0; b < slots; ++b)
                mpRemaining[b] *= mpLayerPass[b];
            std::fill_n(mpLayerPass, slots, 1.0f);
            mRemainingState = Pose::StateFromSum(Sum(mpRemaining, slots), slots);
        }
        mLayerPassState = Pose::eStateFull;
    }

    // Combines the layer's entries into the next layer record and brings
    // its coverage to the result; whether the layer is full.
    bool Flush() {
        Pose& layer = mpLayers[mLayers];
        // Layers carry no additive pose of their own; that part goes straight to the result in
        // AddAdditive.
        layer.AllocateIn(mpLayerData + size_t(mLayers) * mLayerFloats, false);
        AnimationMixer<SkeletonPose>::CombineLayerEntries(mpEntries, mLayerEntries, mpAccumulated, layer);
        ++mLayers;
        Pose& out = mContext.mOut;
        float* const coverage = out.GetCoverage();
        const float* const layerCoverage = layer.GetCoverage();
        const int32_t slots = mContext.mSlots;
        if (layer.GetCoverageState() == Pose::eStateFull) {
            out.SetCoverageState(Pose::eStateFull);
            std::copy_n(layerCoverage, slots, coverage);
            return true;
        }
        out.SetCoverageState(Pose::eStatePartial);
        // Coverage of layers is not added up: 0.3 and 0.6 give 0.6. CombineLayers later divides by
        // this maximum, so a layer's share is relative to the best covered one.
        for (int32_t b = 0; b < slots; ++b)
            coverage[b] = std::max(coverage[b], layerCoverage[b]);
        return false;
    }

    // An additive or partly mixed contribution lowers the layer's
    // pass-through and composes its additive pose into the result's.
    void AddAdditive(const Pose& record, float mix) {
        const int32_t slots = mContext.mSlots;
        const float* const passed = record.GetPassThrough();
        float* const f = mWeights.mpValue;   // the value's weights are spent
        // Uses the entry's weights without the caller's table, which is why ComputeWeights keeps
        // the two products apart.
        MixContext::ScalePassThrough(f, passed, mix, mWeights.mpEntry, slots);
        Pose& out = mContext.mOut;
        float* const additive = out.GetAdditivePose();
        // The first additive pose is copied unscaled. That is sound because only this method
        // lowers the pass-through, so the remaining weight is still 1 everywhere.
        if (!mbAdditiveSeen) {
            std::copy_n(f, slots, mpLayerPass);
            if (additive)
                std::memcpy(additive, record.GetAdditivePose(), size_t(slots) * Pose::kRows * sizeof(float));
            mbAdditiveSeen = true;
        } else {
            // Within one layer the pass-throughs do not multiply; the smallest wins, so 0.7 and
            // 0.4 leave 0.4. Multiplying happens only between layers, in FoldLayerPass.
            for (int32_t b = 0; b < slots; ++b)
                mpLayerPass[b] = std::min(mpLayerPass[b], f[b]);
            // Scaled by what the higher layers left over, not by this layer's own pass-through. A
            // full state passes null and skips the scaling.
            if (additive)
                ComposeAdditive(additive, record.GetAdditivePose(),
                                mRemainingState == Pose::eStateFull ? nullptr : mpRemaining, out.GetGroupCount());
        }
        mLayerPassState = Pose::StateFromSum(Sum(mpLayerPass, slots), slots);
    }

    const MixContext& mContext;
    const int32_t mLowestBlocking;
    const bool mbSkipPaused;

    float* mpAccumulated = nullptr;   // coverage of the current layer's entries
    BoneWeights mWeights;
    float* mpRemaining = nullptr;     // X: what the finished layers leave
    float* mpLayerPass = nullptr;     // Y: the current layer's pass-through
    // These two states summarise mpRemaining and mpLayerPass, and decisions are made on them
    // without reading the tables, so every change to a table has to renew its state.
    int32_t mRemainingState = Pose::eStateFull;
    int32_t mLayerPassState = Pose::eStateFull;
    bool mbAdditiveSeen = false;

    Pose* mpRecords = nullptr;
    int32_t mRecordsMade = 0;
    // Number of entry records, and equally of layer records, that Run may use.
    int32_t mCapacity = 0;
    Pose* mpEntries = nullptr;
    Pose* mpLayers = nullptr;
    float* mpEntryData = nullptr;
    float* mpLayerData = nullptr;
    // Distance in floats from one record's pose data to the next; an entry's block can be larger
    // than a layer's because it may include the additive part.
    uint32_t mEntryFloats = 0;
    uint32_t mLayerFloats = 0;
    int32_t mLayerEntries = 0;
    int32_t mLayers = 0;
};

} // namespace SkeletonMix

// The class's operator new is noexcept and may return null; the constructor is then skipped and
// the caller gets null.
AnimationMixer<SkeletonPose>* AnimationMixer<SkeletonPose>::New() { return new AnimationMixer(); }

void* AnimationMixer<SkeletonPose>::operator new(size_t size) noexcept {
    using namespace SkeletonMix;
    // Blocks of the pool have a fixed size, so a mixer that outgrows them fails to compile instead
    // of overrunning its block.
    static_assert(sizeof(AnimationMixer) <= kAnimationMixerBlockSize);
    BlockPool* const pool = PoseMixerPool();
    return pool ? pool->Alloc(uint32_t(size), "AnimationMixer") : nullptr;
}

void AnimationMixer<SkeletonPose>::operator delete(void* block) noexcept {
    using namespace SkeletonMix;
    // A non-null block can only have come from the pool, so the pool is known to exist here.
    if (block)
        PoseMixerPool()->Free(block);
}

void AnimationMixer<SkeletonPose>::CollectName(Set<Symbol, std::less<Symbol>>& names) const {
    for (const AnimationMixerValueList* list : {&GetActiveList(), &GetInactiveList()})
        for (const AnimationMixerValueInfo* entry = list->mpHead; entry; entry = entry->mpNext)
            entry->mpValue->CollectName(names);
}

MetaClassDescription* AnimationMixer<SkeletonPose>::GetValueType() const {
    return ::GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* AnimationMixer<SkeletonPose>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<AnimationMixer<SkeletonPose>>();
}

float AnimationMixer<SkeletonPose>::GetTransitionRemapWeight(TransitionMap& map, const Skeleton& skeleton,
                                                             int32_t bone, float contribution) {
    using namespace SkeletonMix;
    // A slot without a skeleton entry keeps its contribution unmapped.
    if (bone < 0 || bone >= skeleton.mEntries.GetSize())
        return contribution;
    const Map<String, float>& membership = skeleton.mEntries[bone].mResourceGroupMembership;
    int32_t best = -1;
    float weight = contribution;
    for (auto& [group, info] : map.mTransitionRemappers) {
        const auto member = membership.find(group);
        // The group with the highest priority decides, and on a tie the first one met stays.
        // Starting from −1 means a negative priority is not chosen. The negated comparison also
        // rejects a membership that is not a number.
        if (member == membership.end() || !(member->second >= kMinMembership) || info.mPriority <= best)
            continue;
        best = info.mPriority;
        // Remaps the original contribution each time, so a better group replaces the earlier
        // result and the curves do not stack.
        weight = info.mRemapper.Remap(contribution);
    }
    return weight;
}

void AnimationMixer<SkeletonPose>::CombineLayerEntries(const SkeletonPose* entries, int32_t count,
                                                       const float* accumulated, SkeletonPose& layer) {
    using namespace SkeletonMix;
    float* const pose = layer.GetAbsolutePose();
    float* const coverage = layer.GetCoverage();
    bool bFull = true;
    // The layer counts as full only if every one of its entries is full.
    for (int32_t k = 0; k < count; ++k)
        bFull = bFull && entries[k].GetCoverageState() == Pose::eStateFull;
    // A group of four bones at a time, one lane per bone, summed in locals.
    for (uint32_t g = 0; g < uint32_t(layer.GetGroupCount()); ++g) {
        float inverse[kLanes], sum[kGroupFloats], covered[kLanes];
        // Turns coverages into shares of 1: two entries of 0.2 each sum to 0.4 and weigh 0.5 each.
        // For a bone no entry covers, the floor avoids a division by 0 and the weights come out as
        // 0.
        for (uint32_t l = 0; l < kLanes; ++l)
            inverse[l] = 1.0f / std::max(accumulated[g * kLanes + l], kFloor);
        // The first entry starts the sums, so at least one entry is required.
        const float* const first = entries[0].GetAbsolutePose() + g * kGroupFloats;
        const float* const firstCovered = entries[0].GetCoverage() + g * kLanes;
        for (uint32_t l = 0; l < kLanes; ++l) {
            const float w = firstCovered[l] * inverse[l];
            for (uint32_t r = 0; r < Pose::kRows; ++r)
                sum[r * kLanes + l] = first[r * kLanes + l] * w;
            covered[l] = firstCovered[l];
        }
        for (int32_t k = 1; k < count; ++k) {
            const float* const e = entries[k].GetAbsolutePose() + g * kGroupFloats;
            const float* const entryCovered = entries[k].GetCoverage() + g * kLanes;
            float w[kLanes], s[kLanes];
            for (uint32_t l = 0; l < kLanes; ++l) {
                w[l] = entryCovered[l] * inverse[l];
                // q and −q are the same rotation, but adding them would cancel out. The dot
                // product with the sum so far tells whether this entry lies on the other side: a
                // weight of 0.25 with a negative dot is added as −0.25.
                const float dot = sum[12 + l] * e[12 + l] + sum[16 + l] * e[16 + l] + sum[20 + l] * e[20 + l] +
                                  sum[24 + l] * e[24 + l];
                // -w when the dot product turns negative (w is never negative): no branch.
                s[l] = w[l] * (1.0f - 2.0f * float(dot * w[l] < 0.0f));
                // The largest coverage, not the sum, is what the layer reports for a bone; the sum
                // only served to normalise the weights.
                covered[l] = std::max(covered[l], entryCovered[l]);
            }
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t l = 0; l < kLanes; ++l)
                    sum[r * kLanes + l] += e[r * kLanes + l] * w[l];
            for (uint32_t r = 3; r < Pose::kRows; ++r)
                for (uint32_t l = 0; l < kLanes; ++l)
                    sum[r * kLanes + l] += e[r * kLanes + l] * s[l];
        }
        std::memcpy(pose + g * kGroupFloats, sum, sizeof(sum));
        std::memcpy(coverage + g * kLanes, covered, sizeof(covered));
    }
    layer.SetCoverageState(bFull ? Pose::eStateFull : Pose::eStatePartial);
}

void AnimationMixer<SkeletonPose>::CombineLayers(SkeletonPose& out, const SkeletonPose* layers, int32_t count) {
    using namespace SkeletonMix;
    float* const pose = out.GetAbsolutePose();
    const float* const coverage = out.GetCoverage();
    const uint32_t groups = uint32_t(out.GetGroupCount());
    // Starts from the last layer, the lowest in priority, and blends the higher ones over it;
    // needs at least one layer.
    std::memcpy(pose, layers[count - 1].GetAbsolutePose(), size_t(groups) * kGroupFloats * sizeof(float));
    for (int32_t k = count - 2; k >= 0; --k) {
        const float* const layerPose = layers[k].GetAbsolutePose();
        const float* const layerCoverage = layers[k].GetCoverage();
        for (uint32_t g = 0; g < groups; ++g) {
            for (uint32_t l = 0; l < kLanes; ++l) {
                const uint32_t b = g * kLanes + l;
                // The layer's share of the best coverage of that bone: 0.5 of 1 moves the pose
                // half way, and a layer holding the maximum replaces what lies below it. With no
                // coverage at all the blend is 0.
                const float blend = layerCoverage[b] / std::max(coverage[b], kFloor);
                float* const p = pose + Index(g, 0, l);
                const float* const q = layerPose + Index(g, 0, l);
                for (uint32_t r = 0; r < 3; ++r)
                    p[r * kLanes] += (q[r * kLanes] - p[r * kLanes]) * blend;
                const float dot = p[12] * q[12] + p[16] * q[16] + p[20] * q[20] + p[24] * q[24];
                // The pose from below is flipped to the layer's side if needed, so the rotation
                // blends the short way.
                const float s = dot >= 0.0f ? 1.0f : -1.0f;
                float rotation[4];
                for (uint32_t r = 3; r < Pose::kRows; ++r) {
                    const float from = s * p[r * kLanes];
                    rotation[r - 3] = from + (q[r * kLanes] - from) * blend;
                }
                // A straight blend between two unit quaternions is shorter than 1, so the length
                // is restored before it is written back.
                Normalize(rotation[0], rotation[1], rotation[2], rotation[3]);
                for (uint32_t r = 3; r < Pose::kRows; ++r)
                    p[r * kLanes] = rotation[r - 3];
            }
        }
    }
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* out, PlaybackController*, float, const float* table) {
    using namespace SkeletonMix;
    // Has to come before the list is read: the walk finds layers by changes of priority, and the
    // head's priority decides how much scratch is carved.
    if (TestFlags(kFlagMixerNeedsSort))
        SortValues();
    const AnimationMixerValueList& active = GetActiveList();
    if (!out || active.mCount == 0)
        return;
    Pose& pose = *static_cast<Pose*>(out);
    if (!pose.GetAbsolutePose() || !pose.GetCoverage())
        return;
    const int32_t slots = pose.GetSlotCount();
    const float* const full = AnimationFullWeights::Get(uint32_t(slots));
    // A full-weight table from the caller is exchanged for one of this pose's slot count, as in
    // EntryTable.
    const MixContext context{pose, pose.GetSkeleton(), slots, full,
                             table && !AnimationFullWeights::Holds(table) ? table : full};
    const bool bSkipPaused = TestFlags(kFlagSkipPaused);
    // What a value's script removes stays readable until the mix is over.
    const AnimationWalkScope removals;
    // Declared before the walk, so the walk's destructor runs while the scratch memory holding its
    // records is still there.
    TempHeapScope scope;

    if (active.mCount == 1) {
        const AnimationMixerValueInfo& entry = *active.mpHead;
        PlaybackController& controller = *entry.mpController;
        // Returning here leaves the caller's pose as it came.
        if (bSkipPaused && IsRootPaused(&controller))
            return;
        // Only the two weight tables are needed, as the value is computed directly into the
        // caller's pose without records or layers.
        auto* const weights = static_cast<float*>(scope.Alloc(2 * uint32_t(slots) * sizeof(float), Pose::kAlignment));
        if (!weights && slots > 0) {
            ReportScratchShortage(slots, 1);
            return;
        }
        const BoneWeights bone{weights, weights + slots};
        context.ComputeWeights(entry, bone);
        pose.SetContributionTable(context.EntryTable(entry));
        ComputeContribution(entry, pose, bone.mpValue, true);
        const float mix = controller.GetAdditiveMix();
        float* const passThrough = pose.GetPassThrough();
        // With a full pass-through and a mix of 1 the formula gives (1 × 1 − 1) × weight + 1 = 1
        // for each bone, so the pass is skipped.
        if (passThrough && !(pose.GetPassThroughState() == Pose::eStateFull && mix == 1.0f)) {
            MixContext::ScalePassThrough(passThrough, passThrough, mix, bone.mpEntry, slots);
            pose.SetPassThroughState(Pose::StateFromSum(Sum(passThrough, slots), slots));
        }
        return;
    }

    const int32_t lowest = GetLowestBlockingPriority();
    SkeletonPoseWalk walk(context, lowest, bSkipPaused);
    // The sorted list has its highest priority at the head; if that is below the lowest blocking
    // one, no entry belongs to the upper layers and the two extra tables are left out.
    if (!walk.Allocate(scope, active.mCount, active.mpHead->mpController->GetPriority() >= lowest)) {
        ReportScratchShortage(slots, active.mCount);
        return;
    }
    walk.Run(active);
}

void AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                            const HandleBase* transitions, const float* table) {
    if (!controller || !value)
        return;
    // Values of other types go in as entries of their own; only single transforms need the
    // compound.
    if (value->GetValueType() != ::GetMetaClassDescription<Transform>()) {
        AnimationMixerBase::AddValue(controller, value, transitions, table);
        return;
    }
    if (value->TestFlags(kFlagMixerNeedsSort))
        SortValuesIfMixer(value);
    const bool bAdditive = value->IsAdditive();
    // Only the first entry of the table is used, as the single weight this value has inside the
    // compound.
    const float weight = table ? table[0] : 1.0f;
    // Only a compound this mixer made takes per-bone values: any other entry
    // of the controller may hold a whole-pose value.
    MetaClassDescription* const compoundType = ::GetMetaClassDescription<SkeletonPoseCompoundValue>();
    for (const AnimationMixerValueList* list : {&GetActiveList(), &GetInactiveList()}) {
        for (AnimationMixerValueInfo* entry = list->mpHead; entry; entry = entry->mpNext) {
            AnimationValueInterfaceBase* const held = entry->mpValue;
            // Additive and absolute values of one controller go to separate compounds, because the
            // mix treats an entry as one or the other. The exact type is compared before the
            // static_cast below.
            if (entry->mpController.Get() != controller || held->IsAdditive() != bAdditive ||
                held->GetMetaClassDescription() != compoundType)
                continue;
            auto* const compound = static_cast<SkeletonPoseCompoundValue*>(held);
            if (compound->GetMaker() == this) {
                compound->AddValue(value, weight);
                return;
            }
        }
    }
    auto* const compound = new SkeletonPoseCompoundValue();
    if (!compound)
        return;
    compound->SetName(GetName());
    compound->SetKind(eKindSkeletonPose);
    compound->SetFlagBits(kFlagRuntime | (bAdditive ? kFlagAdditive : 0u));
    compound->SetMaker(this);
    compound->AddValue(value, weight);
    // The compound's entry reads the full-weight table (null), sized to the pose.
    const uint32_t before = GetValueCount();
    AnimationMixerBase::AddValue(controller, compound, transitions, nullptr);
    if (GetValueCount() == before)
        delete compound;
}

const char* TypeName<AnimationMixer<SkeletonPose>>::Get() {
    // Composed on the first call and reused by later ones.
    static const char* const name = ComposeTemplateTypeName<SkeletonPose>("class AnimationMixer");
    return name;
}

const MetaObjectOperations* MetaClassBuilder<AnimationMixer<SkeletonPose>>::GetObjectOperations() {
    // Static, so the returned pointer stays valid; it is the standard table for this type with the
    // cast to the concrete value added.
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<AnimationMixer<SkeletonPose>>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}

void MetaClassBuilder<AnimationMixer<SkeletonPose>>::Build(MetaClassDescription& description) {
    // Static so that its address outlives this call.
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}
