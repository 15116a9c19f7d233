#pragma once

// The result record of skeleton values: the pose of one skeleton, written
// bone by bone by the values that play on it and blended by the skeleton
// mixer. Bones stand in groups of four; a group is seven rows of four floats
// (position x, y, z, rotation x, y, z, w), so bone b is lane b % 4 of group
// b / 4. The slot count N is the skeleton's bone count rounded up to whole
// groups; the extra slots are never wanted.
//
// The record holds the absolute pose, with one coverage float per slot (how
// much of the pose is defined for the bone), and optionally the additive
// half: the additive pose with one pass-through float per slot (how much of
// what lies under the pose still shows through it). The contribution table
// is the per-bone weight list the pose is computed with; bones weighted
// above 0 are wanted. Coverage and pass-through each keep a state: none,
// full or partial.
//
// The blocks come from a scratch-heap scope (or a block the caller carves)
// and go with it: releasing a pose frees nothing. Thread of its scope only.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class TempHeapScope;

class SkeletonPose {
public:
    static constexpr uint32_t kLanes = 4;
    static constexpr uint32_t kRows = 7;
    static constexpr uint32_t kGroupFloats = kLanes * kRows;
    static constexpr uint32_t kAlignment = 16;
    // Below a full sum by this much still counts as full; at or below it a
    // sum counts as nothing.
    static constexpr float kFullTolerance = 0.000001f;

    enum State : int32_t {
        eStateNone = 0,
        eStateFull = 1,
        eStatePartial = 2,
    };

    // Nothing allocated yet; the contribution table is the full-weight table.
    explicit SkeletonPose(Skeleton& skeleton);

    // Bytes of the data block of `slots` slots, with or without the additive
    // half (a multiple of kAlignment).
    static uint32_t GetBlockBytes(int32_t slots, bool bAdditive);
    // The absolute half: pose and coverage zeroed, coverage state none, no
    // additive half. False when the scope cannot serve it.
    bool Allocate(TempHeapScope& scope);
    // Both halves in one block: as Allocate, then the additive pose the
    // identity and every pass-through 1 (state full).
    bool AllocateWithAdditive(TempHeapScope& scope);
    // The same in a block of GetBlockBytes(GetSlotCount(), bAdditive) bytes,
    // kAlignment aligned, that the caller owns.
    void AllocateIn(float* block, bool bAdditive);

    // One lane of the pose or the additive pose; the identity for a slot
    // outside the pose or a half not allocated, where setting does nothing.
    Transform GetBoneTransform(int32_t bone) const { return ReadLane(mpAbsolutePose, bone); }
    void SetBoneTransform(int32_t bone, const Transform& transform) { WriteLane(mpAbsolutePose, bone, transform); }
    Transform GetAdditiveTransform(int32_t bone) const { return ReadLane(mpAdditivePose, bone); }
    void SetAdditiveTransform(int32_t bone, const Transform& transform) {
        WriteLane(mpAdditivePose, bone, transform);
    }

    // How a value writes one bone: an additive value's transform, scaled by
    // the weight (the rotation slerped from the identity), goes to the
    // additive pose; any other goes to the pose with the weight as the
    // bone's coverage, and the weight is added to `sum`.
    void StoreBone(int32_t bone, const Transform& transform, float weight, bool bAdditive, float& sum);
    // StoreBone for a value's sampled transform: its rotation normalised,
    // mirrored when the value plays mirrored, weighted by the table's entry
    // for the bone (1 without a table).
    void StoreSampledBone(int32_t bone, Transform transform, const float* weights, bool bMirrored, bool bAdditive,
                          float& sum);
    // After a value stored its bones: an additive value leaves the coverage
    // state none, any other sets it from the sum.
    void FinishStore(bool bAdditive, float sum);

    // The state a per-bone sum over `slots` slots gives: full from the slot
    // count (less the tolerance) up, partial above the tolerance, else none.
    static int32_t StateFromSum(float sum, int32_t slots);
    // As StateFromSum, except that a state of none leaves the state.
    void SetCoverageStateFromSum(float sum);

    int32_t GetSlotCount() const { return mSlotCount; }
    int32_t GetGroupCount() const { return mSlotCount / int32_t(kLanes); }
    float* GetAbsolutePose() const { return mpAbsolutePose; }
    float* GetAdditivePose() const { return mpAdditivePose; }
    float* GetCoverage() const { return mpCoverage; }
    // Null unless the additive half is allocated.
    float* GetPassThrough() const { return mpPassThrough; }
    const float* GetContributionTable() const { return mpContributionTable; }
    // A table of at least GetSlotCount() floats that outlives the pose.
    void SetContributionTable(const float* table) { mpContributionTable = table; }
    int32_t GetCoverageState() const { return mCoverageState; }
    void SetCoverageState(int32_t state) { mCoverageState = state; }
    int32_t GetPassThroughState() const { return mPassThroughState; }
    void SetPassThroughState(int32_t state) { mPassThroughState = state; }
    Skeleton& GetSkeleton() const { return *mpSkeleton; }

    // The float index of a row of a slot in a pose block.
    static constexpr uint32_t LaneIndex(uint32_t bone, uint32_t row) {
        return (bone / kLanes) * kGroupFloats + row * kLanes + bone % kLanes;
    }

private:
    Transform ReadLane(const float* block, int32_t bone) const;
    void WriteLane(float* block, int32_t bone, const Transform& transform);

    float* mpAbsolutePose = nullptr;
    float* mpAdditivePose = nullptr;
    const float* mpContributionTable;
    float* mpCoverage = nullptr;
    float* mpPassThrough = nullptr;
    int32_t mSlotCount;
    int32_t mCoverageState = eStateNone;
    int32_t mPassThroughState = eStateNone;
    Ptr<Skeleton> mpSkeleton;
};

// No members: values report it as their value type; nothing stores it. Its
// data lives in scratch blocks, so the description makes and copies none.
ENGINE_CLASS_TYPE_NAME(SkeletonPose);

template <>
struct MetaClassBuilder<SkeletonPose> {
    static void Build(MetaClassDescription&) {}
    static const MetaObjectOperations* GetObjectOperations() { return nullptr; }
};

// Skeleton values playing mirrored mirror each transform across x = 0:
// position x, rotation y and rotation z change sign.
inline void MirrorPoseTransform(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}
