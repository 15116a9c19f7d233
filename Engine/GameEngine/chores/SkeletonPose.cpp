/*
 * Lays a pose buffer out in scratch-heap memory and reads or writes single bones in it. The
 * constructor fixes the rounded bone count, which both allocators use to size the block and place
 * the contributions. LaneIndex is the one mapping from bone and component to a float, shared by
 * reads, writes and the identity fill. Until an allocator succeeds, reads give a default Transform
 * and writes are dropped.
 */
#include "GameEngine/chores/SkeletonPose.h"

#include "GameEngine/core/ThreadTempHeap.h"

#include <cstring>

namespace {

constexpr float kDefaultContributions[SkeletonPose::kLanes] = {1.0f, 1.0f, 1.0f, 1.0f};

// The float index of component c of a bone in a transform block.
constexpr uint32_t LaneIndex(uint32_t bone, uint32_t component) {
    // Group start, then component row, then lane: bone 5, component 6 gives 1 * 4 * 7 + 6 * 4 + 1
    // = 53.
    return (bone / SkeletonPose::kLanes) * SkeletonPose::kLanes * SkeletonPose::kFloatsPerBone +
           component * SkeletonPose::kLanes + bone % SkeletonPose::kLanes;
}

} // namespace

// Rounds up to whole groups, so 5 bones become 8 and the last group has padding lanes.
SkeletonPose::SkeletonPose(Skeleton& skeleton)
    : mpContributionTable(kDefaultContributions),
      mBoneCount((uint32_t(skeleton.GetBoneCount()) + kLanes - 1) / kLanes * kLanes), mpSkeleton(&skeleton) {}

const float* SkeletonPose::GetDefaultContributionTable() { return kDefaultContributions; }

bool SkeletonPose::Allocate(TempHeapScope& scope) {
    const uint32_t bytes = GetBlockBytes();
    auto* const block = static_cast<float*>(scope.Alloc(bytes, kAlignment));
    if (!block)
        return false;
    // Zeroed lanes have rotation w 0 too, so an unwritten bone does not read back as the identity.
    std::memset(block, 0, bytes);
    mpTransforms = block;
    mpContributions = block + mBoneCount * kFloatsPerBone;
    return true;
}

bool SkeletonPose::AllocateWithIdentity(TempHeapScope& scope) {
    const uint32_t bytes = GetBlockBytes();
    // Keeps the second block on the alignment boundary, since both share one allocation.
    const uint32_t firstBytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    auto* const block = static_cast<uint8_t*>(scope.Alloc(firstBytes + bytes, kAlignment));
    if (!block)
        return false;
    std::memset(block, 0, firstBytes);
    mpTransforms = reinterpret_cast<float*>(block);
    mpContributions = mpTransforms + mBoneCount * kFloatsPerBone;
    mpSecondTransforms = reinterpret_cast<float*>(block + firstBytes);
    mpSecondContributions = mpSecondTransforms + mBoneCount * kFloatsPerBone;
    std::memset(mpSecondTransforms, 0, bytes);
    // Runs over padding lanes as well, so whole groups hold valid rotations.
    for (uint32_t bone = 0; bone < mBoneCount; ++bone) {
        mpSecondTransforms[LaneIndex(bone, 6)] = 1.0f;   // rotation w
        mpSecondContributions[bone] = 1.0f;
    }
    return true;
}

Transform SkeletonPose::ReadLane(const float* transforms, uint32_t bone) {
    Transform out;
    out.mTrans = {transforms[LaneIndex(bone, 0)], transforms[LaneIndex(bone, 1)], transforms[LaneIndex(bone, 2)]};
    out.mRot = {transforms[LaneIndex(bone, 3)], transforms[LaneIndex(bone, 4)], transforms[LaneIndex(bone, 5)],
                transforms[LaneIndex(bone, 6)]};
    return out;
}

Transform SkeletonPose::GetBoneTransform(uint32_t bone) const {
    return mpTransforms && bone < mBoneCount ? ReadLane(mpTransforms, bone) : Transform();
}

Transform SkeletonPose::GetReferenceBoneTransform(uint32_t bone) const {
    return mpSecondTransforms && bone < mBoneCount ? ReadLane(mpSecondTransforms, bone) : Transform();
}

void SkeletonPose::SetBoneTransform(uint32_t bone, const Transform& transform) {
    // The bound is the rounded count, so padding lanes can be written.
    if (!mpTransforms || bone >= mBoneCount)
        return;
    const float values[kFloatsPerBone] = {transform.mTrans.x, transform.mTrans.y, transform.mTrans.z,
                                          transform.mRot.x,   transform.mRot.y,   transform.mRot.z,
                                          transform.mRot.w};
    for (uint32_t component = 0; component < kFloatsPerBone; ++component)
        mpTransforms[LaneIndex(bone, component)] = values[component];
}
