/*
 * Evaluates keyframes for a whole skeleton at once. SerializeIn loads the samples and checks their
 * counts; ComputeValue then finds the two samples around the time, interpolates each bone into
 * temporary memory and passes the result to StoreTransforms, which sends each transform to its
 * skeleton slot. The slots come from UpdateBoneMap, so it has to run before StoreTransforms. The
 * rest describes the stored members to the meta system.
 */
#include "GameEngine/animation/values/SkeletonPoseValue.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/KeyframedValueHooks.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/playback/AnimationScratchBuffer.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <iterator>

namespace {

using TransformHooks = KeyframedHooks<Transform>;

} // namespace

// The flag tested is the one on each bone entry, not the one on the value itself. Repeated names
// collapse in the set.
void SkeletonPoseValue::CollectName(Set<Symbol, std::less<Symbol>>& names) const {
    for (int32_t i = 0; i < mBones.GetSize(); ++i)
        if (!(mBones[i].mFlags & kFlagNoCollectName))
            names.insert(mBones[i].mName);
}

MetaClassDescription* SkeletonPoseValue::GetValueType() const { return ::GetMetaClassDescription<SkeletonPose>(); }

MetaClassDescription* SkeletonPoseValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<SkeletonPoseValue>();
}

int32_t SkeletonPoseValue::SerializeIn(AnimationScratchBuffer& context, int32_t typeData) {
    const int32_t result = AnimationValueInterfaceBase::SerializeIn(context, typeData);
    // Cleared even when the read failed, since the bones may already have been replaced and their
    // old slot indices would no longer fit.
    mpSkeleton = nullptr;
    if (result != eMetaOp_Succeed)
        return result;
    if (!HasConsistentSamples())
        return context.mpStream->RefuseRead("Skeleton pose value",
                                            "a sample's value or tangent count differs from its %d bones",
                                            mBones.GetSize());
    return eMetaOp_Succeed;
}

// A value without samples counts as consistent; ComputeValue then writes nothing.
bool SkeletonPoseValue::HasConsistentSamples() const {
    for (int32_t i = 0; i < mSamples.GetSize(); ++i)
        if (mSamples[i].mValues.GetSize() != mBones.GetSize() || mSamples[i].mTangents.GetSize() != mBones.GetSize())
            return false;
    return true;
}

void SkeletonPoseValue::ResetDerivedData() {
    // Entry i gets index i, which holds only until the next UpdateBoneMap: clearing mpSkeleton
    // below makes that call look up every name again.
    for (int32_t i = 0; i < mBones.GetSize(); ++i)
        mBones[i].mSkeletonIndex = i;
    mpSkeleton = nullptr;
    // Samples at 0, 0.5 and 0.5 get the reciprocals 2, 0 and 1: a real gap, a gap too small to
    // divide by, and the last sample. Code that changes sample times has to run this again,
    // because ComputeValue uses the stored reciprocals as they are.
    for (int32_t i = 0; i < mSamples.GetSize(); ++i) {
        if (i + 1 == mSamples.GetSize()) {
            mSamples[i].mRecipTimeToNextSample = 1.0f;
            continue;
        }
        const float gap = mSamples[i + 1].mTime - mSamples[i].mTime;
        mSamples[i].mRecipTimeToNextSample = gap > kMinSampleGap ? 1.0f / gap : 0.0f;
    }
}

// Entries are matched by name, so the bones need not be in skeleton order. A missing bone gets -1,
// which StoreTransforms skips. The work is repeated only when the skeleton, its bone count or the
// mirror state changes.
void SkeletonPoseValue::UpdateBoneMap(const Skeleton& skeleton, bool bMirrored) {
    if (mpSkeleton == &skeleton && mSkeletonBones == skeleton.GetBoneCount() && mbMirrored == bMirrored)
        return;
    for (int32_t i = 0; i < mBones.GetSize(); ++i) {
        int32_t bone = skeleton.IndexOf(mBones[i].mName);
        if (bMirrored && bone >= 0)
            bone = skeleton.GetMirrorBone(bone);
        mBones[i].mSkeletonIndex = bone;
    }
    mpSkeleton = &skeleton;
    mSkeletonBones = skeleton.GetBoneCount();
    mbMirrored = bMirrored;
}

