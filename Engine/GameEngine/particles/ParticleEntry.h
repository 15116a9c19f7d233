#pragma once

// The particle records of the bucket variants. Every variant's record starts
// with the common part; the sprite, facing, quad and quad-facing records add
// their tails. Variants N and N + 1 (N even) share a record: the even one
// keeps the property index as the property texture's row, the odd one as the
// animation's index. A record holds a counted reference to its emitter's
// state: copying takes one, destruction drops it.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleEmitterState.h"

#include <cstdint>

// An int (odd variants) or the texture row (even variants).
union ParticlePropertyIndex {
    int32_t mIndex;
    float mRow;
};

struct ParticleEntryCommon {
    Ptr<ParticleEmitterState> mpState;
    float mColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // World space, or the emitter's space in a local-space bucket.
    Vector3 mPosition;
    Vector3 mVelocity;
    float mSizeX = 0.0f;
    float mSizeY = 0.0f;
    // The larger size: bounds and drag.
    float mRadius = 0.0f;
    float mBounce = 0.0f;
    float mLifetime = 0.0f;
    float mAnimationRate = 0.0f;
    float mAge = 0.0f;
    // Into the sprite's animations; negative: minus a fixed frame.
    int32_t mAnimationIndex = 0;
    ParticlePropertyIndex mPropertyIndex{0};
};

struct ParticleSpriteEntry : ParticleEntryCommon {
    float mRotation = 0.0f;
    float mRotationSpeed = 0.0f;
};

struct ParticleFacingEntry : ParticleEntryCommon {
    float mScaleBySpeed = 0.0f;
    float mRotation = 0.0f;
    float mRotationSpeed = 0.0f;
};

struct ParticleQuadEntry : ParticleEntryCommon {
    Quaternion mOrientation;
    Quaternion mBaseOrientation;
    Vector3 mAngularVelocity;
};

struct ParticleQuadFacingEntry : ParticleEntryCommon {
    float mScaleBySpeed = 0.0f;
    Quaternion mOrientation;
    Quaternion mBaseOrientation;
    Vector3 mAngularVelocity;
};

// The record of variant N.
template <int N>
struct ParticleEntryOf;
template <> struct ParticleEntryOf<0> { using Type = ParticleSpriteEntry; };
template <> struct ParticleEntryOf<2> { using Type = ParticleFacingEntry; };
template <> struct ParticleEntryOf<4> { using Type = ParticleQuadEntry; };
template <> struct ParticleEntryOf<6> { using Type = ParticleQuadFacingEntry; };
template <int N>
using ParticleEntryFor = typename ParticleEntryOf<N & ~1>::Type;

ENGINE_STRUCT_TYPE_NAME(ParticleSpriteEntry);
ENGINE_STRUCT_TYPE_NAME(ParticleFacingEntry);
ENGINE_STRUCT_TYPE_NAME(ParticleQuadEntry);
ENGINE_STRUCT_TYPE_NAME(ParticleQuadFacingEntry);

extern template class DCArray<ParticleSpriteEntry>;
extern template class DCArray<ParticleFacingEntry>;
extern template class DCArray<ParticleQuadEntry>;
extern template class DCArray<ParticleQuadFacingEntry>;
extern template struct DCArrayMeta<ParticleSpriteEntry>;
extern template struct DCArrayMeta<ParticleFacingEntry>;
extern template struct DCArrayMeta<ParticleQuadEntry>;
extern template struct DCArrayMeta<ParticleQuadFacingEntry>;
