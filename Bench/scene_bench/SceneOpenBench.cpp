// Scenes: opening a scene of 100 agents (loading its file, making every
// agent with its property sets) against only reading the file's bytes; the
// frame's agent pass and a whole frame with those 100 agents live.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"
#include "Platform/window/Message.h"

#include "../support/BenchHome.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kAgentCount = 100;
const char* const kSceneName = "crowd.scene";
const char* const kClassName = "crowd_member.prop";

std::atomic<uint32_t> gClock{1000};

uint32_t BenchClock() {
    return gClock.load(std::memory_order_relaxed);
}

bool WriteObjectFile(const std::string& path, void* object, MetaClassDescription* type) {
    const Ptr<DataStream> bytes = WriteObjectToMemory(object, type, Symbol(path.c_str()));
    if (!bytes)
        return false;
    std::vector<uint8_t> buffer(size_t(bytes->GetSize()));
    DataStreamOp op;
    op.mpBuffer = buffer.data();
    op.mSize = uint32_t(buffer.size());
    if (!bytes->Read(op))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
    return bool(out);
}

// A started engine whose game folder holds a scene of 100 agents in a row,
// each inheriting one class set.
class CrowdGame {
public:
    CrowdGame() : mGame(GameFolder()), mHome(mGame) {
        WriteDescription();
        Win32::SetTimeGetTimeSource(&BenchClock);
        ui::MessageQueue::Clear();
        mbStarted = GameEngine::Startup("") && WriteContent();
        ResourceDirectory::RefreshAll();
    }
    ~CrowdGame() {
        Scene::CloseAll();
        GameEngine::Shutdown();
        Win32::SetTimeGetTimeSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(mGame, ignored);
    }

    // Started with its content written, and the scene open when asked;
    // otherwise the benchmark is skipped.
    bool IsReady(benchmark::State& state, bool bOpen) const {
        if (!mbStarted)
            state.SkipWithError("the engine did not start");
        else if (bOpen && !Open())
            state.SkipWithError("the scene did not open");
        else
            return true;
        return false;
    }
    std::string ScenePath() const { return mGame + kSceneName; }

    static void Frame() {
        gClock.fetch_add(16, std::memory_order_relaxed);
        GameEngine::Loop();
    }

    // Opens the scene through the frame's update; the open sets its agents up.
    static bool Open() {
        Scene::QueueOpen(ResourceAddress::ConstructFromString(String(kSceneName)), String());
        Scene::UpdateAll();
        return Scene::GetOpenCount() == 1 && Agent::GetPendingCount() == 0;
    }

    // Closes it and drops the loaded scene, so the next open reads the file.
    static void CloseAndUnload() {
        Scene::CloseAll();
        Handle<Scene> scene{Symbol(kSceneName)};
        if (HandleObjectInfo* const info = scene.GetHandleObjectInfo())
            info->Unload();
    }

private:
    // The game folder's content reaches "<>" through its description script.
    void WriteDescription() const {
        const std::string source = "local game = CreateResourceLocationConfiguration(\"Crowd\")\n"
                                   "game.enableMode = \"constant\"\n"
                                   "game.logicalDestination = \"<>\"\n"
                                   "RegisterResourceLocationConfiguration(game)\n";
        Blowfish::InitSharedKey();
        const std::vector<uint8_t> bytes = ScriptManager::EncipherScript(source.data(), source.size());
        std::ofstream out(mGame + "_rescrowd.lua", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    bool WriteContent() const {
        PropertySet* const member = new PropertySet();
        member->SetKeyValue(Symbol("Crowd Mood"), String("cheerful"));
        bool bWritten = WriteObjectFile(mGame + kClassName, member, GetMetaClassDescription<PropertySet>());
        delete member;
        // A parent set is kept only when it loads.
        ResourceDirectory::RefreshAll();

        Scene* const scene = new Scene();
        scene->SetName(String(kSceneName));
        scene->AddAgentInfo(String(kSceneName));
        for (int i = 0; i < kAgentCount; ++i) {
            Scene::AgentInfo* const record = scene->AddAgentInfo(String(("member_" + std::to_string(i)).c_str()));
            if (!record)
                continue;
            record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(kClassName)));
            record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
            Transform place;
            place.mTrans = Vector3(float(i), 0.0f, 0.0f);
            record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(),
                                                 LocationInfo(String(), Symbol(), place));
        }
        bWritten = WriteObjectFile(ScenePath(), scene, GetMetaClassDescription<Scene>()) && bWritten;
        delete scene;
        return bWritten;
    }

    static std::string GameFolder() {
        return (std::filesystem::temp_directory_path() / ("engine_scene_bench_" + std::to_string(::getpid())) / "")
            .string();
    }

    std::string mGame;
    BenchHome mHome;
    bool mbStarted = false;
};

// The floor of an open: the scene file's bytes read from disk.
void BM_ReadSceneFileBytes(benchmark::State& state) {
    CrowdGame game;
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
    CrowdGame game;
    if (!game.IsReady(state, false))
        return;
    for (auto _ : state) {
        if (!CrowdGame::Open()) {
            state.SkipWithError("the scene did not open");
            break;
        }
        state.PauseTiming();
        CrowdGame::CloseAndUnload();
        state.ResumeTiming();
    }
    state.SetLabel("ms per open of 100 agents");
}
BENCHMARK(BM_OpenSceneOf100Agents)->Unit(benchmark::kMillisecond);

// The frame's agent pass with 100 agents live and set up: nothing pending.
void BM_AgentPassWith100Agents(benchmark::State& state) {
    CrowdGame game;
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
    CrowdGame game;
    if (!game.IsReady(state, state.range(0) != 0))
        return;
    for (auto _ : state)
        CrowdGame::Frame();
    state.SetLabel(state.range(0) != 0 ? "100 agents open" : "no scene open");
}
BENCHMARK(BM_GameFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
