// Each footstep module's frame over 50 agents of two feet each, whose
// feet move between the two heights every frame (so every foot's transform
// is brought up to date and tested, and nothing plays), against a plain loop
// that moves the same nodes and takes the same heights in the agents'
// frames. The "vs_plain_loop" counter of each module's pass is the ratio;
// the aim is 2 or less. (The sound-file module also looks for the agent's
// walk animator on every foot.)

#include "../animation_bench/BenchHandles.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/soundmodules/FootStepsModule.h"
#include "GameEngine/soundmodules/Footsteps2Module.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int32_t kAgents = 50;
constexpr float kStep = 1.0f / 60.0f;
// Between the module's min (0.05) and max (0.075) height.
constexpr float kLow = 0.055f;
constexpr float kHigh = 0.07f;

// The agents of one scene, each with its two feet and its module. Kept for
// the process.
struct Walkers {
    Scene* scene = nullptr;
    std::vector<Ptr<Agent>> agents;
    std::vector<Ptr<Node>> feet;
    std::vector<Footsteps2::Module*> modules;
    std::vector<FootSteps::Module*> fileModules;

    Walkers() {
        StartBenchHandles();
        scene = new Scene();
        scene->SetName("bench_yard.scene");
        FrameTimer::UpdateWithElapsed(kStep);
        DCArray<Symbol> names;
        names.PushBack(Symbol("Foot_L"));
        names.PushBack(Symbol("Foot_R"));
        DCArray<String> textNames;
        textNames.PushBack(String("Foot_L"));
        textNames.PushBack(String("Foot_R"));
        for (int32_t a = 0; a < kAgents; ++a) {
            const String name(("walker_" + std::to_string(a)).c_str());
            agents.push_back(Agent::Create(name, scene));
            Agent& agent = *agents.back();
            agent.SetPropertySets(Agent::CreateAgentProperties(name), Handle<PropertySet>());
            agent.GetNode()->SetLocalPosition(Vector3(float(a), 0.0f, 0.0f));
            for (int32_t f = 0; f < names.GetSize(); ++f) {
                Ptr<Node> foot(Node::Create());
                foot->SetName(names[f]);
                foot->SetAgent(&agent);
                foot->Attach(agent.GetNode(), false);
                foot->SetLocalPosition(Vector3(f == 0 ? -0.2f : 0.2f, kLow, 0.0f));
                feet.push_back(foot);
            }
            agent.GetAgentProperties()->SetKeyValue(SoundKeys::kFootsteps2FootNodes, names);
            agent.GetAgentProperties()->SetKeyValue(SoundKeys::kFootstepsFootNodes, textNames);
            auto* const module = new Footsteps2::Module();
            module->SetAgent(agents.back());
            modules.push_back(module);
            auto* const fileModule = new FootSteps::Module();
            fileModule->SetAgent(agents.back());
            fileModules.push_back(fileModule);
        }
    }
};

Walkers& TheWalkers() {
    static Walkers* const walkers = new Walkers();
    return *walkers;
}

void MoveFeet(Walkers& walkers, int64_t frame) {
    const float height = (frame & 1) ? kHigh : kLow;
    for (size_t f = 0; f < walkers.feet.size(); ++f)
        walkers.feet[f]->SetLocalPosition(Vector3((f & 1) ? 0.2f : -0.2f, height, 0.0f));
}

// The floor: the heights of the same feet in their agents' frames.
__attribute__((noinline)) float PlainHeights(Walkers& walkers) {
    float sum = 0.0f;
    for (const Ptr<Node>& foot : walkers.feet) {
        Agent& agent = *foot->GetAgent();
        const Transform world = agent.GetWorldTransform();
        sum += world.mRot.Conjugate().Rotate(foot->GetGlobalTransform().mTrans - world.mTrans).y;
    }
    benchmark::DoNotOptimize(sum);
    return sum;
}

double gPlainSeconds = 0.0;

// Seconds per frame of moving the feet and then `measure`.
template <class Measure>
double SecondsPerFrame(benchmark::State& state, Walkers& walkers, Measure measure) {
    double seconds = 0.0;
    int64_t frame = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MoveFeet(walkers, frame++);
        measure();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / double(state.iterations());
}

void BM_FootstepHeights_PlainLoop(benchmark::State& state) {
    Walkers& walkers = TheWalkers();
    gPlainSeconds = SecondsPerFrame(state, walkers, [&] { PlainHeights(walkers); });
}
BENCHMARK(BM_FootstepHeights_PlainLoop);

// One frame of every module of the list.
template <class Module, std::vector<Module*> Walkers::*kModules>
void BM_ModuleFrame(benchmark::State& state) {
    Walkers& walkers = TheWalkers();
    const double seconds = SecondsPerFrame(state, walkers, [&] {
        for (Module* const module : walkers.*kModules)
            module->Update();
    });
    state.counters["feet"] = double(walkers.feet.size());
    if (gPlainSeconds > 0.0)
        state.counters["vs_plain_loop"] = seconds / gPlainSeconds;
}
BENCHMARK(BM_ModuleFrame<Footsteps2::Module, &Walkers::modules>)->Name("BM_Footsteps2Frame");
BENCHMARK(BM_ModuleFrame<FootSteps::Module, &Walkers::fileModules>)->Name("BM_FootStepsFrame");

} // namespace
