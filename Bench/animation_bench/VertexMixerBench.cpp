// The vertex mixer blending three 20,000-vertex contributions, in one layer
// and in three priority layers, against memcpy of the three arrays into one
// (the floor: every input read once, one output written).

#include "GameEngine/animation/values/VertexAnimationMixer.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times a mixer over vertex arrays that never change, next to plain copies of arrays of the same
// size. ThreeContributions builds the controllers, values and mixer before the timed loop, and
// RunMix then asks the mixer for one result per iteration, reusing the same result object. The two
// mixer runs differ only in the priorities and contributions they set. All three benchmarks report
// input bytes, so their rates compare directly.
constexpr int32_t kVertexCount = 20000;
constexpr int kContributions = 3;
constexpr uint32_t kScratchSize = 4u << 20;

class FixedArrayValue final : public AnimationValueInterfaceBase {
public:
    explicit FixedArrayValue(float seed) {
        K3VertexSampleDataBase* const data = mSample.MakeUnique();
        data->Resize(kVertexCount);
        // The floats climb from seed to seed + 96 and start over, so index 97 holds seed again.
        for (int32_t i = 0; i < kVertexCount * 3; ++i)
            data->GetFloats()[i] = seed + float(i % 97);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<K3PositionSample>(); }
    // The cast is unchecked, so out must point to a ComputedValue<K3PositionSample>. A null
    // contribution counts as full weight, 1.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        StoreVertexResult(*static_cast<ComputedValue<K3PositionSample>*>(out), false, mSample,
                          contribution ? *contribution : 1.0f);
    }

    K3PositionSample mSample;
};

struct ThreeContributions {
    explicit ThreeContributions(bool bLayered) {
        if (!Thread::IsMainThread())
            Thread::Initialize();
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(kScratchSize);
        for (int i = 0; i < kContributions; ++i) {
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->Play();
            // Unlayered, the three share priority 0 at a third each, adding up to 1; layered, they
            // take priorities 0, 1 and 2 at one half each.
            controller->SetPriority(bLayered ? i : 0);
            controller->SetContribution(bLayered ? 0.5f : 1.0f / kContributions);
            // Each value has its own heap allocation, so the raw pointer given to the mixer stays
            // valid when the vector grows.
            values.push_back(std::make_unique<FixedArrayValue>(float(i)));
            mixer.AddValue(controller.Get(), values.back().get(), nullptr, nullptr);
            controllers.push_back(controller);
        }
    }

    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<FixedArrayValue>> values;
    // Declared last so that it is destroyed first, while the values and controllers it was given
    // by raw pointer still exist.
    AnimationMixer<K3PositionSample> mixer;
};

void RunMix(benchmark::State& state, bool bLayered) {
    ThreeContributions mix(bLayered);
    ComputedValue<K3PositionSample> result;
    const float weight = 1.0f;
    for (auto _ : state) {
        mix.mixer.ComputeValue(&result, nullptr, 0.0f, &weight);
        benchmark::DoNotOptimize(result.mValue.GetData()->GetFloats());
        benchmark::ClobberMemory();
    }
    // Counts input read, not output written: 3 arrays of 20,000 vertices at 12 bytes (three
    // floats) make 720,000 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * kContributions * kVertexCount * 12);
}

void BM_VertexMix3_OneLayer(benchmark::State& state) {
    RunMix(state, false);
}

void BM_VertexMix3_ThreeLayers(benchmark::State& state) {
    RunMix(state, true);
}

void BM_VertexMix3_MemcpyFloor(benchmark::State& state) {
    std::vector<std::vector<float>> inputs(kContributions, std::vector<float>(size_t(kVertexCount) * 3, 1.0f));
    std::vector<float> output(size_t(kVertexCount) * 3);
    for (auto _ : state) {
        for (const std::vector<float>& input : inputs)
            std::memcpy(output.data(), input.data(), input.size() * sizeof(float));
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kContributions * kVertexCount * 12);
}

} // namespace

BENCHMARK(BM_VertexMix3_MemcpyFloor);
BENCHMARK(BM_VertexMix3_OneLayer);
BENCHMARK(BM_VertexMix3_ThreeLayers);
