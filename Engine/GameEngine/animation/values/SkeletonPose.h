#pragma once

// The result record of skeleton values: the pose of one skeleton, written
// bone by bone by the values that play on it and read by the skeleton
// mixer. Bones stand in groups of four; a group is seven rows of four floats
// (position x, y, z, rotation x, y, z, w), so bone b is lane b % 4 of group
// b / 4. The record holds the pose and the additive pose in that layout,
// then per slot a bone mask (bones above 0 are wanted), and the
// contributions written. The slot count is the skeleton's bone count rounded
// up to whole groups; the extra slots are never wanted.
//
// The blocks come from a scratch-heap scope and go with it: releasing a pose
// frees nothing. Thread of its scope only.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class TempHeapScope;

class SkeletonPose {
public:
    static constexpr uint32_t kLanes = 4;
    static constexpr uint32_t kRows = 7;
    static constexpr uint32_t kGroupFloats = kLanes * kRows;
    static constexpr uint32_t kAlignment = 16;
    // Below a full sum of contributions by this much still counts as complete.
    static constexpr float kCompleteTolerance = 0.000001f;

    enum State : int32_t {
        eStateNone = 0,       // nothing written
        eStateComplete = 1,   // every slot fully contributed
        eStatePartial = 2,
    };

    // Nothing allocated yet.
    explicit SkeletonPose(Skeleton& skeleton);

    // One block from the scope: the pose zeroed, the additive pose the
    // identity, every bone wanted, no contributions, state none. False when
    // the scope cannot serve it.
    bool Allocate(TempHeapScope& scope);

    // One lane of the pose or the additive pose; the identity for a slot
    // outside the pose or before allocation, where setting does nothing.
    Transform GetBoneTransform(int32_t bone) const { return ReadLane(mpPose, bone); }
    void SetBoneTransform(int32_t bone, const Transform& transform) { WriteLane(mpPose, bone, transform); }
    Transform GetAdditiveTransform(int32_t bone) const { return ReadLane(mpAdditivePose, bone); }
    void SetAdditiveTransform(int32_t bone, const Transform& transform) {
        WriteLane(mpAdditivePose, bone, transform);
    }

    // How a value writes one bone: an additive value's transform, scaled by
    // the weight (the rotation slerped from the identity), goes to the
    // additive pose; any other goes to the pose with the weight as the
    // bone's contribution, and the weight is added to `sum`.
    void StoreBone(int32_t bone, const Transform& transform, float weight, bool bAdditive, float& sum);
    // After a value stored its bones: an additive value leaves the state
    // none, any other sets it from the sum.
    void FinishStore(bool bAdditive, float sum);

    // The state a sum of written contributions gives: complete from the
    // slot count (less the tolerance) up, partial above the tolerance, else
    // the state stays.
    void SetStateFromSum(float sum);

    int32_t GetSlotCount() const { return mSlotCount; }
    int32_t GetGroupCount() const { return mSlotCount / int32_t(kLanes); }
    float* GetPose() const { return mpPose; }
    float* GetAdditivePose() const { return mpAdditivePose; }
    float* GetBoneMask() const { return mpBoneMask; }
    float* GetContributions() const { return mpContributions; }
    int32_t GetState() const { return mState; }
    void SetState(int32_t state) { mState = state; }
    Skeleton& GetSkeleton() const { return *mpSkeleton; }

    // The float index of a row of a slot in a pose block.
    static constexpr uint32_t LaneIndex(uint32_t bone, uint32_t row) {
        return (bone / kLanes) * kGroupFloats + row * kLanes + bone % kLanes;
    }

private:
    Transform ReadLane(const float* block, int32_t bone) const;
    void WriteLane(float* block, int32_t bone, const Transform& transform);

    float* mpPose = nullptr;
    float* mpAdditivePose = nullptr;
    float* mpBoneMask = nullptr;
    float* mpContributions = nullptr;
    int32_t mSlotCount;
    int32_t mState = eStateNone;
    Ptr<Skeleton> mpSkeleton;
};

// No members: values report it as their value type; nothing stores it.
ENGINE_CLASS_TYPE_NAME(SkeletonPose);

// Skeleton values playing mirrored mirror each transform across x = 0:
// position x, rotation y and rotation z change sign.
inline void MirrorPoseTransform(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}
