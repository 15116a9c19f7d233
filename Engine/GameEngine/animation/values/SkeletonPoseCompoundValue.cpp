/*
 * Mixes bone values held elsewhere into one SkeletonPose. AddValue sorts values into a plain and
 * an additive list, UpdateBoneMap resolves their names to skeleton slots, and ComputeValue
 * evaluates each usable entry and writes its transform and coverage. The slot indices are a cache:
 * adding an entry clears mpSkeleton, which forces the next compute to resolve the names again.
 * Instances live in a block pool, and the ownership flag decides whether the destructor releases
 * the values.
 */
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/SkeletonPoseValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/String.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>

namespace {

// The pool is looked up once, on first use, by the size of this class; later allocations and frees
// go through the same pointer.
BlockPool* CompoundPool() {
    static BlockPool* const pool = BlockPool::FindForSize(sizeof(SkeletonPoseCompoundValue));
    return pool;
}

} // namespace

// Being noexcept, this may return null, and a new expression then skips the constructor and yields
// null. Create depends on that for its own null check.
void* SkeletonPoseCompoundValue::operator new(size_t size) noexcept {
    BlockPool* const pool = CompoundPool();
    return pool ? pool->Alloc(uint32_t(size), "SkeletonPoseCompoundValue") : nullptr;
}

void SkeletonPoseCompoundValue::operator delete(void* block) noexcept {
    if (block)
        CompoundPool()->Free(block);
}

SkeletonPoseCompoundValue* SkeletonPoseCompoundValue::Create() {
    auto* const compound = new SkeletonPoseCompoundValue();
    if (!compound)
        return nullptr;
    compound->SetName(Symbol(kName));
    compound->SetKind(eKindSkeletonPose);
    compound->SetFlagBits(kFlagRuntime);
    return compound;
}

// The cached slot indices come along with the entries, so mpSkeleton, the bone count and the
// mirror state are copied too and the map stays valid. Since the source still releases the values,
// a copy must not be computed after its source is destroyed.
SkeletonPoseCompoundValue::SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue& other)
    : AnimationValueInterfaceBase(other), mEntries(other.mEntries), mAdditiveEntries(other.mAdditiveEntries),
      mpSkeleton(other.mpSkeleton), mSkeletonBones(other.mSkeletonBones), mbMirrored(other.mbMirrored),
      mbOwnsValues(false) {}

SkeletonPoseCompoundValue::~SkeletonPoseCompoundValue() {
    if (!mbOwnsValues)
        return;
    for (DCArray<Entry>* entries : {&mEntries, &mAdditiveEntries}) {
        for (Entry& entry : *entries) {
            AnimationMixerBase::ReleaseContributionValue(entry.mpValue);
            // The other methods test mpValue for null, so a cleared entry reads as empty, not as a
            // released value.
            entry.mpValue = nullptr;
        }
    }
}

// Looks through both lists, so a name held as a plain value also blocks an additive one, and the
// reverse.
bool SkeletonPoseCompoundValue::ContainsName(Symbol name) const {
    const auto holds = [name](const Entry& entry) { return entry.mpValue && entry.mpValue->GetName() == name; };
    return std::any_of(mEntries.begin(), mEntries.end(), holds) ||
           std::any_of(mAdditiveEntries.begin(), mAdditiveEntries.end(), holds);
}

bool SkeletonPoseCompoundValue::AddValue(AnimationValueInterfaceBase* value, float weight) {
    if (!value || !value->TestFlags(kFlagNoCollectName))
        return false;
    // The first value offered settles the compound's flag, even if its weight then keeps it out of
    // the lists.
    if (mEntries.GetSize() == 0 && mAdditiveEntries.GetSize() == 0) {
        SetFlagBits(kFlagNoCollectName);
    } else if (!TestFlags(kFlagNoCollectName)) {
        ConsolePrintf("Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s\n",
                      String::EmptyString.c_str(), value->GetName().AsCrcText());
        return false;
    }
    // Written as a negated comparison so that a NaN weight is dropped as well. A weight of exactly
    // 0.00001 is dropped, and a repeated name keeps the entry and weight it had first.
    if (!(weight > kMinWeight) || ContainsName(value->GetName()))
        return true;
    const bool bAdditive = GetBlendFlags(value) != 0;
    Entry* const entry = bAdditive ? mAdditiveEntries.AddElement() : mEntries.AddElement();
    if (!entry)
        return false;
    if (bAdditive)
        SetFlagBits(kFlagAdditive);
    entry->mpValue = value;
    entry->mWeight = weight;
    entry->mSkeletonIndex = -1;
    // The new entry has no slot yet. Forgetting the skeleton makes the next UpdateBoneMap run in
    // full; otherwise its early return would leave the index at -1 and the bone would be skipped.
    mpSkeleton = nullptr;
    return true;
}

