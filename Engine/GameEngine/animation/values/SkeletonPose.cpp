/*
 * Lays out a skeleton's pose in one block of floats and reads and writes single bones in it. The
 * slot count is fixed at construction, and one of the allocation methods must run before bones are
 * stored. A value then passes each bone through StoreSampledBone or StoreBone with a running sum,
 * and FinishStore turns that sum into the coverage state.
 */
#include "GameEngine/animation/values/SkeletonPose.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <cstring>

namespace {

// Rounds up to whole groups: 5 bones give (5 + 3) / 4 * 4 = 8, and 8 stay 8.
int32_t RoundToGroups(int32_t bones) {
    const int32_t lanes = int32_t(SkeletonPose::kLanes);
    return (bones + lanes - 1) / lanes * lanes;
}

} // namespace

// The table pointer is declared before mSlotCount and so initialised first, which is why the slot
// count is worked out again for it.
SkeletonPose::SkeletonPose(Skeleton& skeleton)
    : mpContributionTable(AnimationFullWeights::Get(uint32_t(RoundToGroups(skeleton.GetBoneCount())))),
      mSlotCount(RoundToGroups(skeleton.GetBoneCount())),
      mpSkeleton(&skeleton) {}

uint32_t SkeletonPose::GetBlockBytes(int32_t slots, bool bAdditive) {
    // Pose rows and one float per slot, per half; slots come in fours, so
    // every part stays 16-byte aligned.
    const uint32_t half = uint32_t(slots) * (kRows + 1) * sizeof(float);
    // 8 slots take 8 * 8 * 4 = 256 bytes, or 512 with the additive half.
    return bAdditive ? 2 * half : half;
}

bool SkeletonPose::Allocate(TempHeapScope& scope) {
    auto* const block = static_cast<float*>(scope.Alloc(GetBlockBytes(mSlotCount, false), kAlignment));
    if (!block)
        return false;
    AllocateIn(block, false);
    return true;
}

bool SkeletonPose::AllocateWithAdditive(TempHeapScope& scope) {
    auto* const block = static_cast<float*>(scope.Alloc(GetBlockBytes(mSlotCount, true), kAlignment));
    if (!block)
        return false;
    AllocateIn(block, true);
    return true;
}

void SkeletonPose::AllocateIn(float* block, bool bAdditive) {
    const uint32_t slots = uint32_t(mSlotCount);
    const uint32_t poseFloats = slots * kRows;
    // Absolute pose, additive pose, coverage, pass-through.
    mpAbsolutePose = block;
    // With 8 slots and both halves, the additive pose starts at float 56, coverage at 112 and
    // pass-through at 120.
    mpAdditivePose = bAdditive ? block + poseFloats : nullptr;
    mpCoverage = block + (bAdditive ? 2 : 1) * poseFloats;
    mpPassThrough = bAdditive ? mpCoverage + slots : nullptr;
    // Zeroing clears rotation w as well, so a bone not yet written reads as a zero quaternion, not
    // the identity; its coverage of 0 marks it as undefined.
    std::memset(mpAbsolutePose, 0, poseFloats * sizeof(float));
    std::memset(mpCoverage, 0, slots * sizeof(float));
    mCoverageState = eStateNone;
    mPassThroughState = eStateNone;
    if (!bAdditive)
        return;
    std::memset(mpAdditivePose, 0, poseFloats * sizeof(float));
    for (uint32_t slot = 0; slot < slots; ++slot) {
        mpAdditivePose[LaneIndex(slot, 6)] = 1.0f;   // rotation w
        mpPassThrough[slot] = 1.0f;
    }
    mPassThroughState = eStateFull;
}

void SkeletonPose::StoreBone(int32_t bone, const Transform& transform, float weight, bool bAdditive, float& sum) {
    if (bAdditive) {
        // Weight 0.5 turns a 90 degree rotation into 45, and weight 0 gives the identity. Coverage
        // and `sum` stay untouched.
        Quaternion scaled;
        Quaternion::Slerp(scaled, Quaternion::Identity, transform.mRot, weight);
        SetAdditiveTransform(bone, Transform(scaled, transform.mTrans * weight));
        return;
    }
    // WriteLane would skip such a bone by itself, but the coverage write and the sum need the
    // check too.
    if (!mpCoverage || bone < 0 || bone >= mSlotCount)
        return;
    SetBoneTransform(bone, transform);
    mpCoverage[bone] = weight;
    sum += weight;
}

void SkeletonPose::StoreSampledBone(int32_t bone, Transform transform, const float* weights, bool bMirrored,
                                    bool bAdditive, float& sum) {
    transform.mRot.Normalize();
    if (bMirrored)
        MirrorPoseTransform(transform);
    // The weight is read before StoreBone checks the range, so with a table the bone must lie
    // within it.
    StoreBone(bone, transform, weights ? weights[bone] : 1.0f, bAdditive, sum);
}

void SkeletonPose::FinishStore(bool bAdditive, float sum) {
    if (bAdditive)
        mCoverageState = eStateNone;
    else
        SetCoverageStateFromSum(sum);
}

int32_t SkeletonPose::StateFromSum(float sum, int32_t slots) {
    // The slots include the padding: 5 bones at weight 1 in 8 slots sum to 5, which is partial.
    if (sum >= float(slots) - kFullTolerance)
        return eStateFull;
    return sum > kFullTolerance ? eStatePartial : eStateNone;
}

void SkeletonPose::SetCoverageStateFromSum(float sum) {
    const int32_t state = StateFromSum(sum, mSlotCount);
    if (state != eStateNone)
        mCoverageState = state;
}

Transform SkeletonPose::ReadLane(const float* block, int32_t bone) const {
    if (!block || bone < 0 || bone >= mSlotCount)
        return Transform();
    const uint32_t b = uint32_t(bone);
    Transform out;
    out.mTrans = {block[LaneIndex(b, 0)], block[LaneIndex(b, 1)], block[LaneIndex(b, 2)]};
    out.mRot = {block[LaneIndex(b, 3)], block[LaneIndex(b, 4)], block[LaneIndex(b, 5)], block[LaneIndex(b, 6)]};
    return out;
}

void SkeletonPose::WriteLane(float* block, int32_t bone, const Transform& transform) {
    if (!block || bone < 0 || bone >= mSlotCount)
        return;
    // The row order must match ReadLane. Bone 5, row 3 (rotation x) lands at float 28 + 12 + 1 =
    // 41.
    const float values[kRows] = {transform.mTrans.x, transform.mTrans.y, transform.mTrans.z, transform.mRot.x,
                                 transform.mRot.y,   transform.mRot.z,   transform.mRot.w};
    for (uint32_t row = 0; row < kRows; ++row)
        block[LaneIndex(uint32_t(bone), row)] = values[row];
}
