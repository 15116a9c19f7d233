// 1,000 agent property sets, each inheriting "module_renderable.prop", get
// a mesh render object attached (made, every key bound and delivered once)
// and destroyed again, against the floor of giving 1,000 empty property
// sets the module's keys with the same values and clearing them, in the same
// run (the "vs_set_keys" counter is the ratio of the two; the aim is 3 or
// less).

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kAgentCount = 1000;

struct Agents {
    PropertySet* mpModule = nullptr;
    std::vector<PropertySet*> mAgentSets;   // each inherits the module
    std::vector<PropertySet*> mPlainSets;   // empty, for the floor
    std::vector<Symbol> mNames;

    Agents() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpModule = new PropertySet();
        RenderObject_Mesh::BuildModuleProperties(*mpModule);
        const Handle<PropertySet> module = mpModule->GetHandle();
        char name[32];
        for (int i = 0; i < kAgentCount; ++i) {
            mAgentSets.push_back(new PropertySet());
            mAgentSets.back()->AddParent(module);
            mPlainSets.push_back(new PropertySet());
            std::snprintf(name, sizeof(name), "agent %d", i);
            mNames.emplace_back(name);
        }
        PropertySet::ProcessPendingCallbacks();
    }
};

Agents& TheAgents() {
    static Agents* const agents = new Agents();
    return *agents;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_AttachMeshObjects(benchmark::State& state) {
    Agents& agents = TheAgents();
    std::vector<RenderObject_Mesh*> meshes(kAgentCount, nullptr);
    double attachSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kAgentCount; ++i) {
            RenderObject_Mesh::AgentBinding binding;
            binding.mName = agents.mNames[size_t(i)];
            binding.mpProperties = agents.mAgentSets[size_t(i)];
            meshes[size_t(i)] = new RenderObject_Mesh(nullptr);
            meshes[size_t(i)]->AttachToAgent(binding);
        }
        for (RenderObject_Mesh* mesh : meshes)
            delete mesh;
        const Clock::time_point middle = Clock::now();
        for (PropertySet* set : agents.mPlainSets) {
            for (const PropertySet::KeyInfo& key : agents.mpModule->GetKeyMap())
                set->SetKeyValue(key.mKeyName, key.mValue.GetValueAddress(), key.mValue.GetType(), true);
        }
        for (PropertySet* set : agents.mPlainSets)
            set->ClearKeys(false);
        PropertySet::ProcessPendingCallbacks();
        const Clock::time_point end = Clock::now();
        const double attachTime = Seconds(start, middle);
        attachSeconds += attachTime;
        floorSeconds += Seconds(middle, end);
        state.SetIterationTime(attachTime);
    }
    state.SetItemsProcessed(state.iterations() * kAgentCount);
    state.counters["vs_set_keys"] = floorSeconds > 0 ? attachSeconds / floorSeconds : 0;
}
BENCHMARK(BM_AttachMeshObjects)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
