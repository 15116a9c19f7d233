// AgentGetWorldPos called from Lua, against its floor in the same run: 10^6
// reads of the world position of an agent attached to another, each
// against the same number of reads of a field of a Lua table holding a
// position. The "vs_lua_table" counter is the ratio of the two times.

#include "CrowdGame.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"

#include "../support/LuaLoops.h"

#include <string>

namespace {

using CrowdBench::CrowdGame;

const char* const kSceneName = "runners.scene";

// The cart at (2, 0, 3) and the runner on it, one unit ahead.
bool WriteRunnerScene(const std::string& game) {
    Scene* const scene = new Scene();
    scene->SetName(String(kSceneName));
    scene->AddAgentInfo(String(kSceneName));
    const struct {
        const char* name;
        const char* attachedTo;
        Vector3 position;
    } agents[] = {{"cart", "", {2, 0, 3}}, {"runner", "cart", {0, 0, 1}}};
    for (const auto& agent : agents) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String(agent.name));
        Transform place;
        place.mTrans = agent.position;
        record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(),
                                             LocationInfo(String(agent.attachedTo), Symbol(), place));
    }
    const bool bWritten =
        CrowdBench::WriteObjectFile(game + kSceneName, scene, GetMetaClassDescription<Scene>());
    delete scene;
    return bWritten;
}

const char* const kLoops = R"(
    local runner = AgentFind("runner")
    function AgentWorldPosLoop(n)
        local sum = 0
        for i = 1, n do sum = sum + AgentGetWorldPos(runner).z end
        return sum
    end
    local t = {pos = {x = 2, y = 0, z = 4}}
    function TableFieldLoop(n)
        local sum = 0
        for i = 1, n do sum = sum + t.pos.z end
        return sum
    end
)";

void BM_AgentGetWorldPos(benchmark::State& state) {
    CrowdGame game(kSceneName, WriteRunnerScene);
    if (!game.IsReady(state, true))
        return;
    lua_State* const L = ScriptManager::GetLuaState();
    LuaLoops::Define(L, kLoops);
    // One call must read the attached runner's place: 3 + 1 along z.
    lua_getglobal(L, "AgentWorldPosLoop");
    lua_pushnumber(L, 1);
    const bool bReads = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_tonumber(L, -1) == 4;
    lua_settop(L, 0);
    if (!bReads) {
        state.SkipWithError("the runner's world position is not read");
        return;
    }
    LuaLoops::RunAgainst(state, L, "AgentWorldPosLoop", "TableFieldLoop", "vs_lua_table");
    state.SetLabel("10^6 calls against 10^6 table field reads");
}
BENCHMARK(BM_AgentGetWorldPos)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
