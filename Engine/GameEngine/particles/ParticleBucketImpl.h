#pragma once

// The eight concrete buckets. The variant N = b0 + 2 b1 + 4 b2 is fixed when
// the bucket is made: b0 when the renderer cannot read textures in the
// vertex shader (the vertex job then samples the property animations
// itself), b1 for facing particles (streaks, or the key's face-direction
// byte: each particle sends its velocity and scale by speed), b2 for quads
// (a full orientation per particle). Variants N and N + 1 (N even) share
// their particle record and their step.
//
// The particles are touched by one thread at a time: the main thread adds
// and empties, the frame's update job steps them and its vertex jobs read
// them until the frame's fence clears. The step and the vertex jobs take
// their memory from the calling thread's scratch heap.

#include "GameEngine/particles/ParticleBucket.h"
#include "GameEngine/particles/ParticleEntry.h"

#include <cstdint>

struct ParticleAffectorParams;

template <int N>
class ParticleBucketImpl final : public ParticleBucket {
public:
    static_assert(N >= 0 && N < 8);
    using ParticleEntry = ParticleEntryFor<N>;

    // No vertex textures: the vertex job evaluates the property animations.
    static constexpr bool kSamplesProperties = (N & 1) != 0;
    static constexpr bool kFacing = (N & 2) != 0;
    static constexpr bool kQuad = (N & 4) != 0;
    // One vertex record; the four-corner form adds two floats per vertex.
    static constexpr int32_t kVertexBytes = 52 + (kFacing ? 16 : 0) + (kQuad ? 16 : 0);

    // The sprite size comes from the key's sprite when it is loaded.
    ParticleBucketImpl(const ParticleBucketKey& key, SceneParticleSet* manager);
    ~ParticleBucketImpl() override;

    // Reads the key's properties for the animation count when loaded.
    void AddParticles(const ParticleSpawnData* records, int32_t count) override;
    // The same with the properties' animation count given (the even variants
    // store the property index as its texture row over that count).
    void AddParticles(const ParticleSpawnData* records, int32_t count, int32_t propertyAnimationCount);
    int32_t GetParticleCount() const override { return mParticles.GetSize(); }

    // With the affector group's block (zeros without a group).
    void Simulate(float dt) override;
    // One step with the given affector block, then the chain constraints.
    void Simulate(float dt, const ParticleAffectorParams& affectors);
    void ApplyConstraint();
    void EmptyParticles() override;
    ParticleVertexJobFunction GetVertexJobFunction() const override;

    const DCArray<ParticleEntry>& GetParticles() const { return mParticles; }

private:
    DCArray<ParticleEntry> mParticles;
};

extern template class ParticleBucketImpl<0>;
extern template class ParticleBucketImpl<1>;
extern template class ParticleBucketImpl<2>;
extern template class ParticleBucketImpl<3>;
extern template class ParticleBucketImpl<4>;
extern template class ParticleBucketImpl<5>;
extern template class ParticleBucketImpl<6>;
extern template class ParticleBucketImpl<7>;
