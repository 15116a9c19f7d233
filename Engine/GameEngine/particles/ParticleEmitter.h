#pragma once

// A particle emitter: it follows its agent's node and spawns particles that
// it draws through a bucket of its scene's particle set, shared with the
// emitters of an equal bucket description. It asks for the bucket and
// reserves its room at its first spawn, and gives the room back when it
// detaches. No particle is simulated yet: the emitter keeps its clock and
// its bucket. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleSetMember.h"

#include <cstdint>

class ParticleEmitter : public ParticleSetMember, public ListNode<ParticleEmitter, 0> {
public:
    ParticleEmitter() = default;
    // Detaches.
    ~ParticleEmitter() override;

    // The node moved.
    void NodeInvalidated() override { mbTransformChanged = true; }
    bool IsTransformChanged() const { return mbTransformChanged; }

    // Advances the clock while enabled; the first advance spawns.
    void Update(float frameTime);

    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool bEnabled) { mbEnabled = bEnabled; }
    // Taken by the bucket at the first spawn; a later change is kept for
    // the next bucket.
    const ParticleBucketKey& GetBucketKey() const { return mBucketKey; }
    void SetBucketKey(const ParticleBucketKey& key) { mBucketKey = key; }
    int32_t GetMaxParticles() const { return mMaxParticles; }
    void SetMaxParticles(int32_t count) { mMaxParticles = count; }

    ParticleBucket* GetBucket() const { return mpBucket; }
    float GetTime() const { return mTime; }

private:
    void JoinSet(SceneParticleSet& set) override;
    // Gives back its bucket room and starts again from no time.
    void LeaveSet(SceneParticleSet& set) override;

    ParticleBucketKey mBucketKey;
    ParticleBucket* mpBucket = nullptr;
    int32_t mMaxParticles = 64;
    // Reserved in mpBucket.
    int32_t mReserved = 0;
    float mTime = 0.0f;
    bool mbEnabled = true;
    bool mbTransformChanged = true;
};

ENGINE_CLASS_TYPE_NAME(ParticleEmitter);