// Does nothing while the skeleton, its bone count and the mirror state all match the last call.
// The count is compared as well as the address, so a skeleton that gained or lost bones in place
// is mapped again.
void SkeletonPoseCompoundValue::UpdateBoneMap(const Skeleton& skeleton, bool bMirrored) {
    if (mpSkeleton == &skeleton && mSkeletonBones == skeleton.GetBoneCount() && mbMirrored == bMirrored)
        return;
    for (DCArray<Entry>* entries : {&mEntries, &mAdditiveEntries}) {
        for (Entry& entry : *entries) {
            int32_t bone = entry.mpValue ? skeleton.IndexOf(entry.mpValue->GetName()) : -1;
            // With mirroring, a value named after bone 4 whose mirror bone is 7 is cached as 7, so
            // it reads weight 7 and writes slot 7. A name the skeleton lacks stays at -1.
            if (bMirrored && bone >= 0)
                bone = skeleton.GetMirrorBone(bone);
            entry.mSkeletonIndex = bone;
        }
    }
    mpSkeleton = &skeleton;
    mSkeletonBones = skeleton.GetBoneCount();
    mbMirrored = bMirrored;
}

void SkeletonPoseCompoundValue::CollectName(Set<Symbol, std::less<Symbol>>& names) const {
    for (const DCArray<Entry>* entries : {&mEntries, &mAdditiveEntries})
        for (const Entry& entry : *entries)
            if (entry.mpValue)
                entry.mpValue->CollectName(names);
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueType() const {
    return ::GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<SkeletonPoseCompoundValue>();
}

void SkeletonPoseCompoundValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                             const float* contribution) {
    if (!out)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(out);
    float* const coverage = pose.GetCoverage();
    if (!coverage)
        return;
    // The controller may be null, which counts as not mirrored. The map must be brought up to date
    // before the loop reads any index.
    const bool bMirrored = controller && controller->IsMirrored();
    UpdateBoneMap(pose.GetSkeleton(), bMirrored);

    // A bone value's script may add bones (by index, then) or release what
    // the compound holds (it waits until the compound is done).
    const AnimationWalkScope walk;
    float sum = 0.0f;
    for (const DCArray<Entry>* entries : {&mEntries, &mAdditiveEntries}) {
        const bool bAdditive = entries == &mAdditiveEntries;
        // The size is read again on each pass because computing a value may add entries. Those
        // start with index -1, so this walk passes over them and the next compute maps them.
        for (int32_t i = 0; i < entries->GetSize(); ++i) {
            const Entry& entry = (*entries)[i];
            const int32_t bone = entry.mSkeletonIndex;
            if (!entry.mpValue || bone < 0 || bone >= pose.GetSlotCount())
                continue;
            const float boneWeight = contribution ? contribution[bone] : 1.0f;
            if (!(boneWeight > kMinWeight))
                continue;
            ComputedValue<Transform> record;
            // The value gets a single combined weight: an entry weight of 0.5 on a bone weighted
            // 0.5 is computed at 0.25.
            const float weight = entry.mWeight * boneWeight;
            // Adding an entry may move the array, so the entry reference must not be used after
            // this call. The slot index was copied out beforehand for that reason.
            entry.mpValue->ComputeValue(&record, controller, time, &weight);
            // The map has already chosen the opposite slot; the transform itself still has to be
            // mirrored.
            if (bMirrored)
                MirrorPoseTransform(bAdditive ? record.mAdditiveValue : record.mValue);
            if (bAdditive)
                pose.SetAdditiveTransform(bone, record.mAdditiveValue);
            pose.SetBoneTransform(bone, record.mValue);
            // Coverage is the larger of the two contributions: position 0.25 and rotation 0.75
            // give 0.75. Slots of skipped entries keep their coverage and add nothing to the sum.
            coverage[bone] = std::max(record.mPosContribution, record.mRotContribution);
            sum += coverage[bone];
        }
    }
    pose.SetCoverageStateFromSum(sum);
}

void MetaClassBuilder<SkeletonPoseCompoundValue>::Build(MetaClassDescription& description) {
    // Static, so the record passed by address stays valid after Build returns. The entry lists are
    // not described as members.
    static MetaMemberDescription member;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase", 0, MemberFlag_BaseClass,
         GetMetaClassDescription<AnimationValueInterfaceBase>()},
    };
    ContainerMeta::AddMembers(description, &member, layout, 1);
}

const MetaObjectOperations* MetaClassBuilder<SkeletonPoseCompoundValue>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<SkeletonPoseCompoundValue>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}