// Expects samples in ascending time. Outside their range the first or last sample is held; nothing
// is extrapolated beyond the ends.
void SkeletonPoseValue::ComputeValue(void* out, PlaybackController* controller, float time,
                                     const float* contribution) {
    const int32_t count = mSamples.GetSize();
    if (!out || count == 0)
        return;
    SkeletonPose& pose = *static_cast<SkeletonPose*>(out);
    if (!pose.GetAbsolutePose())
        return;
    const bool bMirrored = controller && controller->IsMirrored();
    UpdateBoneMap(pose.GetSkeleton(), bMirrored);

    const Sample& first = mSamples[0];
    const Sample& last = mSamples[count - 1];
    // A single sample applies at any time. The count is cut to the shorter of values and bones, as
    // samples built in memory may not match.
    if (count == 1 || time < first.mTime) {
        StoreTransforms(pose, first.mValues.GetData(), std::min(first.mValues.GetSize(), mBones.GetSize()),
                        contribution, bMirrored);
        return;
    }
    if (time >= last.mTime) {
        StoreTransforms(pose, last.mValues.GetData(), std::min(last.mValues.GetSize(), mBones.GetSize()),
                        contribution, bMirrored);
        return;
    }
    // Binary search that keeps time at or after sample lo and before sample hi; the two early
    // returns above make this true at the start, with at least two samples. For times 0, 1, 2, 3
    // and time 2.5, lo goes 0, 1, 2 while hi stays 3. Among samples with equal times, lo ends on
    // the last one.
    int32_t lo = 0;
    int32_t hi = count - 1;
    do {
        const int32_t mid = (lo + hi) / 2;
        if (time >= mSamples[mid].mTime)
            lo = mid;
        else
            hi = mid;
    } while (hi - lo > 1);
    const Sample& low = mSamples[lo];
    const Sample& high = mSamples[hi];
    // Position between the samples, from 0 up to 1: with samples at 2.0 and 2.5 the reciprocal is
    // 2, so time 2.25 gives 0.5. A reciprocal of 0, stored for a tiny gap, keeps u at 0.
    const float u = (time - low.mTime) * low.mRecipTimeToNextSample;

    // Samples read from files match their bones; others are cut to the
    // shortest of the two samples and the bones.
    const int32_t bones = std::min({low.mValues.GetSize(), low.mTangents.GetSize(), high.mValues.GetSize(),
                                    high.mTangents.GetSize(), mBones.GetSize()});
    // The buffer belongs to this scope, so the transforms must be stored in the pose before the
    // function returns. If the allocation fails, the pose is left unchanged.
    TempHeapScope scope;
    auto* const transforms = static_cast<Transform*>(scope.Alloc(uint32_t(bones) * sizeof(Transform), 16));
    if (!transforms)
        return;
    // The samples outside the current pair had no part in the bone count above and may be shorter,
    // so a bone they lack falls back to the given transform.
    const auto valueOf = [this](int32_t sample, int32_t bone, const Transform& otherwise) {
        const Sample& s = mSamples[sample];
        return bone < s.mValues.GetSize() ? s.mValues[bone] : otherwise;
    };
    for (int32_t g = 0; g < bones; ++g) {
        const Transform& p1 = low.mValues[g];
        const Transform& p2 = high.mValues[g];
        const int32_t m1 = low.mTangents[g];
        const int32_t m2 = high.mTangents[g];
        // The allocation is raw memory, so each transform is constructed in place before it is
        // assigned.
        Transform* const result = new (&transforms[g]) Transform;
        // Two knots blend directly from p1 to p2. A stepped low sample holds p1 until the next
        // sample, whatever mode that one has. Other pairs go through a curve that needs an extra
        // point on each side.
        if (m1 == eTangentKnot && m2 == eTangentKnot) {
            *result = TransformHooks::Blend(p1, p2, u);
        } else if (m1 == eTangentStepped) {
            *result = p1;
        } else {
            // Picks the point before p1. Flat uses p2, so the points on both sides of p1 are
            // equal; smooth uses the previous sample, or p1 itself at the start. Other modes blend
            // from p2 to twice the way to p1, continuing the line: with scalars p1 = 3 and p2 = 5
            // that is 1.
            const Transform a = m1 == eTangentFlat     ? p2
                                : m1 == eTangentSmooth ? (lo > 0 ? valueOf(lo - 1, g, p1) : p1)
                                                       : TransformHooks::Blend(p2, p1, 2.0f);
            // The same choice mirrored for the point after p2; the scalars 3 and 5 give 7 in the
            // last case.
            const Transform b = m2 == eTangentFlat     ? p1
                                : m2 == eTangentSmooth ? (hi + 1 < count ? valueOf(hi + 1, g, p2) : p2)
                                                       : TransformHooks::Blend(p1, p2, 2.0f);
            *result = TransformHooks::Curve(a, p1, p2, b, u);
        }
    }
    StoreTransforms(pose, transforms, bones, contribution, bMirrored);
}

