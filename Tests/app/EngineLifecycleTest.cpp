// Start-up, shutdown and restart of the whole engine, in their fixed orders.

#include "EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/QBNMailWin32.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/objects/RenderObjectServices.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"
#include "Platform/d3d9/Direct3D.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>

namespace {

using EngineTest::EngineFixture;

// Start-up's order: the core, the platform, the pools and queues, streaming,
// the preferences, the window, the resources, the folders, the subsystems,
// the callbacks, the scripts.
const std::vector<std::string> kStartupOrder = {
    "SetCommandText",
    "Thread::ResetThreadTable",
    "Memory::Initialize",
    "SyncSlotPool::Initialize",
    "Thread::InitializeThreadTable",
    "EventLogger::Initialize",
    "EventLogSet::Initialize",
    "Timer::Initialize",
    "ConsoleBase",
    "HandleObjectInfoRegistry::Initialize",
    "ObjectCacheManager",
    "CreatePlatform",
    "ThreadPool::InitializeDefault",
    "JobScheduler::Initialize",
    "AsyncCallQueue::Initialize",
    "TlsfPool::Initialize",
    "MTQueuedAction::InitializeQueues",
    "CachePageAllocator",
    "DataStreamContainerCache::Initialize",
    "DiskCache::Initialize",
    "ResourceFramer::Initialize",
    "Http::Initialize",
    "LegacyCipher::SetKey",
    "Preferences",
    "GameEngine::InitializeWindowAndRenderer",
    "ResourceLogicalLocation::CreateMaster",
    "RegisterResourceDirectories",
    "ResourceFramer::AssembleResources",
    "QBPlatform::LoadPlatformProperties",
    "GameEngine::MountUserFolder",
    "GameEngine::MountTempFolders",
    "GameEngine::LoadPreferences",
    "GameEngine::MountProject",
    "Enable Callbacks For Unchanged Key Sets",
    "GlobalPrefs::Initialize",
    "WebIdentity::Initialize",
    "NetworkDownloads::Initialize",
    "SyncFs::Manager::Initialize",
    "AsyncLoadManager::Initialize",
    "EventLogFileBudget::Initialize",
    "EventStoreUploader::Initialize",
    "EventLogStores::Initialize",
    "SessionEventLog::Initialize",
    "Renderer::LoadDefaultFont",
    "Renderer::LoadShaderPackages",
    "SoundSystem::Initialize",
    "RawInput::Initialize",
    "Gamepad::Initialize",
    "PlatformInputMapper::Initialize",
    "AgentModules::InitializeHandles",
    "AnimationTables::Initialize",
    "Cursor::EnsureDefault",
    "GameEngine::RegisterCommandBuilders",
    "GameLogic::Initialize",
    "SaveLoadManager::Initialize",
    "GameEngine::RegisterPreferenceCallbacks",
    "OverlayManager::Create",
    "ScriptManager::Initialize",
    "ScriptManager::RunScriptNow",
    "DlgManager::Initialize",
    "Thread::GetCurrentContext",
};

// Shutdown's defined order: the queues and the platform, the preferences,
// the game and its scripts, the dialogs, the renderer and sound, the
// application, the web services, the resources, and the core last. Steps
// this engine has nothing for are marked absent.
struct OrderedStep {
    const char* mName;
    bool mbAbsent = false;
};
constexpr bool kAbsent = true;

const OrderedStep kShutdownOrder[] = {
    // Ours: the last frames are drawn and the held one let go first.
    {"RenderThread::Flush"},
    {"MTQueuedAction::ClearQueues"},
    {"QBPlatform::OnEngineShutdown"},
    {"Usage counters"},
    {"GlobalPrefs::Shutdown"},
    {"Enable Callbacks For Unchanged Key Sets"},
    {"Timed Text keys"},
    {"SavePreferences"},
    {"Shutdown callback"},
    {"Scene::CloseAll"},
    {"LanguageDatabase::ClearCurrentModified"},
    {"InputMapper::Shutdown"},
    {"PlaybackController::KillAll"},
    {"GameEngine::DestroyCommandBuilders"},
    {"PropertySet::ProcessPendingCallbacks"},
    {"DialogManager::StopDialogs"},
    {"PropertySet::ProcessPendingCallbacks"},
    {"Suspend callback"},
    {"ScriptManager::Shutdown"},
    {"LuaRegistryRef::ResetSlots"},
    {"ActingPalette::ShutdownMonitors"},
    {"DialogUI and TimedText and DialogManager::Shutdown"},
    {"LegacyDialogSystem::ReleaseProperties"},
    {"DlgManager::Shutdown"},
    {"GameLogic::Shutdown"},
    {"PlaybackController::DestroyUnreferenced"},
    {"LanguageDatabase::Shutdown"},
    {"AgentModules::ReleaseHandles"},
    {"ModuleDefaultSets::Release"},
    {"SaveLoadManager::Shutdown"},
    {"Cursor::DestroyAll"},
    {"ReleaseResetTexture"},
    {"RawInput::Shutdown"},
    {"Gamepad::Shutdown"},
    {"PlatformInputMapper::Shutdown"},
    {"AsyncLoadManager::Shutdown"},
    {"GameEngine::ShutdownRenderer"},
    {"PlaybackController::DestroyUnreferenced"},
    {"WaitForPendingPreferenceSaves"},
    {"SoundSystem::Shutdown"},
    {"PlaybackController::DestroyUnreferenced"},
    {"the resource layer's name-keyed map", kAbsent},
    {"QBNMail::Shutdown"},
    {"Application::Shutdown"},
    {"GameWindow::Destroy"},
    {"SyncFs::Manager::Clear"},
    {"Http::Shutdown"},
    {"ScriptManager::ClearQueuedCalls"},
    {"WebIdentity::Shutdown"},
    {"NetworkDownloads::Shutdown"},
    {"NetworkCloudSyncFileManager::Shutdown"},
    {"NetworkCloudSyncSession::Shutdown"},
    {"EventLogStores::Shutdown"},
    {"EventLogFileBudget::Shutdown"},
    {"EventStoreUploader::Shutdown"},
    {"LegacyCipher::ReleaseKey"},
    {"Preferences"},
    {"ObjectCacheManager::Shutdown"},
    {"HandleObjectInfoRegistry::Shutdown"},
    {"ResourceFramer::Shutdown"},
    {"DiskCache::Shutdown"},
    {"ResourceDirectory::ClearRegistry"},
    {"ResourceLogicalLocation::DestroyAll"},
    {"ResourcePatchSet::DestroyAll"},
    {"ResourceLogicalLocation::ClearMaster"},
    // The engine's disk cache goes whole in its one step above.
    {"the disk cache's remaining parts", kAbsent},
    {"DataStreamContainerCache::Shutdown"},
    {"AsyncCallQueue::Shutdown"},
    {"JobScheduler::Shutdown"},
    {"ThreadPool::ShutdownDefault"},
    {"DestroyPlatform"},
    {"TlsfPool::Shutdown"},
    {"the type registry", kAbsent},
    {"ConsoleBase"},
    {"EventLogSet::Shutdown"},
    {"EventLogger::Shutdown"},
    {"the lock of resource addresses", kAbsent},
    {"Thread::ShutdownThreadTable"},
    {"SyncSlotPool::Shutdown"},
    {"Memory::Shutdown"},
};

// Where the engine parts from that order on purpose: the step runs just
// before another.
struct MovedStep {
    const char* mName;
    const char* mBefore;
};

// The thread pool and the job scheduler stop before the container cache and
// the call queues: the last decoded chunks and completion calls arrive from
// their jobs.
const MovedStep kShutdownMoves[] = {
    {"ThreadPool::ShutdownDefault", "DataStreamContainerCache::Shutdown"},
    {"JobScheduler::Shutdown", "DataStreamContainerCache::Shutdown"},
};

template <size_t N, size_t M>
std::vector<std::string> ExpectedOrder(const OrderedStep (&order)[N], const MovedStep (&moves)[M]) {
    std::vector<std::string> steps;
    for (const OrderedStep& step : order) {
        if (!step.mbAbsent)
            steps.emplace_back(step.mName);
    }
    for (const MovedStep& move : moves) {
        const auto from = std::find(steps.begin(), steps.end(), move.mName);
        EXPECT_NE(from, steps.end()) << move.mName;
        if (from == steps.end())
            continue;
        steps.erase(from);
        const auto before = std::find(steps.begin(), steps.end(), move.mBefore);
        EXPECT_NE(before, steps.end()) << move.mBefore;
        steps.insert(before, move.mName);
    }
    return steps;
}

class EngineLifecycle : public EngineFixture {};

// Moves the test clock on by a frame's time at every pass of the loop.
struct ClockTicker : Application::IdleHandler {
    void OnIdle() override { EngineFixture::AdvanceClock(16); }
};

TEST_F(EngineLifecycle, StartupAndShutdownRunTheirStepsInOrder) {
    StartRecording();
    ASSERT_TRUE(StartEngine());
    EXPECT_EQ(Steps(), kStartupOrder);
    EXPECT_TRUE(EngineProcess::IsInitialized());
    EXPECT_TRUE(RenderThreadExists());

    StartRecording();
    StopEngine();
    EXPECT_EQ(Steps(), ExpectedOrder(kShutdownOrder, kShutdownMoves));
    EXPECT_FALSE(EngineProcess::IsInitialized());
    EXPECT_FALSE(RenderThreadExists());

    // A second shutdown finds nothing to do.
    StartRecording();
    StopEngine();
    EXPECT_TRUE(Steps().empty());
}

// Each layer that answers a lower one installs its services at start-up and
// removes them at shutdown; one slot per installing layer.
TEST_F(EngineLifecycle, StartupInstallsEachLayersServicesAndShutdownRemovesThem) {
    const struct {
        const char* layer;
        bool (*installed)();
    } slots[] = {
        {"containers", &Service<MetaContainerService>::IsInstalled},
        {"metastream", &Service<VersionInfoFileService>::IsInstalled},
        {"handles", &Service<ResourceHandleService>::IsInstalled},
        {"script", &Service<ObjectCacheScriptService>::IsInstalled},
        {"content", &Service<HandleAsyncLoadService>::IsInstalled},
        {"application services", &Service<ScriptApplicationService>::IsInstalled},
        {"net", &Service<UserSpaceService>::IsInstalled},
        {"audio", &Service<ContentSoundService>::IsInstalled},
        {"render", &Service<ObjectCacheRenderService>::IsInstalled},
        {"scene", &Service<ScriptAgentService>::IsInstalled},
        {"chores", &Service<RenderSkeletonService>::IsInstalled},
        {"application", &Service<SceneDialogService>::IsInstalled},
    };
    ASSERT_TRUE(StartEngine());
    for (const auto& slot : slots)
        EXPECT_TRUE(slot.installed()) << slot.layer;
    StopEngine();
    for (const auto& slot : slots)
        EXPECT_FALSE(slot.installed()) << slot.layer;
}

TEST_F(EngineLifecycle, StartupRunsTheProjectScriptOnceTheScriptsAreUp) {
    WriteScript("_project.lua", "projectRan = (projectRan or 0) + 1\n");
    ASSERT_TRUE(StartEngine());
    lua_State* const L = ScriptManager::GetLuaState();
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "projectRan");
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 1);
    lua_pop(L, 1);
    // A second start-up in the same pass does nothing.
    ASSERT_TRUE(StartEngine());
    lua_getglobal(L, "projectRan");
    EXPECT_EQ(lua_tointegerx(L, -1, nullptr), 1);
    lua_pop(L, 1);
}

