#pragma once

// The work the bucket variants share, over their particle records: storing
// spawn records, the simulation step, the chain constraints and the spin.
// Instantiated once for each record type (ParticleBucketSimulate.cpp); the
// vertex jobs live in ParticleBucketVertices.cpp. Only the bucket variants
// include this.

#include "GameEngine/core/Vector.h"
#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleEntry.h"

#include <cstdint>

// Squared lengths below this count as zero.
inline constexpr float kParticleTinySquared = 1e-20f;

class ParticleBucket;
struct ParticleViewJob;

// Below this radius a particle feels no drag (drag divides by it).
constexpr float kParticleMinDragRadius = 1e-6f;

// What the step reads of the bucket's affector group; the zero block when
// the bucket has none.
void ReadParticleAffectorParams(const ParticleBucket& bucket, ParticleAffectorParams& out);

struct ParticleSpawnSettings {
    float mSpriteSizeX = 0.0f;
    float mSpriteSizeY = 0.0f;
    int32_t mReserve = 0;
    // Even variants keep the property index as its texture row over this
    // count; odd ones as the index itself.
    bool mbPropertyRow = false;
    int32_t mPropertyAnimationCount = 0;
    // The group's force, for the pre-advance.
    Vector3 mForce;
};

template <class Entry>
void AddParticleEntries(DCArray<Entry>& particles, const ParticleSpawnData* records, int32_t count,
                        const ParticleSpawnSettings& settings);

// One step of dt seconds: ageing, kill planes, collision planes, attractors,
// integration, spin and bounds. `pLocalSpace` is the state of a local-space
// bucket (null for world space).
template <class Entry>
void StepParticles(DCArray<Entry>& particles, float dt, const ParticleAffectorParams& affectors,
                   const ParticleEmitterState* pLocalSpace, Vector3& boundsMin, Vector3& boundsMax);

template <class Entry>
void ConstrainParticles(DCArray<Entry>& particles);

// Variant N's vertex job.
template <int N>
void WriteParticleVertices(ParticleViewJob& job);
