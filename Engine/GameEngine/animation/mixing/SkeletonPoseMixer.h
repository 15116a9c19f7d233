#pragma once

// The mixer of whole skeleton poses. Every skeleton value that plays on an
// agent (a keyframed or compressed pose, or a compound gathering per-bone
// Transform values) is one contribution; the mix blends them bone by bone
// into one SkeletonPose:
//
// - A contribution's weight per bone is its controller's contribution
//   (0 while the controller is not effectively active), remapped per
//   resource group by the transition map it carries, times its own per-bone
//   table and the caller's.
// - Contributions of one priority form a layer: their poses are summed,
//   weighed by coverage (rotations sign-aligned, not normalised). Layers are
//   merged from the lowest priority up, each over what lies below by its
//   coverage (normalised linear interpolation of the rotations).
// - Down to the lowest blocking priority (the upper range) the mix keeps
//   per-bone remaining weight and pass-through: additive contributions and
//   those whose controller mixes only partly compose their additive poses
//   (scaled by the remaining weight) and lower the pass-through. Below it a
//   full layer ends the walk.
// - A single contribution is computed straight into the result.
//
// Each contribution is computed at its own controller's synchronised time,
// with the controller's output-visible flag set for the length of the
// compute (in the upper range only while something can still show) and
// restored afterwards. All scratch memory of one mix is one block of the
// calling thread's scratch heap, given back on return. Main thread only.

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <cstdint>

class Skeleton;
class SkeletonPose;
class TransitionMap;

template <>
class AnimationMixer<SkeletonPose> : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    // The base copy: name, flags and priority; the lists start empty.
    AnimationMixer(const AnimationMixer& other) = default;
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    ~AnimationMixer() override = default;

    // A new mixer from the mixer pool; null when the pool is exhausted.
    static AnimationMixer* New();
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The names of every contained value, active ones first; not the
    // mixer's own.
    void CollectName(Set<Symbol, std::less<Symbol>>& names) const override;
    MetaClassDescription* GetValueType() const override;
    // `out` is a SkeletonPose set up for the skeleton with both halves (one
    // contribution also tolerates the absolute half alone); `table` the
    // caller's per-bone weights (all 1 when null). The controller and time
    // are not used. Without an active contribution `out` is untouched.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* table) override;
    // A per-bone Transform value joins the compound this mixer made for its
    // controller and additive flag (weight table[0], 1 without a table), or
    // a new compound that its entry owns; any other value is added as it is.
    void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, const HandleBase* transitions,
                  const float* table) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The weight of a bone of `skeleton` under `map`: of the map's groups in
    // key order that the bone belongs to by at least 0.5, the first of the
    // highest priority above -1 remaps `contribution` through its curve;
    // `contribution` itself when none does.
    static float GetTransitionRemapWeight(TransitionMap& map, const Skeleton& skeleton, int32_t bone,
                                          float contribution);
    // Sums `count` entry poses into `layer` (absolute half), each weighed by
    // its coverage over `accumulated`; the layer's coverage is the largest,
    // its state full when every entry is full.
    static void CombineLayerEntries(const SkeletonPose* entries, int32_t count, const float* accumulated,
                                    SkeletonPose& layer);
    // Merges `count` layers (highest priority first) into `out`'s absolute
    // pose, the lowest first, each over the result by its coverage relative
    // to `out`'s.
    static void CombineLayers(SkeletonPose& out, const SkeletonPose* layers, int32_t count);
};

template <>
struct TypeName<AnimationMixer<SkeletonPose>> {
    static const char* Get();
};

// One member, "Baseclass_AnimationValueInterfaceBase"; New from the mixer pool.
template <>
struct MetaClassBuilder<AnimationMixer<SkeletonPose>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