struct PreferenceReadings {
    int32_t launches = -1;
    int32_t shutdowns = -1;
    float minSeconds = -1.0f;
};

PreferenceReadings ReadPreferences() {
    PreferenceReadings readings;
    PropertySet* const preferences = GetPreferences();
    if (!preferences)
        return readings;
    preferences->GetKeyValue<int32_t>(Symbol("Usage Launch Count"), readings.launches);
    preferences->GetKeyValue<int32_t>(Symbol("Usage Shutdown Count"), readings.shutdowns);
    preferences->GetKeyValue<float>(Symbol("Timed Text Min Seconds"), readings.minSeconds);
    return readings;
}

TEST_F(EngineLifecycle, ShutdownCountsUsageAndResetsTheTimedTextKeysButARestartCountsNoShutdown) {
    ASSERT_TRUE(StartEngine());
    PreferenceReadings first = ReadPreferences();
    EXPECT_EQ(first.launches, 1);
    EXPECT_EQ(first.shutdowns, -1);   // a first launch has none
    GetPreferences()->SetKeyValue<float>(Symbol("Timed Text Min Seconds"), 5.0f);
    StopEngine();

    ASSERT_TRUE(StartEngine());
    PreferenceReadings second = ReadPreferences();
    EXPECT_EQ(second.launches, 2);
    EXPECT_EQ(second.shutdowns, 1);
    EXPECT_EQ(second.minSeconds, 1.0f);

    // A restart's shutdown counts no shutdown; its start counts a launch.
    EngineProcess::RequestRestart();
    StopEngine();
    ASSERT_TRUE(StartEngine());
    PreferenceReadings third = ReadPreferences();
    EXPECT_EQ(third.launches, 3);
    EXPECT_EQ(third.shutdowns, 1);
}

