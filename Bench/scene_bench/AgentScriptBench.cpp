// 10^6 AgentGetWorldPos calls from Lua on an agent of an open scene, against
// the floor of reading a field of a Lua table in the same run (the
// "vs_table_field" counter is the ratio of the two times). The agent is
// attached to another, so its world position comes through its parent.

#include "CrowdGame.h"

#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"

#include "../support/LuaLoops.h"

#include <string>

namespace {

using CrowdBench::CrowdGame;

const char* const kRunnerSceneName = "runner.scene";

// "base" at (1, 2, 3) and "runner" tied to it one unit ahead.
bool WriteRunnerScene(const std::string& game) {
    bool bWritten = CrowdBench::WritePropFile(game + "runner.prop", [](PropertySet&) {});
    Scene* const scene = new Scene();
    scene->SetName(String(kRunnerSceneName));
    scene->AddAgentInfo(String(kRunnerSceneName));
    const struct {
        const char* name;
        const char* attachedTo;
        Vector3 position;
    } agents[] = {{"base", "", Vector3(1, 2, 3)}, {"runner", "base", Vector3(0, 0, 1)}};
    for (const auto& agent : agents) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String(agent.name));
        if (!record)
            continue;
        record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol("runner.prop")));
        record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
        Transform place;
        place.mTrans = agent.position;
        record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(),
                                             LocationInfo(String(agent.attachedTo), Symbol(), place));
    }
    bWritten = CrowdBench::WriteObjectFile(game + kRunnerSceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

const char* const kLoops = R"(
    function WorldPosLoop(n)
        local runner = AgentFind("runner")
        local p
        for i = 1, n do p = AgentGetWorldPos(runner) end
        return p.z
    end
    function WorldPosByNameLoop(n)
        local p
        for i = 1, n do p = AgentGetWorldPos("runner") end
        return p.z
    end
    function TableFieldLoop(n)
        local runner = {pos = {x = 1, y = 2, z = 4}}
        local p
        for i = 1, n do p = runner.pos end
        return p.z
    end
)";

void RunWorldPos(benchmark::State& state, const char* loop) {
    CrowdGame game(kRunnerSceneName, WriteRunnerScene);
    if (!game.IsReady(state, true))
        return;
    lua_State* const L = ScriptManager::GetLuaState();
    LuaLoops::Define(L, kLoops);
    LuaLoops::RunAgainst(state, L, loop, "TableFieldLoop", "vs_table_field");
}

void BM_AgentGetWorldPos(benchmark::State& state) { RunWorldPos(state, "WorldPosLoop"); }
BENCHMARK(BM_AgentGetWorldPos)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AgentGetWorldPosByName(benchmark::State& state) { RunWorldPos(state, "WorldPosByNameLoop"); }
BENCHMARK(BM_AgentGetWorldPosByName)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
