/*
 * Builds a repeatable particle workload and a flat copy of it, so that an engine bucket and a
 * hand-written loop can be timed from the same starting data. A ParticleField comes first;
 * MakeBucket fills a bucket from it, and SoaParticles copies that bucket's particles. Step then
 * advances the copy alone, taking forces and planes from the field's mBlock and drag and gravity
 * from its mpState. Take the copy before stepping the bucket if both are to start alike.
 */
#pragma once

// The particle benchmarks' field: an emitter state with drag and gravity,
// two attractors, a kill box and a collision plane; buckets of seeded
// particles in it; and the floor of their step written as a plain
// structure-of-arrays Euler loop.

#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/SceneParticleSet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace BenchSupport {

struct ParticleField {
    std::unique_ptr<SceneParticleSet> mpSet;
    Ptr<ParticleEmitterState> mpState;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    // The braces make one counter holding 5, not five counters; mKillCounterCount below matches
    // that.
    std::vector<int32_t> mCounters{5};
    ParticleAffectorParams mBlock;

    ParticleField() {
        mpSet = std::make_unique<SceneParticleSet>(nullptr);
        mpState = ParticleEmitterState::Create();
        mpState->mpEmitter = reinterpret_cast<ParticleEmitter*>(uintptr_t(0x40));
        mpState->SetFadeNear(0.1f, 0.0f);
        mpState->SetFadeFar(90.0f, 100.0f);
        mpState->mGlobalAlpha = 1.0f;
        mpState->mGlobalDrag = 0.05f;
        mpState->mGlobalAcceleration = Vector3(0.0f, -1.0f, 0.0f);
        mAttractors = {{Vector3(2, 0, -20), 0.1f, 3.0f, 0.0f}, {Vector3(-3, 1, -20), 0.2f, -2.0f, 0.0f}};
        // A kill box off to the side and a floor far below: tested, rarely hit.
        const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Each axis gets two opposing planes, and a point is inside a plane when normal · position
        // + offset >= 0. For x the offsets -39 and 41 give 39 <= x <= 41; for y and z the offset 1
        // gives -1 to 1. Particles start with x between -5 and 5.
        for (int i = 0; i < 6; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            mKillPlanes.push_back({axes[i / 2] * sign, i / 2 == 0 ? sign * -40.0f + 1.0f : 1.0f, 0});
        }
        // Reached when -y - 1000 >= 0, so at y <= -1000.
        mCollisionPlanes = {{Vector3(0, -1, 0), -1000.0f, 0.5f, 0.0f}};
        mBlock.mForce = Vector3(0.0f, 0.5f, 0.0f);
        // The block keeps raw pointers into the vectors, so they are taken once the lists are
        // full; growing a list later could move its storage. The counts are written by hand and
        // must change with the lists.
        mBlock.mpAttractors = mAttractors.data();
        mBlock.mAttractorCount = 2;
        mBlock.mpKillPlanes = mKillPlanes.data();
        mBlock.mKillPlaneCount = 6;
        mBlock.mpCollisionPlanes = mCollisionPlanes.data();
        mBlock.mCollisionPlaneCount = 1;
        mBlock.mpKillCounters = mCounters.data();
        mBlock.mKillCounterCount = 1;
    }

    std::unique_ptr<ParticleBucketImpl<0>> MakeBucket(int32_t count, int32_t sortMode) {
        ParticleBucketKey key;
        key.mSortMode = sortMode;
        ParticleBucket* const bucket = CreateParticleBucket(key, *mpSet, 0);
        // The cast is unchecked: it relies on a key with only the sort mode set yielding the <0>
        // variant.
        std::unique_ptr<ParticleBucketImpl<0>> typed(static_cast<ParticleBucketImpl<0>*>(bucket));
        // A fixed seed in a new generator on each call gives buckets of equal count the same
        // particles, whatever their sort mode.
        std::mt19937 random(99u);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<ParticleSpawnData> records(static_cast<size_t>(count));
        for (ParticleSpawnData& record : records) {
            record.mpState = mpState.Get();
            record.mPosition = Vector3(unit(random) * 5, unit(random) * 5, -20.0f + unit(random) * 5);
            record.mVelocity = Vector3(unit(random), unit(random), unit(random));
            record.mSizeX = record.mSizeY = 1.0f;
            // Long enough that age does not end a particle during a run.
            record.mLifetime = 1e9f;
            record.mRotationSpeed = unit(random);
        }
        typed->AddParticles(records.data(), count, 1);
        return typed;
    }
};

