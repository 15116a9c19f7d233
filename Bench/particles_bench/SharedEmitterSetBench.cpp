// Emitters of one class: every emitter binds its keys on the same shared
// property set (as the emitters of a VFX group class do), takes its values
// at attach and lets go of its keys when deleted. Each iteration attaches
// and then deletes `count` emitters in the order they were made, as a scene
// deletes its agents, or last first; the per-emitter time should not grow
// with the count either way (the 10,000 figure within 15 % of the 1,000
// one; see items_per_second).

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct SharedClass {
    std::unique_ptr<SceneParticleSet> mpSet;
    PropertySet* mpKeys = nullptr;

    SharedClass() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        // The set never looks at its scene.
        mpSet = std::make_unique<SceneParticleSet>(nullptr);
        mpKeys = new PropertySet();
        ParticleEmitter::BuildModuleProperties(*mpKeys);
        // Named, so that the emitters keep its handle and find it again.
        mpKeys->GetHandle();
    }
};

SharedClass& TheClass() {
    static SharedClass* const shared = new SharedClass();
    return *shared;
}

void RunSharedSetEmitters(benchmark::State& state, bool bLastFirst) {
    SharedClass& shared = TheClass();
    const int64_t count = state.range(0);
    // Each emitter follows a node of its own, as each agent has.
    std::vector<Ptr<Node>> nodes;
    for (int64_t i = 0; i < count; ++i)
        nodes.push_back(Node::Create());
    std::vector<std::unique_ptr<ParticleEmitter>> emitters;
    emitters.reserve(size_t(count));
    for (auto _ : state) {
        for (int64_t i = 0; i < count; ++i) {
            emitters.push_back(std::make_unique<ParticleEmitter>());
            emitters.back()->AttachTo(nodes[size_t(i)].Get(), shared.mpSet.get(), nullptr, shared.mpKeys);
        }
        if (bLastFirst)
            std::reverse(emitters.begin(), emitters.end());
        for (std::unique_ptr<ParticleEmitter>& emitter : emitters)
            emitter.reset();
        emitters.clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel("emitters attached and deleted; see items_per_second");
}

void BM_SharedSetEmitters(benchmark::State& state) { RunSharedSetEmitters(state, false); }
void BM_SharedSetEmittersLastFirst(benchmark::State& state) { RunSharedSetEmitters(state, true); }

BENCHMARK(BM_SharedSetEmitters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedSetEmittersLastFirst)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
