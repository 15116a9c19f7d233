#pragma once

// A chore for the chore benchmarks: each resource has a time key running
// over the chore's length and a smooth contribution key dipping to a half
// midway, and is played by one of the chore's agents in turn.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace BenchSupport {

// Held loaded by the handle registry as "<name>.chore"; its control values
// are appended to `controlValues`, in order.
inline Handle<Chore> MakeChore(const std::string& name, float length, int32_t resources,
                               const std::vector<std::string>& agents,
                               std::vector<AnimationValueInterfaceBase*>& controlValues) {
    auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    chore->mName = name.c_str();
    chore->mLength = length;
    for (const std::string& agent : agents)
        chore->AddAgent(String(agent.c_str()));
    for (int32_t r = 0; r < resources; ++r) {
        const std::string resourceName = name + "_" + std::to_string(r);
        ChoreResource& resource = *chore->GetResource(chore->AddResource(Symbol(resourceName.c_str()), nullptr, 0));
        resource.GetControlAnimation().ClearValues();
        resource.mResLength = 2.0f;
        KeyframedValue<float>* const time = resource.AddControlValue(Symbol("time"), 1);
        time->AddSample(0.0f, 0.0f, eTangentKnot);
        time->AddSample(length, 1.0f, eTangentKnot);
        KeyframedValue<float>* const weight = resource.AddControlValue(Symbol("contribution"), 2);
        weight->AddSample(0.0f, 1.0f, eTangentSmooth);
        weight->AddSample(length / 2, 0.5f, eTangentSmooth);
        weight->AddSample(length, 1.0f, eTangentSmooth);
        controlValues.push_back(time);
        controlValues.push_back(weight);
        chore->GetAgent(r % int32_t(agents.size()))->AddResource(r);
    }
    Handle<Chore> handle;
    HandleObjectInfoRegistry::Get()->SetObject(
        handle, ResourceAddress(eResourceAddress_QbCache, Symbol((name + ".chore").c_str())), chore,
        GetMetaClassDescription<Chore>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    return handle;
}

// The floor of a chores' pass: their control values evaluated at `time` in
// a plain loop.
inline void EvaluateControlValues(const std::vector<AnimationValueInterfaceBase*>& values, float time,
                                  std::vector<float>& results) {
    for (size_t i = 0; i < values.size(); ++i)
        results[i] = ComputeValueAt<float>(*values[i], time, 1.0f).mValue;
    benchmark::DoNotOptimize(results.data());
    benchmark::ClobberMemory();
}

} // namespace BenchSupport