// The floor: the same forces, planes and drag over plain arrays.
struct SoaParticles {
    std::vector<float> px, py, pz, vx, vy, vz, age, life, radius, rotation, spin;

    explicit SoaParticles(const ParticleBucketImpl<0>& bucket) {
        for (const ParticleSpriteEntry& e : bucket.GetParticles()) {
            px.push_back(e.mPosition.x), py.push_back(e.mPosition.y), pz.push_back(e.mPosition.z);
            vx.push_back(e.mVelocity.x), vy.push_back(e.mVelocity.y), vz.push_back(e.mVelocity.z);
            age.push_back(e.mAge), life.push_back(e.mLifetime), radius.push_back(e.mRadius);
            rotation.push_back(e.mRotation), spin.push_back(e.mRotationSpeed);
        }
    }
    // Reads collision plane 0 without looking at the count, so the block must hold at least one.
    void Step(const ParticleAffectorParams& block, const ParticleEmitterState& s, float dt) {
        const size_t n = px.size();
        for (size_t i = 0; i < n; ++i) {
            age[i] += dt;
            int killed = 0;
            for (int k = 0; k < block.mKillPlaneCount; ++k) {
                const ParticleKillPlaneParams& p = block.mpKillPlanes[k];
                killed += p.mNormal.x * px[i] + p.mNormal.y * py[i] + p.mNormal.z * pz[i] + p.mOffset >= 0.0f;
            }
            const ParticleCollisionPlaneParams& c = block.mpCollisionPlanes[0];
            killed += c.mNormal.x * px[i] + c.mNormal.y * py[i] + c.mNormal.z * pz[i] + c.mOffset >= 0.0f ? 8 : 0;
            float fx = block.mForce.x, fy = block.mForce.y, fz = block.mForce.z;
            for (int a = 0; a < block.mAttractorCount; ++a) {
                const ParticleAttractorParams& at = block.mpAttractors[a];
                const float dx = at.mPosition.x - px[i], dy = at.mPosition.y - py[i], dz = at.mPosition.z - pz[i];
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                // The pull fades linearly with distance: with mInverseReach 0.1 and mStrength 3, r
                // = 5 gives 0.5 * 3 / 5 = 0.3, and times the 5-long offset a force of 1.5. From r
                // = 10 on it is zero.
                const float fall = std::max(1.0f - at.mInverseReach * r, 0.0f) * at.mStrength / r;
                fx += dx * fall, fy += dy * fall, fz += dz * fall;
            }
            // Positions move by the old velocity, before the forces change it.
            px[i] += vx[i] * dt, py[i] += vy[i] * dt, pz[i] += vz[i] * dt;
            // Smaller particles slow more: drag 0.05 and dt 0.1 give 0.995 at radius 1 and 0.99 at
            // radius 0.5.
            const float drag = 1.0f - s.mGlobalDrag * dt / radius[i];
            vx[i] = (vx[i] + (fx + s.mGlobalAcceleration.x) * dt) * drag;
            vy[i] = (vy[i] + (fy + s.mGlobalAcceleration.y) * dt) * drag;
            vz[i] = (vz[i] + (fz + s.mGlobalAcceleration.z) * dt) * drag;
            rotation[i] += spin[i] * dt;
            // Adds zero, so the age stays right while the plane tests still feed a result; no
            // particle is removed.
            age[i] += float(killed) * 0.0f;
        }
    }
};

} // namespace BenchSupport
