#pragma once

// What a bucket's simulation step reads of its affector group: the summed
// force and the attractor, kill-plane and collision-plane records with the
// kill-counter template, as contiguous arrays. A bucket without a group
// steps with the zero block (no force, empty lists). The step copies the
// block at its start; the arrays belong to the group and stay valid until
// the group's next rebuild on the main thread.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

struct ParticleAttractorParams {
    Vector3 mPosition;
    // 1 / max(max distance, 0.000001).
    float mInverseReach = 0.0f;
    float mStrength = 0.0f;
    float mLifeDrain = 0.0f;
};

// A point p is on a plane's tested side when normal . p + offset >= 0.
struct ParticleKillPlaneParams {
    Vector3 mNormal;
    float mOffset = 0.0f;
    // Into the kill-counter template.
    int32_t mCounterIndex = 0;
};

struct ParticleCollisionPlaneParams {
    Vector3 mNormal;
    float mOffset = 0.0f;
    float mBounce = 0.0f;     // 0 or more
    float mLifeDrain = 0.0f;
};

struct ParticleAffectorParams {
    Vector3 mForce;
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    // How many more planes of a counter's group a particle may be on the
    // tested side of before the next one kills it.
    const int32_t* mpKillCounters = nullptr;
    int32_t mAttractorCount = 0;
    int32_t mKillPlaneCount = 0;
    int32_t mCollisionPlaneCount = 0;
    int32_t mKillCounterCount = 0;
};

ENGINE_STRUCT_TYPE_NAME(ParticleAttractorParams);
ENGINE_STRUCT_TYPE_NAME(ParticleKillPlaneParams);
ENGINE_STRUCT_TYPE_NAME(ParticleCollisionPlaneParams);

template <>
struct MetaClassBuilder<ParticleAttractorParams> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ParticleKillPlaneParams> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ParticleCollisionPlaneParams> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<ParticleAttractorParams>;
extern template class DCArray<ParticleKillPlaneParams>;
extern template class DCArray<ParticleCollisionPlaneParams>;
extern template struct DCArrayMeta<ParticleAttractorParams>;
extern template struct DCArrayMeta<ParticleKillPlaneParams>;
extern template struct DCArrayMeta<ParticleCollisionPlaneParams>;
