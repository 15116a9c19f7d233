#pragma once

// The working buffer in which a skeleton's pose is computed each frame: one
// local transform and one contribution weight per bone, laid out for
// four-wide SIMD work. Bones stand in groups of four; a group is seven arrays
// of four floats (translation x, y, z, rotation x, y, z, w), so bone b is
// lane b % 4 of group b / 4. The contributions, one float per bone, follow
// the transforms in the same block.
//
// Blocks come from a scratch-heap scope and go with it: releasing a pose
// frees nothing. A pose made with a reference block (AllocateWithIdentity)
// has a second block set to the identity pose. Thread of its scope only.

#include "GameEngine/chores/Skeleton.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Transform.h"

#include <cstdint>

class TempHeapScope;

class SkeletonPose {
public:
    static constexpr uint32_t kLanes = 4;
    static constexpr uint32_t kFloatsPerBone = 7;
    static constexpr uint32_t kGroupBytes = kLanes * kFloatsPerBone * sizeof(float);
    static constexpr uint32_t kBytesPerBone = (kFloatsPerBone + 1) * sizeof(float);
    static constexpr uint32_t kAlignment = 16;

    // Nothing allocated yet; the bone count rounded up to whole groups.
    explicit SkeletonPose(Skeleton& skeleton);

    // One zeroed block from the scope; false when the scope cannot serve it.
    bool Allocate(TempHeapScope& scope);
    // The zeroed block and, in the same allocation, a second block holding
    // the identity pose (contributions 1); false when the scope cannot serve it.
    bool AllocateWithIdentity(TempHeapScope& scope);

    // One lane of the first block; the identity for a bone outside the pose
    // or before allocation, where setting does nothing.
    Transform GetBoneTransform(uint32_t bone) const;
    void SetBoneTransform(uint32_t bone, const Transform& transform);
    // The same of the second block.
    Transform GetReferenceBoneTransform(uint32_t bone) const;

    uint32_t GetBoneCount() const { return mBoneCount; }
    // Bytes of one block: kBytesPerBone per rounded bone.
    uint32_t GetBlockBytes() const { return mBoneCount * kBytesPerBone; }
    float* GetTransforms() const { return mpTransforms; }
    float* GetContributions() const { return mpContributions; }
    float* GetReferenceTransforms() const { return mpSecondTransforms; }
    float* GetReferenceContributions() const { return mpSecondContributions; }
    const float* GetContributionTable() const { return mpContributionTable; }
    void SetContributionTable(const float* table) { mpContributionTable = table; }
    const Skeleton& GetSkeleton() const { return *mpSkeleton; }

    // The table shared by every pose that has none of its own.
    static const float* GetDefaultContributionTable();

private:
    static Transform ReadLane(const float* transforms, uint32_t bone);

    float* mpTransforms = nullptr;
    float* mpSecondTransforms = nullptr;
    const float* mpContributionTable;
    float* mpContributions = nullptr;
    float* mpSecondContributions = nullptr;
    uint32_t mBoneCount;
    Ptr<Skeleton> mpSkeleton;
};
