// Saving: a game of 100 agents, each moved away from where its scene put
// it, saved into a bundle in the user's folder (record, agent records, the
// changed runtime sets, the write through a temporary file), against the
// floor, one plain write of the same bundle's bytes into the same folder.

#include "CrowdGame.h"

#include "GameEngine/content/ResourceBundle.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/SceneKeys.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kMovedAgentCount = 100;
const char* const kSaveSceneName = "quay.scene";
const char* const kSaveFileName = "bench_save.bundle";

bool WriteQuayScene(const std::string& game) {
    return CrowdBench::WriteRowOfAgents(game, kSaveSceneName, "crate.prop", "crate_", kMovedAgentCount,
                                        [](PropertySet& set) { set.SetKeyValue(Symbol("Weight"), 12.0f); });
}

// Every crate moved one step along z, as a script's AgentSetPos moves it.
bool MoveEveryCrate() {
    int moved = 0;
    for (int i = 0; i < kMovedAgentCount; ++i) {
        const Ptr<Agent> crate = Agent::FindAgent(Symbol(("crate_" + std::to_string(i)).c_str()));
        PropertySet* const runtime = crate ? crate->GetRuntimeProperties() : nullptr;
        if (!runtime)
            continue;
        Transform place;
        place.mTrans = Vector3(float(i), 0, 1);
        runtime->SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
        ++moved;
    }
    PropertySet::ProcessPendingCallbacks();
    return moved == kMovedAgentCount;
}

bool SaveOnce() {
    const bool bSaved =
        SaveLoadManager::SaveToLocation(String(SaveLoadManager::kUserLocationName), String(kSaveFileName));
    ResourceBundle::WaitForAllPending();
    return bSaved;
}

std::filesystem::path FindSavedFile() {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("engine_bench_" + std::to_string(::getpid()));
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, error))
        if (entry.path().filename() == kSaveFileName)
            return entry.path();
    return {};
}

bool IsSaveReady(benchmark::State& state, const CrowdGame& game) {
    if (!game.IsReady(state, true))
        return false;
    if (!MoveEveryCrate() || !SaveOnce() || FindSavedFile().empty()) {
        state.SkipWithError("the crates could not be moved and saved");
        return false;
    }
    return true;
}

void BM_SaveGameOfMovedAgents(benchmark::State& state) {
    CrowdGame game(kSaveSceneName, WriteQuayScene);
    if (!IsSaveReady(state, game))
        return;
    for (auto _ : state)
        if (!SaveOnce())
            state.SkipWithError("a save failed");
    state.counters["bytes"] = double(std::filesystem::file_size(FindSavedFile()));
    state.SetLabel("100 moved agents into <User>/");
}
BENCHMARK(BM_SaveGameOfMovedAgents)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes written once into a file beside the save.
void BM_SaveGameWriteReference(benchmark::State& state) {
    CrowdGame game(kSaveSceneName, WriteQuayScene);
    if (!IsSaveReady(state, game))
        return;
    const std::filesystem::path saved = FindSavedFile();
    std::ifstream in(saved, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::filesystem::path copy = saved.parent_path() / "bench_copy.bundle";
    for (auto _ : state) {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetLabel("one plain write of the same bytes");
}
BENCHMARK(BM_SaveGameWriteReference)->Unit(benchmark::kMicrosecond);

} // namespace
