#pragma once

// The mixers of vertex animation: AnimationMixer over the position and the
// normal sample types. They blend the vertex arrays of several playing
// animations by priority and weight:
//
// - Contributions are walked from the highest controller priority down;
//   those of one priority form a layer, blended by their contributions
//   (a single full-weight one is shared, not copied).
// - A contribution weighs its controller's contribution while the
//   controller is effectively active, else nothing.
// - While the priority is at or above the mixer's lowest blocking priority,
//   additive arrays add up weighed by the weight still remaining, each
//   layer lets through what its entries and their controllers' additive
//   mix leave, and lower layers are walked until a full layer leaves
//   nothing; below it, the walk stops at the first full layer.
// - The layers are combined from the lowest up, each blended over what lies
//   below by its contribution relative to the largest; the normal mixer
//   renormalises the result.
//
// The result's value ends as an array of its own (on the engine heap unless
// the caller handed it one of the right size); its contribution is the
// largest layer contribution. Entries and layers, their records and their
// arrays, live inside the call or on the thread's scratch heap for the
// length of one evaluation, never on the engine heap. Main thread only.

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/K3VertexBufferSample.h"

#include <cstdint>

// The walk shared by the two mixers.
template <class S>
class VertexAnimationMixer : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<S>(); }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
};

template <>
class AnimationMixer<K3PositionSample> final : public VertexAnimationMixer<K3PositionSample> {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

template <>
class AnimationMixer<K3NormalSample> final : public VertexAnimationMixer<K3NormalSample> {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
};

extern template class VertexAnimationMixer<K3PositionSample>;
extern template class VertexAnimationMixer<K3NormalSample>;

template <>
struct TypeName<AnimationMixer<K3PositionSample>> {
    static const char* Get();
};
template <>
struct TypeName<AnimationMixer<K3NormalSample>> {
    static const char* Get();
};

// One member, "Baseclass_AnimationValueInterfaceBase".
template <>
struct MetaClassBuilder<AnimationMixer<K3PositionSample>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
template <>
struct MetaClassBuilder<AnimationMixer<K3NormalSample>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// A new mixer of the sample type, or null when an argument is given.
template <class S>
AnimationMixerBase* CreateVertexMixer(const void* argument);
// Meta operation 7 of the sample types: the record's context goes to
// CreateVertexMixer, the new mixer (or null) into the record. Answers 1.
template <class S>
int32_t MetaOperation_CreateVertexMixer(void* object, MetaClassDescription* description,
                                        MetaMemberDescription* member, void* record);
