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
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/resources/ParticleSprite.h"

#include "../support/BenchParticleField.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

using BucketField = BenchSupport::ParticleField;

// Made once, after the threads and handles the engine would have set up.
BucketField& TheField() {
    static BucketField* const scene = [] {
        Thread::Initialize();
        ThreadTempHeap::Create(1u << 22);
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        return new BucketField();
    }();
    return *scene;
}

using BenchSupport::SoaParticles;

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