// Rendering inline, chosen by a script, lasts through a restart but not
// past the engine's shutdown: the next engine renders on its thread again.
TEST_F(EngineLifecycle, InlineRenderingEndsWithTheEngine) {
    ASSERT_TRUE(StartEngine());
    EXPECT_TRUE(RenderThread::IsMultithreaded());
    ScriptManager::ExecuteText(String("RenderSetMultithreadEnable(false)"));
    EXPECT_FALSE(RenderThread::IsMultithreaded());
    EngineProcess::RequestRestart();
    StopEngine();
    ASSERT_TRUE(StartEngine());
    EXPECT_FALSE(RenderThread::IsMultithreaded());
    StopEngine();
    ASSERT_TRUE(StartEngine());
    EXPECT_TRUE(RenderThread::IsMultithreaded());
    StopEngine();
}

// Drawing turned off or delayed, or time stopped, by a script likewise
// lasts through a restart only: the next engine draws and its time runs.
TEST_F(EngineLifecycle, DrawingTurnedOffEndsWithTheEngine) {
    ASSERT_TRUE(StartEngine());
    ScriptManager::ExecuteText(String("RenderEnable(false) RenderDelay(1000) SetTimeScale(0)"));
    EXPECT_FALSE(Renderer::IsRendering());
    EngineProcess::RequestRestart();
    StopEngine();
    ASSERT_TRUE(StartEngine());
    EXPECT_FALSE(Renderer::IsRenderEnabled());
    EXPECT_EQ(FrameTimer::GetTimeScale(), 0.0f);
    StopEngine();
    ASSERT_TRUE(StartEngine());
    EXPECT_TRUE(Renderer::IsRendering());
    EXPECT_EQ(FrameTimer::GetTimeScale(), 1.0f);
    StopEngine();
}

