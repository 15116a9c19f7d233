#pragma once

// A skeleton pose assembled from separate per-bone Transform values, each
// named after the bone it drives: an animation gathers its bone values into
// one compound when it is instanced. Values join with a weight; additive
// values go to a second list and make the compound additive. Computing asks
// every entry whose bone the pose's skeleton has (through its mirror bone
// when the controller plays mirrored) for its Transform and writes it into
// the SkeletonPose.
//
// Entries do not count references. The compound deletes the values flagged
// kFlagRuntime when it goes, unless it is a copy: a copy shares its
// source's values and owns none. Compounds come from the
// "SkeletonPoseCompoundValue" pool. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>

class Skeleton;

class SkeletonPoseCompoundValue : public AnimationValueInterfaceBase {
public:
    struct Entry {
        AnimationValueInterfaceBase* mpValue = nullptr;
        float mWeight = 0.0f;
        int32_t mSkeletonIndex = -1;   // cached
    };

    static constexpr const char* kName = "SkeletonPose";
    // Weights at or below this are not added, and bones weighted at or
    // below it are not computed.
    static constexpr float kMinWeight = 0.00001f;

    // Empty, unnamed, flags 0.
    SkeletonPoseCompoundValue() = default;
    // Copies the entries; the copy owns none of their values and has no maker.
    SkeletonPoseCompoundValue(const SkeletonPoseCompoundValue& other);
    SkeletonPoseCompoundValue& operator=(const SkeletonPoseCompoundValue&) = delete;
    ~SkeletonPoseCompoundValue() override;

    // The compound an animation makes when it is instanced: named
    // "SkeletonPose", of kind eKindSkeletonPose, flagged kFlagRuntime (its
    // maker deletes it). Null when the pool is exhausted.
    static SkeletonPoseCompoundValue* Create();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // Adds a bone value. Refused (false): a null value, one without
    // kFlagNoCollectName, and any value once the first value joined a
    // compound that lacks that flag (the console says why). Accepted
    // without adding (true): a weight not above kMinWeight, a name already
    // held.
    using AnimationValueInterfaceBase::AddValue;
    bool AddValue(AnimationValueInterfaceBase* value, float weight);
    bool ContainsName(Symbol name) const;
    void UpdateBoneMap(const Skeleton& skeleton, bool bMirrored);

    void CollectName(Set<Symbol, std::less<Symbol>>& names) const override;
    MetaClassDescription* GetValueType() const override;
    // `out` is a SkeletonPose; `contribution` one weight per skeleton bone
    // (all 1 when null).
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The mixer that made the compound for its per-bone values, or null.
    const void* GetMaker() const { return mpMaker; }
    void SetMaker(const void* maker) { mpMaker = maker; }

    const DCArray<Entry>& GetEntries() const { return mEntries; }
    const DCArray<Entry>& GetAdditiveEntries() const { return mAdditiveEntries; }

private:
    DCArray<Entry> mEntries;
    DCArray<Entry> mAdditiveEntries;
    const Skeleton* mpSkeleton = nullptr;
    const void* mpMaker = nullptr;
    int32_t mSkeletonBones = -1;
    bool mbMirrored = false;
    bool mbOwnsValues = true;
};

ENGINE_CLASS_TYPE_NAME(SkeletonPoseCompoundValue);
ENGINE_TYPE_NAME(SkeletonPoseCompoundValue::Entry, "struct SkeletonPoseCompoundValue::Entry");

// One member, "Baseclass_AnimationValueInterfaceBase".
template <>
struct MetaClassBuilder<SkeletonPoseCompoundValue> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
