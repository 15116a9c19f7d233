#include "GameEngine/animation/values/SkeletonPose.h"

#include "GameEngine/core/ThreadTempHeap.h"

#include <cstring>

SkeletonPose::SkeletonPose(Skeleton& skeleton)
    : mSlotCount((skeleton.GetBoneCount() + int32_t(kLanes) - 1) / int32_t(kLanes) * int32_t(kLanes)),
      mpSkeleton(&skeleton) {}

bool SkeletonPose::Allocate(TempHeapScope& scope) {
    const uint32_t slots = uint32_t(mSlotCount);
    const uint32_t poseFloats = slots * kRows;
    auto* const block = static_cast<float*>(scope.Alloc((2 * poseFloats + 2 * slots) * sizeof(float), kAlignment));
    if (!block)
        return false;
    mpPose = block;
    mpAdditivePose = block + poseFloats;
    mpBoneMask = mpAdditivePose + poseFloats;
    mpContributions = mpBoneMask + slots;
    std::memset(mpPose, 0, 2 * poseFloats * sizeof(float));
    for (uint32_t slot = 0; slot < slots; ++slot) {
        mpAdditivePose[LaneIndex(slot, 6)] = 1.0f;   // rotation w
        mpBoneMask[slot] = int32_t(slot) < mpSkeleton->GetBoneCount() ? 1.0f : 0.0f;
        mpContributions[slot] = 0.0f;
    }
    mState = eStateNone;
    return true;
}

void SkeletonPose::StoreBone(int32_t bone, const Transform& transform, float weight, bool bAdditive, float& sum) {
    if (bAdditive) {
        Quaternion scaled;
        Quaternion::Slerp(scaled, Quaternion::Identity, transform.mRot, weight);
        SetAdditiveTransform(bone, Transform(scaled, transform.mTrans * weight));
        return;
    }
    if (!mpContributions || bone < 0 || bone >= mSlotCount)
        return;
    SetBoneTransform(bone, transform);
    mpContributions[bone] = weight;
    sum += weight;
}

void SkeletonPose::FinishStore(bool bAdditive, float sum) {
    if (bAdditive)
        mState = eStateNone;
    else
        SetStateFromSum(sum);
}

void SkeletonPose::SetStateFromSum(float sum) {
    if (sum >= float(mSlotCount) - kCompleteTolerance)
        mState = eStateComplete;
    else if (sum > kCompleteTolerance)
        mState = eStatePartial;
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
    const float values[kRows] = {transform.mTrans.x, transform.mTrans.y, transform.mTrans.z, transform.mRot.x,
                                 transform.mRot.y,   transform.mRot.z,   transform.mRot.w};
    for (uint32_t row = 0; row < kRows; ++row)
        block[LaneIndex(uint32_t(bone), row)] = values[row];
}