// A game whose time stands still draws nothing and runs no script, yet its
// frames keep the display's pace instead of spinning: each waits for the
// virtual display's next refresh.
TEST_F(EngineLifecycle, FramesWithoutTimeKeepTheDisplaysPace) {
    ASSERT_TRUE(StartEngine());
    ScriptManager::ExecuteText(String("SetTimeScale(0)"));
    d3d9::StandIn::SetDisplayPaced(true);
    constexpr int kFrames = 7;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
        GameEngine::Loop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    d3d9::StandIn::SetDisplayPaced(false);
    // The first may show at once; each later one waits a sixtieth of a second.
    EXPECT_GE(elapsed, std::chrono::nanoseconds(1000000000 / 60) * (kFrames - 1));
    StopEngine();
}

// A mail root that counts the shutdowns it is told of, in place of the
// process's own while it lives.
class CountingMailRoot final : public QBNMailWin32 {
public:
    CountingMailRoot() { SetMailRoot(this); }
    ~CountingMailRoot() override { SetMailRoot(nullptr); }
    void Shutdown() override { ++mShutdowns; }
    int32_t mShutdowns = 0;
};

// Shutdown tells the mail root to shut down, once per shutdown; a second
// shutdown of a stopped engine tells it nothing.
TEST_F(EngineLifecycle, ShutdownTellsTheMailRootToShutDown) {
    CountingMailRoot mail;
    ASSERT_TRUE(StartEngine());
    EXPECT_EQ(mail.mShutdowns, 0);
    StopEngine();
    EXPECT_EQ(mail.mShutdowns, 1);
    StopEngine();
    EXPECT_EQ(mail.mShutdowns, 1);
}

// What the boot script saw on each pass of the restart loop.
struct PassRecord {
    int32_t resetCode = 0;
    const void* window = nullptr;
};
std::vector<PassRecord> gPasses;

// TestNotePass(resetCode): the boot script's pass, with the window it runs in.
SCRIPT_FUNCTION(TestNotePass) {
    PassRecord record;
    record.resetCode = call.ToInt32(1);
    record.window = GameWindow::Get();
    gPasses.push_back(record);
    return call.Return();
}

} // namespace

DECLARE_SCRIPT_COLLECTION(LifecycleTest);
SCRIPT_COLLECTION(LifecycleTest,
    SCRIPT_ENTRY(TestNotePass))

namespace {

TEST_F(EngineLifecycle, ResetEngineRestartsWithTheSameWindowAndCountsTheResetCodeUp) {
    gPasses.clear();
    RegisterScriptCollection(GetScriptCollection_LifecycleTest());
    WriteScript("_boot.lua",
                "TestNotePass(GetResetCode())\n"
                "if GetResetCode() == 1 then\n"
                "    SetResetUserBit(3, true)\n"
                "    ResetEngine()\n"
                "else\n"
                "    TestNotePass(GetResetUserBit(3) and 30 or 31)\n"
                "    EngineQuit()\n"
                "end\n");
    // Frames read the test's clock: each pass of the loop moves it on.
    ClockTicker ticker;
    Application::AddIdleHandler(&ticker);
    const int result = GameEngine::ApplicationMain("");
    Application::RemoveIdleHandler(&ticker);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(gPasses.size(), 3u);
    EXPECT_EQ(gPasses[0].resetCode, 1);
    EXPECT_EQ(gPasses[1].resetCode, 2);
    EXPECT_EQ(gPasses[2].resetCode, 30);
    EXPECT_NE(gPasses[0].window, nullptr);
    EXPECT_EQ(gPasses[0].window, gPasses[1].window);
    // Without a restart the last pass destroyed the window.
    EXPECT_EQ(GameWindow::Get(), nullptr);
    EXPECT_FALSE(EngineProcess::IsInitialized());
}

} // namespace
