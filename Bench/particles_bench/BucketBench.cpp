// A sprite bucket's frame: Simulate of 10,000 and 100,000 seeded particles
// with two attractors, a kill box and a collision plane, against the floor
// of the same step written as a plain structure-of-arrays Euler loop
// ("vs_soa_euler", aim 3 or less); and one view's vertex job over the
// bucket against copying its output with memcpy ("vs_memcpy", aim 4 or
// less), unsorted and sorted by distance. "heap_allocs_per_frame" counts
// the engine-heap blocks taken per frame (aim 0).

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleAffectorParams.h"
#include "GameEngine/particles/ParticleBucketImpl.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

struct BucketField {
    SceneParticleSet* mpSet = nullptr;
    ParticleSprite mSprite;
    Ptr<ParticleEmitterState> mpState;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<int32_t> mCounters{5};
    ParticleAffectorParams mBlock;

    BucketField() {
        Thread::Initialize();
        ThreadTempHeap::Create(1u << 22);
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpSet = new SceneParticleSet(nullptr);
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
        for (int i = 0; i < 6; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            mKillPlanes.push_back({axes[i / 2] * sign, i / 2 == 0 ? sign * -40.0f + 1.0f : 1.0f, 0});
        }
        mCollisionPlanes = {{Vector3(0, -1, 0), -1000.0f, 0.5f, 0.0f}};
        mBlock.mForce = Vector3(0.0f, 0.5f, 0.0f);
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
        std::unique_ptr<ParticleBucketImpl<0>> typed(static_cast<ParticleBucketImpl<0>*>(bucket));
        std::mt19937 random(99u);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<ParticleSpawnData> records(static_cast<size_t>(count));
        for (ParticleSpawnData& record : records) {
            record.mpState = mpState.Get();
            record.mPosition = Vector3(unit(random) * 5, unit(random) * 5, -20.0f + unit(random) * 5);
            record.mVelocity = Vector3(unit(random), unit(random), unit(random));
            record.mSizeX = record.mSizeY = 1.0f;
            record.mLifetime = 1e9f;
            record.mRotationSpeed = unit(random);
        }
        typed->AddParticles(records.data(), count, 1);
        return typed;
    }
};

BucketField& TheField() {
    static BucketField* const scene = new BucketField();
    return *scene;
}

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
                const float fall = std::max(1.0f - at.mInverseReach * r, 0.0f) * at.mStrength / r;
                fx += dx * fall, fy += dy * fall, fz += dz * fall;
            }
            px[i] += vx[i] * dt, py[i] += vy[i] * dt, pz[i] += vz[i] * dt;
            const float drag = 1.0f - s.mGlobalDrag * dt / radius[i];
            vx[i] = (vx[i] + (fx + s.mGlobalAcceleration.x) * dt) * drag;
            vy[i] = (vy[i] + (fy + s.mGlobalAcceleration.y) * dt) * drag;
            vz[i] = (vz[i] + (fz + s.mGlobalAcceleration.z) * dt) * drag;
            rotation[i] += spin[i] * dt;
            age[i] += float(killed) * 0.0f;
        }
    }
};

void BM_BucketSimulate(benchmark::State& state) {
    BucketField& field = TheField();
    const auto bucket = field.MakeBucket(int32_t(state.range(0)), 2);
    SoaParticles floor(*bucket);
    double stepSeconds = 0, floorSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetThreadAllocationCount();
        const Clock::time_point start = Clock::now();
        bucket->Simulate(kStep, field.mBlock);
        const Clock::time_point middle = Clock::now();
        allocations += EngineHeap::GetThreadAllocationCount() - before;
        floor.Step(field.mBlock, *field.mpState, kStep);
        benchmark::DoNotOptimize(floor.px.data());
        const Clock::time_point end = Clock::now();
        stepSeconds += Seconds(start, middle);
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["particles_left"] = double(bucket->GetParticleCount());
    state.counters["vs_soa_euler"] = floorSeconds > 0 ? stepSeconds / floorSeconds : 0;
    state.counters["heap_allocs_per_frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_BucketSimulate)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BucketVertexJob(benchmark::State& state) {
    BucketField& field = TheField();
    const int32_t count = int32_t(state.range(0));
    const auto bucket = field.MakeBucket(count, int32_t(state.range(1)));
    std::vector<uint8_t> vertices(size_t(count) * 52);
    std::vector<uint8_t> copy(vertices.size());
    JobCounter fence;
    fence.Init();
    int32_t written = 0;
    ParticleViewJob job;
    job.mpFence = &fence;
    job.mpBucket = bucket.get();
    job.mpVertices = vertices.data();
    job.mpCount = &written;
    double jobSeconds = 0, floorSeconds = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetThreadAllocationCount();
        const Clock::time_point start = Clock::now();
        fence.AddRef();
        bucket->GetVertexJobFunction()(job);
        const Clock::time_point middle = Clock::now();
        allocations += EngineHeap::GetThreadAllocationCount() - before;
        std::memcpy(copy.data(), vertices.data(), size_t(written) * 52);
        benchmark::DoNotOptimize(copy.data());
        const Clock::time_point end = Clock::now();
        jobSeconds += Seconds(start, middle);
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    fence.Destroy();
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["written"] = double(written);
    state.counters["vs_memcpy"] = floorSeconds > 0 ? jobSeconds / floorSeconds : 0;
    state.counters["heap_allocs_per_frame"] = double(allocations) / double(state.iterations());
}
// Unsorted (mode 1) and by distance (mode 2).
BENCHMARK(BM_BucketVertexJob)->Args({10000, 1})->Args({10000, 2})->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
