#pragma once

// A keyframed skeleton pose: bone entries named after the bones they drive,
// and samples in ascending time, each holding one Transform and one tangent
// mode per bone entry. Computing writes into a SkeletonPose: each bone found
// in the pose's skeleton (through its mirror bone when the controller plays
// mirrored) takes the value interpolated between the samples around the
// time, by the tangent modes of the two samples. A sample whose value or
// tangent count differs from the bone entries is refused when read. The bone
// map is cached per skeleton and mirror state. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Skeleton;
class SkeletonPose;

class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
    struct BoneEntry {
        Symbol mName;
        // Entries carrying kFlagNoCollectName are left out of CollectName.
        uint32_t mFlags = 0;
        int32_t mSkeletonIndex = -1;   // cached, not stored
    };

    struct Sample {
        float mTime = 0.0f;
        // 1 / (next time - time); 0 when the gap is not above kMinSampleGap,
        // 1 for the last sample.
        float mRecipTimeToNextSample = 1.0f;
        DCArray<Transform> mValues;
        // TangentMode values, one per bone entry.
        DCArray<int32_t> mTangents;
    };

    static constexpr float kMinSampleGap = 0.0001f;

    SkeletonPoseValue() = default;
    SkeletonPoseValue(const SkeletonPoseValue&) = default;
    SkeletonPoseValue& operator=(const SkeletonPoseValue&) = default;

    void CollectName(Set<Symbol, std::less<Symbol>>& names) const override;
    MetaClassDescription* GetValueType() const override;
    // Member-wise, then every sample's counts checked against the bones.
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // `out` is a SkeletonPose; `contribution` one weight per skeleton bone
    // (all 1 when null). Writes nothing without samples.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Each bone entry's cached index becomes its own position, and the
    // reciprocal gaps are recomputed (tools).
    void ResetDerivedData();
    void UpdateBoneMap(const Skeleton& skeleton, bool bMirrored);
    // Writes `count` transforms of the bone entries into the pose.
    void StoreTransforms(SkeletonPose& pose, const Transform* transforms, int32_t count, const float* weights,
                         bool bMirrored);
    // False when a sample's value or tangent count differs from the bones.
    bool HasConsistentSamples() const;

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;

private:
    const Skeleton* mpSkeleton = nullptr;
    int32_t mSkeletonBones = -1;
    bool mbMirrored = false;
};

ENGINE_CLASS_TYPE_NAME(SkeletonPoseValue);
ENGINE_TYPE_NAME(SkeletonPoseValue::BoneEntry, "struct SkeletonPoseValue::BoneEntry");
ENGINE_TYPE_NAME(SkeletonPoseValue::Sample, "struct SkeletonPoseValue::Sample");

// "Baseclass_AnimationValueInterfaceBase", "mBones", "mSamples".
template <>
struct MetaClassBuilder<SkeletonPoseValue> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// "mName", "mFlags".
template <>
struct MetaClassBuilder<SkeletonPoseValue::BoneEntry> {
    static void Build(MetaClassDescription& description);
};

// "mTime", "mRecipTimeToNextSample", "mValues", "mTangents".
template <>
struct MetaClassBuilder<SkeletonPoseValue::Sample> {
    static void Build(MetaClassDescription& description);
};
