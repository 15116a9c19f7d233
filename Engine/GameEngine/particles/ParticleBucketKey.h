#pragma once

// What makes two emitters' particles live and draw together: equal keys
// share one bucket of the scene's particle set. A local-space emitter's key
// holds its state, and a chained emitter's key names the emitter, so each
// of those has a bucket of its own.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/particles/ParticleEmitterState.h"

#include <cstdint>

class ParticleEmitter;
class ParticleProperties;
class ParticleSprite;

struct ParticleBucketKey {
    // Two pivots closer than this (squared) are equal.
    static constexpr float kPivotEpsilonSquared = 0.000001f;

    // Set while the emitter simulates in its own space.
    Ptr<ParticleEmitterState> mpLocalSpaceState;
    // Set while the emitter's constraint type is not None; not counted.
    const ParticleEmitter* mpChainOwner = nullptr;
    int32_t mQualityLevel = 0;
    int32_t mSortMode = 2;      // EnumParticleSortMode: ByDistance
    int32_t mGeometryType = 1;  // EnumParticleGeometryType: Sprite
    float mPivotX = 0.0f;
    float mPivotY = 0.0f;
    int32_t mRenderLayer = 0;
    float mAlphaRef = 0.0f;
    int32_t mAlphaMode = 1;     // BlendMode; -1 takes the sprite's
    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
    // Empty when the emitter is not lit.
    Symbol mLightingGroup;
    // Names the affector group.
    Symbol mParticleGroup;
    uint8_t mbFaceDirection = 0;
    uint8_t mbSmoothAnimation = 0;
    uint8_t mbLowResolution = 0;
    uint8_t mbSoftDepthTest = 0;
    uint8_t mbForceLinearDepthWrite = 0;
    uint8_t mbDepthTest = 1;

    // Every field exactly (pointers by address, handles by the resource
    // they name, Symbols by value, floats by value), the pivot within the
    // epsilon.
    bool operator==(const ParticleBucketKey& other) const;
};
