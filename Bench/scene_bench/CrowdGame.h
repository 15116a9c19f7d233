#pragma once

// A started engine for the scene benchmarks: its game folder holds one
// scene, whose file and property sets the benchmark writes at start-up, and
// its clock moves only when a frame is run.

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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace CrowdBench {

inline std::atomic<uint32_t> gClock{1000};

inline uint32_t BenchClock() { return gClock.load(std::memory_order_relaxed); }

// Writes a described object into a file in the engine's binary form.
inline bool WriteObjectFile(const std::string& path, void* object, MetaClassDescription* type) {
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

// A property set written by `fill` into the game folder.
inline bool WritePropFile(const std::string& path, const std::function<void(PropertySet&)>& fill) {
    PropertySet* const set = new PropertySet();
    fill(*set);
    const bool bWritten = WriteObjectFile(path, set, GetMetaClassDescription<PropertySet>());
    delete set;
    // A parent set is kept only when it loads.
    ResourceDirectory::RefreshAll();
    return bWritten;
}

// A scene of `count` agents "<prefix><i>" in a row one unit apart, each
// inheriting the class set that `fill` writes.
inline bool WriteRowOfAgents(const std::string& game, const char* sceneName, const char* className,
                             const char* prefix, int count, const std::function<void(PropertySet&)>& fill) {
    bool bWritten = WritePropFile(game + className, fill);
    Scene* const scene = new Scene();
    scene->SetName(String(sceneName));
    scene->AddAgentInfo(String(sceneName));
    for (int i = 0; i < count; ++i) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String((prefix + std::to_string(i)).c_str()));
        if (!record)
            continue;
        record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(className)));
        record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
        Transform place;
        place.mTrans = Vector3(float(i), 0.0f, 0.0f);
        record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
    }
    bWritten = WriteObjectFile(game + sceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

class CrowdGame {
public:
    // Writes the scene's file and sets into the game folder; false on failure.
    using ContentWriter = std::function<bool(const std::string& gameFolder)>;

    // `writeBeforeStart`, when given, writes what the engine reads as it
    // starts (the Studio banks, say).
    CrowdGame(const char* sceneName, const ContentWriter& writeContent, const ContentWriter& writeBeforeStart = {})
        : mSceneName(sceneName), mGame(GameFolder()), mHome(mGame) {
        WriteDescription();
        Win32::SetTimeGetTimeSource(&BenchClock);
        ui::MessageQueue::Clear();
        mbStarted = (!writeBeforeStart || writeBeforeStart(mGame)) && GameEngine::Startup("") && writeContent(mGame);
        ResourceDirectory::RefreshAll();
    }
    ~CrowdGame() {
        Scene::CloseAll();
        GameEngine::Shutdown();
        Win32::SetTimeGetTimeSource(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(mGame, ignored);
    }
    CrowdGame(const CrowdGame&) = delete;
    CrowdGame& operator=(const CrowdGame&) = delete;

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
    std::string ScenePath() const { return mGame + mSceneName; }

    static void Frame() {
        gClock.fetch_add(16, std::memory_order_relaxed);
        GameEngine::Loop();
    }

    // Opens the scene through the frame's update; the open sets its agents up.
    bool Open() const {
        Scene::QueueOpen(ResourceAddress::ConstructFromString(String(mSceneName.c_str())), String());
        Scene::UpdateAll();
        return Scene::GetOpenCount() == 1 && Agent::GetPendingCount() == 0;
    }

    // Closes it and drops the loaded scene, so the next open reads the file.
    void CloseAndUnload() const {
        Scene::CloseAll();
        Handle<Scene> scene{Symbol(mSceneName.c_str())};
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

    static std::string GameFolder() {
        return (std::filesystem::temp_directory_path() / ("engine_scene_bench_" + std::to_string(::getpid())) / "")
            .string();
    }

    std::string mSceneName;
    std::string mGame;
    BenchHome mHome;
    bool mbStarted = false;
};

} // namespace CrowdBench
