#pragma once

// Particle buckets: the live particles of every emitter whose bucket key is
// equal, and the render object that draws them. Emitters find or make their
// bucket through the scene's particle set, count themselves in and out of it,
// announce their particle budgets (the reserve) and hand it new particles.
// A bucket nobody uses and that has held no particle for more than five
// seconds is destroyed by the set's update. A lit bucket owns a light-group
// instance for its key's group and keeps the light block its draws read; an
// unlit bucket's block is the plain white one.
//
// The concrete buckets are the variants made by CreateParticleBucket; this
// base holds what they share. Main thread, except where a variant's frame
// jobs say otherwise.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/particles/ParticleBucketKey.h"
#include "GameEngine/particles/ParticleEmitterState.h"
#include "GameEngine/render/objects/LightParameterBuffer.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <cstdint>
#include <memory>

class LightGroupInstance;
class SceneParticleSet;

class ParticleBucket : public RenderObjectInterface, public ListNode<ParticleBucket, 0> {
public:
    // An unused bucket is destroyed once idle for longer than this.
    static constexpr float kIdleDestroySeconds = 5.0f;

    // Particles are lit from anywhere in their group: the influence sphere
    // and box reach this far from the origin.
    static constexpr float kLightInfluenceExtent = 100000.0f;
    // The unlit block's first harmonic coefficient.
    static constexpr Color kUnlitColor{1.0f, 1.0f, 1.0f, 0.0f};

    // A key naming a lighting group joins the scene's group of that name
    // (made when missing); without a manager or scene service it stays
    // detached. The bucket enters its scene's render objects.
    ParticleBucket(const ParticleBucketKey& key, SceneParticleSet* manager);
    ~ParticleBucket() override;

    const ParticleBucketKey& GetKey() const { return mKey; }
    SceneParticleSet* GetManager() const { return mpManager; }

    void AddEmitterRef() { ++mEmitterCount; }
    void ReleaseEmitterRef();
    int32_t GetEmitterCount() const { return mEmitterCount; }
    // Emitters pass the change of their particle budget, and minus their
    // whole budget when they leave.
    void AddReserve(int32_t delta) { mReserve += delta; }
    int32_t GetReserve() const { return mReserve; }

    // Appends the records as particles and sets the idle time to 0; the
    // variants store them.
    virtual void AddParticles(const ParticleSpawnData* records, int32_t count);
    virtual int32_t GetParticleCount() const { return 0; }

    bool IsQuadGeometry() const { return mKey.mGeometryType == 2; }
    // No emitter, and idle for more than kIdleDestroySeconds.
    bool CanBeDestroyed() const { return mEmitterCount == 0 && mIdleTime > kIdleDestroySeconds; }
    // Seconds the bucket has held no particle.
    float GetIdleTime() const { return mIdleTime; }
    void AdvanceIdleTime(float seconds) { mIdleTime += seconds; }

    // The sprite's size, multiplied into every new particle's size (0 without
    // a sprite).
    float GetSpriteSizeX() const { return mSpriteSizeX; }
    float GetSpriteSizeY() const { return mSpriteSizeY; }

    // ---- Lighting ----
    // Null for an unlit bucket.
    LightGroupInstance* GetLightGroupInstance() const { return mpLightGroupInstance.get(); }
    // Gathers again (world space: identity transform, radius scale 1) and
    // refills the light block when the group's lights changed or `bForce`
    // asks; an instance that lost its group looks it up again first, without
    // making it. True when the block was refilled.
    bool UpdateLighting(bool bForce);
    // The "BufferLights" block of the bucket's draws and its feature bits.
    const float* GetLightBlock() const { return mLightBlock; }
    uint32_t GetLightFeatureFlags() const { return mLightFeatureFlags; }

protected:
    ParticleBucketKey mKey;
    SceneParticleSet* mpManager;
    float mSpriteSizeX = 0.0f;
    float mSpriteSizeY = 0.0f;
    float mIdleTime = 0.0f;
    int32_t mEmitterCount = 0;
    int32_t mReserve = 0;

private:
    std::unique_ptr<LightGroupInstance> mpLightGroupInstance;
    K3LightInputs mLightInputs;   // world space: identity placement
    uint32_t mLightFeatureFlags = 0;
    float mLightBlock[kLightBlockFloats];
};

// The bucket of the key's variant, its key copied and its render set-up
// made; never null.
ParticleBucket* CreateParticleBucket(const ParticleBucketKey& key, SceneParticleSet& manager);

ENGINE_CLASS_TYPE_NAME(ParticleBucket);
