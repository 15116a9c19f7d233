// Update of 10,000 visible material instances set up on one material without
// textures, each with 16 vertex-stage and 16 pixel-stage floats of its own,
// in the same run as its floor: clean ones against a loop reading one flag
// word of each instance (the "vs_flag_reads" counter; the aim is 2 or less),
// dirty ones (every rebuild flag set, as after the owner reassigns the
// blocks) against memcpy of their parameter bytes ("vs_memcpy").

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/objects/K3MaterialInstance.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kInstanceCount = 10000;
// Each instance owns 32 floats, a 16-float block per stage, so the 10,000 instances take 320,000
// floats: the 1,280,000 bytes the memcpy floor moves.
constexpr uint32_t kBlockFloats = 16;
constexpr uint32_t kInstanceFloats = 2 * kBlockFloats;

// The set both benchmarks share. The instances are given the address of mOwner and addresses
// inside mStorage, so neither may move or be resized once the constructor has run.
struct Instances {
    RenderObjectInterface mOwner{nullptr, int32_t(RenderObjectInterface::kCategory_Mesh), 0};
    PropertySet* mpMaterial = nullptr;
    PropertySet* mpAgent = nullptr;
    // Contiguous, as the mesh object holds its instances.
    std::unique_ptr<K3MaterialInstance[]> mInstances{new K3MaterialInstance[kInstanceCount]};
    std::vector<float> mStorage;
    std::vector<float> mCopy;
    K3EffectParameterBuffer mBuffer;

    // The engine services come up before the property sets are made and handles are taken from
    // them. The members above are already constructed by then, since their initialisers run ahead
    // of this body.
    Instances() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();

        K3MaterialData data;
        K3MaterialCompiledData& entry = data.mCompiledData[0];
        // Both stages declare 16 floats, the size of each of the two blocks every instance is
        // handed below; the sizes must change together.
        entry.mParameterBufferScalarSize[0] = kBlockFloats;
        entry.mParameterBufferScalarSize[1] = kBlockFloats;
        K3MaterialParameter tint;
        tint.mName = Symbol("Tint");
        tint.mValueType = eMaterialParameter_Color;
        tint.mScalarOffset[1] = 0;
        entry.mParameters.PushBack(tint);
        mpMaterial = new PropertySet();
        mpMaterial->SetKeyValue(Symbol(K3MaterialData::kPropertyKey), data);
        mpAgent = new PropertySet();
        const Handle<PropertySet> material = mpMaterial->GetHandle();
        const Handle<PropertySet> agent = mpAgent->GetHandle();

        // Sized once, before any block address is taken, because a later reallocation would leave
        // those addresses dangling. mCopy gets the same length so the memcpy fits it exactly.
        mStorage.assign(size_t(kInstanceCount) * kInstanceFloats, 0.5f);
        mCopy.assign(mStorage.size(), 0.0f);
        mBuffer.SetSize(uint32_t(mStorage.size()), 1);
        for (int i = 0; i < kInstanceCount; ++i) {
            K3MaterialInstance* const instance = &mInstances[size_t(i)];
            instance->Init(&mOwner, agent, Symbol("hull"), material);
            instance->Setup({0, false});
            float* const floats = &mStorage[size_t(i) * kInstanceFloats];
            // The pointer and the offset name the same place, both counted in floats: instance 3
            // has its first block at 96 and its second at 96 + 16 = 112.
            instance->SetParameterBlock(0, floats, uint32_t(i) * kInstanceFloats);
            instance->SetParameterBlock(1, floats + kBlockFloats, uint32_t(i) * kInstanceFloats + kBlockFloats);
            // Assigned rather than or-ed, so Visible is the only bit left whatever the setup calls
            // above set. The clean benchmark relies on starting from this state.
            instance->mFlags = K3MaterialInstance::eFlag_Visible;
        }
        mOwner.ClearAllRenderDirty();
    }
};

// Built on first use and kept for the life of the process, since the library may call a benchmark
// function several times while it settles on an iteration count.
Instances& TheInstances() {
    static Instances* const instances = new Instances();
    return *instances;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Times Update on instances nothing has marked since their last update. One context with one frame
// number serves every iteration, unlike the dirty run, which makes a new one each time.
void BM_UpdateCleanMaterialInstances(benchmark::State& state) {
    Instances& instances = TheInstances();
    LinearHeap heap(1 << 16);
    RenderFrameContext context(heap, 1);
    // The owner reads its outline keys once per draw.
    const K3MaterialInstance::OutlineOverride outline;
    K3MaterialInstance* const all = instances.mInstances.get();
    double updateSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kInstanceCount; ++i)
            all[i].Update(&context, &instances.mBuffer, outline, 1.0f);
        const Clock::time_point middle = Clock::now();
        // Or-ing the words into one value that is then handed to DoNotOptimize keeps the compiler
        // from dropping the reads.
        uint32_t flags = 0;
        for (int i = 0; i < kInstanceCount; ++i)
            flags |= all[i].mFlags;
        benchmark::DoNotOptimize(flags);
        const Clock::time_point end = Clock::now();
        updateSeconds += Seconds(start, middle);
        floorSeconds += Seconds(middle, end);
        // Only the updates count as the iteration's time; the floor shows up in the counter alone.
        state.SetIterationTime(Seconds(start, middle));
    }
    state.SetItemsProcessed(state.iterations() * kInstanceCount);
    state.counters["vs_flag_reads"] = floorSeconds > 0 ? updateSeconds / floorSeconds : 0;
}
BENCHMARK(BM_UpdateCleanMaterialInstances)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each iteration marks, updates and copies. The marking comes before the clock starts, so only the
// rebuild itself is measured.
void BM_UpdateDirtyMaterialInstances(benchmark::State& state) {
    Instances& instances = TheInstances();
    LinearHeap heap(1 << 20);
    double updateSeconds = 0;
    double floorSeconds = 0;
    int32_t frame = 1;
    for (auto _ : state) {
        for (int i = 0; i < kInstanceCount; ++i)
            instances.mInstances[size_t(i)].MarkRebuildAll();
        // The number is raised first, so the frames run 2, 3, 4 and no two iterations of a run
        // share one. The context is made with new so that it can be deleted before the heap it was
        // given is reset.
        RenderFrameContext* const context = new RenderFrameContext(heap, ++frame);
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kInstanceCount; ++i)
            instances.mInstances[size_t(i)].Update(context, &instances.mBuffer, {}, 1.0f);
        const Clock::time_point middle = Clock::now();
        std::memcpy(instances.mCopy.data(), instances.mStorage.data(), instances.mStorage.size() * sizeof(float));
        benchmark::DoNotOptimize(instances.mCopy.data());
        const Clock::time_point end = Clock::now();
        delete context;
        heap.Reset();
        updateSeconds += Seconds(start, middle);
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(Seconds(start, middle));
    }
    state.SetItemsProcessed(state.iterations() * kInstanceCount);
    // A ratio of sums over all iterations: 6 ms of updates against 2 ms of copying gives 3. With
    // no floor time it reports 0 instead of dividing by zero.
    state.counters["vs_memcpy"] = floorSeconds > 0 ? updateSeconds / floorSeconds : 0;
}
BENCHMARK(BM_UpdateDirtyMaterialInstances)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
