#pragma once

// What an emitter shares with the particles it spawned, and the record by
// which it hands a new particle to its bucket.
//
// ParticleEmitterState: counted (atomically: the buckets' jobs drop the
// references of dying particles), from a block pool of its own. The emitter
// holds one reference and every particle another, so a state outlives its
// emitter; the emitter pointer is cleared when the emitter lets go. The
// emitter writes the fields on the main thread; the buckets read them in
// their frame jobs, which the frame's fence keeps apart from the next
// update.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/particles/ParticleEnums.h"

#include <atomic>
#include <cstdint>

class Agent;
class ParticleEmitter;

class ParticleEmitterState {
public:
    // A fade span never counts as narrower than this.
    static constexpr float kMinFadeSpan = 0.001f;

    // A new state: one reference, the caller's.
    static Ptr<ParticleEmitterState> Create();

    // The near fade runs from start (opaque) down to end (gone), the far
    // fade from start up to end; each keeps 1 / max(span, kMinFadeSpan).
    void SetFadeNear(float start, float end);
    void SetFadeFar(float start, float end);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    std::atomic<int32_t> mRefCount{0};
    ParticleEmitter* mpEmitter = nullptr;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    // The agent's jump this frame when faster than the teleport threshold.
    Vector3 mTeleportOffset;
    Vector3 mEmitterVelocity;
    Vector3 mGlobalAcceleration;
    EnumEmitterConstraintType mConstraintType;
    String mTargetAgentName;
    WeakPtr<Agent> mpTargetAgent;
    // Raised by the emitter for every particle handed over, lowered by the
    // bucket when one dies.
    int32_t mLiveParticleCount = 0;
    float mConstraintLength = 1.0f;
    float mEmitterTime = 0.0f;
    float mTimeScale = 1.0f;
    float mGlobalAlpha = 0.0f;
    float mCameraAngleAlpha = 0.0f;
    float mCameraAngleAlphaFalloff = 1.0f;
    float mColorCorrection = 0.0f;
    float mFadeNearStart = 0.0f;
    float mFadeNearEnd = 0.0f;
    float mNearFadeFactor = 1.0f;
    float mFadeFarStart = 0.0f;
    float mFadeFarEnd = 0.0f;
    float mFarFadeFactor = 1.0f;
    float mGeometryRotation = 0.0f;  // radians
    float mGlobalForce = 1.0f;
    float mGlobalDrag = 0.0f;
    float mGlobalAttraction = 1.0f;
    float mGlobalBounce = 1.0f;
    float mGlobalLifeUpdate = 1.0f;
    float mGlobalSpeedWeight = 1.0f;
    Color mGlobalTint{1.0f, 1.0f, 1.0f, 1.0f};
    // The agent's visibility, while the emitter follows it.
    bool mbVisible = true;
    // Every particle of the emitter dies at the next step.
    bool mbKillParticles = false;

private:
    ParticleEmitterState() = default;
    friend void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta);
};

// At 0 the state goes back to its pool.
void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta);

// One new particle, as an emitter hands it to its bucket in a packed array.
// The one-axis rotation fields serve sprite and streak geometry, the
// three-axis ones quads; the other form holds the unscaled minimum values.
struct ParticleSpawnData {
    // The bucket takes a reference of its own.
    ParticleEmitterState* mpState = nullptr;
    // Red, green and blue times the drawn intensity; alpha times the drawn alpha.
    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // World space, or the emitter's space for a local-space emitter.
    Vector3 mPosition;
    Vector3 mVelocity;
    float mRotationSpeed = 0.0f;  // radians per second
    float mRotation = 0.0f;       // radians
    Quaternion mOrientation;
    Vector3 mAngularVelocity;     // radians per second per axis
    Quaternion mBaseOrientation;
    float mSizeX = 1.0f;
    float mSizeY = 1.0f;
    float mLifetime = 1.0f;       // seconds
    float mAnimationRate = 0.0f;  // sprite frames per second
    float mBounce = 1.0f;
    float mScaleBySpeed = 0.0f;
    float mInitialAge = 0.0f;     // seconds
    // Into the properties' animations.
    int32_t mPropertyIndex = 0;
    // 0 or more: an animation of the sprite; below 0, minus a fixed frame.
    int32_t mAnimationIndex = 0;
};