// Entry i of the transforms belongs to mBones[i], while the weights go by skeleton bone. If
// mBones[2] is mapped to slot 7, transform 2 goes to bone 7. The cached indices must already match
// this pose's skeleton and mirror state.
void SkeletonPoseValue::StoreTransforms(SkeletonPose& pose, const Transform* transforms, int32_t count,
                                        const float* weights, bool bMirrored) {
    const bool bAdditive = GetBlendFlags(this) != 0;
    if (!pose.GetCoverage())
        return;
    float sum = 0.0f;
    for (int32_t i = 0; i < count && i < mBones.GetSize(); ++i) {
        const int32_t bone = mBones[i].mSkeletonIndex;
        if (bone < 0 || bone >= pose.GetSlotCount())
            continue;
        pose.StoreSampledBone(bone, transforms[i], weights, bMirrored, bAdditive, sum);
    }
    // Runs even if no entry had a slot, in which case the sum passed on is 0.
    pose.FinishStore(bAdditive, sum);
}

// ---- Descriptions ---------------------------------------------------------------------------

void MetaClassBuilder<SkeletonPoseValue>::Build(MetaClassDescription& description) {
    // Offsets are measured on a real object, because the class has virtual functions and offsetof
    // is not guaranteed for such types.
    const SkeletonPoseValue probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_AnimationValueInterfaceBase", 0, MemberFlag_BaseClass,
         GetMetaClassDescription<AnimationValueInterfaceBase>()},
        {"mBones", ContainerMeta::OffsetWithin(&probe, &probe.mBones), 0,
         GetMetaClassDescription<DCArray<SkeletonPoseValue::BoneEntry>>()},
        {"mSamples", ContainerMeta::OffsetWithin(&probe, &probe.mSamples), 0,
         GetMetaClassDescription<DCArray<SkeletonPoseValue::Sample>>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<SkeletonPoseValue>::GetObjectOperations() {
    static constexpr MetaObjectOperations operations =
        WithConcreteCast(MetaDetail::ObjectOps<SkeletonPoseValue>::kTable, &CastAnimatedValueToConcrete);
    return &operations;
}

// The cached slot index is left out, as it depends on the skeleton in use and is found again by
// name.
void MetaClassBuilder<SkeletonPoseValue::BoneEntry>::Build(MetaClassDescription& description) {
    const SkeletonPoseValue::BoneEntry probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", ContainerMeta::OffsetWithin(&probe, &probe.mName), 0, GetMetaClassDescription<Symbol>()},
        {"mFlags", ContainerMeta::OffsetWithin(&probe, &probe.mFlags), 0, GetMetaClassDescription<uint32_t>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// The reciprocal is stored along with the time, and SerializeIn does not recompute it.
void MetaClassBuilder<SkeletonPoseValue::Sample>::Build(MetaClassDescription& description) {
    const SkeletonPoseValue::Sample probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"mTime", ContainerMeta::OffsetWithin(&probe, &probe.mTime), 0, GetMetaClassDescription<float>()},
        {"mRecipTimeToNextSample", ContainerMeta::OffsetWithin(&probe, &probe.mRecipTimeToNextSample), 0,
         GetMetaClassDescription<float>()},
        {"mValues", ContainerMeta::OffsetWithin(&probe, &probe.mValues), 0,
         GetMetaClassDescription<DCArray<Transform>>()},
        {"mTangents", ContainerMeta::OffsetWithin(&probe, &probe.mTangents), 0,
         GetMetaClassDescription<DCArray<int32_t>>()},
    };
    static MetaMemberDescription members[std::size(layout)];
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
