// Scenes: opening a scene of 100 agents (loading its file, making every
// agent with its property sets) against only reading the file's bytes; the
// frame's agent pass and a whole frame with those 100 agents live.

#include "CrowdGame.h"


#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kAgentCount = 100;
const char* const kSceneName = "crowd.scene";
const char* const kClassName = "crowd_member.prop";

// 100 agents in a row, each inheriting one class set.
bool WriteCrowd(const std::string& game) {
    return CrowdBench::WriteRowOfAgents(game, kSceneName, kClassName, "member_", kAgentCount, [](PropertySet& member) {
        member.SetKeyValue(Symbol("Crowd Mood"), String("cheerful"));
    });
}

// The floor of an open: the scene file's bytes read from disk.
void BM_ReadSceneFileBytes(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteCrowd);
    if (!game.IsReady(state, false))
        return;
    for (auto _ : state) {
        std::ifstream in(game.ScenePath(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetLabel("reading the file of 100 agents");
}
BENCHMARK(BM_ReadSceneFileBytes)->Unit(benchmark::kMillisecond);

// Loading the scene and making its 100 agents, set up (the open runs the
// agent pass itself).
void BM_OpenSceneOf100Agents(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteCrowd);
    if (!game.IsReady(state, false))
        return;
    for (auto _ : state) {
        if (!game.Open()) {
            state.SkipWithError("the scene did not open");
            break;
        }
        state.PauseTiming();
        game.CloseAndUnload();
        state.ResumeTiming();
    }
    state.SetLabel("ms per open of 100 agents");
}
BENCHMARK(BM_OpenSceneOf100Agents)->Unit(benchmark::kMillisecond);

// The frame's agent pass with 100 agents live and set up: nothing pending.
void BM_AgentPassWith100Agents(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteCrowd);
    if (!game.IsReady(state, true))
        return;
    for (auto _ : state)
        Agent::ProcessPendingAgents();
    state.counters["agents"] = double(Agent::GetLiveCount());
    state.SetLabel("us per agent pass");
}
BENCHMARK(BM_AgentPassWith100Agents)->Unit(benchmark::kMicrosecond);

// A whole game frame with the scene open, against the same frame with none.
void BM_GameFrame(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteCrowd);
    if (!game.IsReady(state, state.range(0) != 0))
        return;
    for (auto _ : state)
        CrowdGame::Frame();
    state.SetLabel(state.range(0) != 0 ? "100 agents open" : "no scene open");
}
BENCHMARK(BM_GameFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
