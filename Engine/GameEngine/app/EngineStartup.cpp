// Engine start-up: every subsystem comes up in one fixed order. Each step
// names itself to the step observer before it runs.

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/LipSync2.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/app/AnimationMixingRegistration.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/app/DriveServices.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/EngineScriptLibrary.h"
#include "GameEngine/app/EngineServiceSlots.h"
#include "GameEngine/app/EngineSteps.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/ModuleDefaultSets.h"
#include "GameEngine/app/StartupMetaDescriptions.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/services/ApplicationServices.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/GameWindowServices.h"
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/PaletteClassMonitor.h"
#include "GameEngine/animation/values/AnimationTables.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/animation/procedural/WalkAnimatorDefaults.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputServices.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgScriptServices.h"
#include "GameEngine/dialog/legacy/DialogScriptServices.h"
#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/SessionEventLog.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/services/GlobalPrefs.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrameStepService.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/SceneRendering.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/soundmodules/SoundModulesServices.h"

namespace {

const char* const kProjectScript = "_project.lua";

// A game need not have a project script; one it has must run, or the game
// stops before its first frame.
void RunProjectScript() {
    // One String serves both the lookup and the run below.
    const String name(kProjectScript);
    // The order of the test matters: a game without the script stops at the first half and counts
    // as fine. Only a script that exists and does not run sets the flag. GameEngine::Initialize
    // still returns true in that case, so the flag is the only sign of the failure.
    if (ScriptManager::HasScriptFile(name) && !ScriptManager::RunScriptFile(name))
        EngineProcess::SetGameFailed(true);
}

// A failed service start leaves its singleton null; start-up goes on.
void ReportIfFailed(bool bStarted, const char* service) {
    // Only writes to the console. Code that uses the service later has to cope with its absence,
    // as AssembleResources does when it tests the framer for null.
    if (!bStarted)
        ConsoleReportFailure(service);
}

// Brings up what everything else stands on: memory, events, threads, logs and console first, then
// the handle registry, the lowest services, the platform and the job system. The end of the
// shutdown table takes the same systems down in nearly the opposite order, so a system added here
// needs its place there too.
void InitializeCoreServices() {
    EngineSteps::Note("Thread::ResetThreadTable");
    // A restart finds the thread system still up.
    Thread::Shutdown();
    EngineSteps::Note("Memory::Initialize");
    // Comes before the other initializations, because they may allocate. For the same reason
    // ShutdownMemory is the last step of shutdown.
    MemoryInitialize();
    EngineSteps::Note("SyncSlotPool::Initialize");
    EventPool::Initialize();
    EngineSteps::Note("Thread::InitializeThreadTable");
    Thread::Initialize();
    EngineSteps::Note("EventLogger::Initialize");
    EventLogger::Initialize();
    EngineSteps::Note("EventLogSet::Initialize");
    EventLogSet::Initialize();
    EngineSteps::Note("Timer::Initialize");
    FrameTimer::Initialize();
    EngineSteps::Note("ConsoleBase");
    ConsoleBase::Initialize();
    // Needs the console that was just initialized, and comes before the first ReportIfFailed, so
    // that the echo is attached when the first failure is reported.
    Application::AttachConsoleEcho();
    EngineSteps::Note("HandleObjectInfoRegistry::Initialize");
    ReportIfFailed(HandleObjectInfoRegistry::Initialize(), "HandleObjectInfoRegistry");
    // The services lower layers call on, of the layers that need no more than
    // the registry to answer them; the other layers install theirs as they
    // come up below.
    InstallContainerServices();
    // These services are removed together by ShutdownHandleRegistry, apart from the game folder
    // service, which goes with the resource framer. The container services installed just above
    // them go last of all, in ShutdownMemory.
    InstallHandleServices();
    InstallScriptServices();
    InstallContentServices();
    InstallNetServices();
    InstallGameFolderService();
    EngineSteps::Note("ObjectCacheManager");
    // Its operator new answers null when the heap cannot supply it.
    ReportIfFailed(new ObjectCacheManager() != nullptr, "ObjectCacheManager");
    EngineSteps::Note("CreatePlatform");
    // The platform has to exist before the job scheduler is set up below, which asks it for the
    // number of processors.
    QBPlatform::CreatePlatform();
    EngineSteps::Note("ThreadPool::InitializeDefault");
    // The step names are labels for the observer and do not always match the call: this one starts
    // the HTTP pool. ThreadPool::ShutdownPools is its counterpart at shutdown.
    ThreadPool::InitializeHttpPool();
    EngineSteps::Note("JobScheduler::Initialize");
    PlatformDeviceInfo device;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetDeviceInfo(device);
    // The scheduler is given at least one processor. A reported count of 8 is passed as 8, while 0
    // or a negative count becomes 1. The test comes before the cast on purpose: cast directly, -1
    // would turn into 4294967295.
    ReportIfFailed(JobScheduler::Initialize(uint32_t(device.mProcessorCount > 0 ? device.mProcessorCount : 1)),
                   "JobScheduler");
    EngineSteps::Note("AsyncCallQueue::Initialize");
    ReportIfFailed(AsyncCallQueue::Initialize(), "AsyncCallQueue");
    EngineSteps::Note("TlsfPool::Initialize");
    ReportIfFailed(AsyncHeap::Initialize(), "AsyncHeap");
    EngineSteps::Note("MTQueuedAction::InitializeQueues");
    MTQueuedActionQueue::Initialize();
}

// Sets up the path that resource data takes from disk and network. It runs before the window is
// made and before any resource location exists; AssembleResources builds those later.
void InitializeResourceStreaming() {
    EngineSteps::Note("CachePageAllocator");
    // The allocator comes before the container cache that takes its pages from it.
    // ShutdownContainerCache takes them down the other way round.
    CachePageAllocator::Initialize();
    EngineSteps::Note("DataStreamContainerCache::Initialize");
    ReportIfFailed(DataStreamContainerCache::Initialize(), "DataStreamContainerCache");
    EngineSteps::Note("DiskCache::Initialize");
    // Finds its folder "<DiskCache>/" by name once the user space is made.
    DiskCache::Initialize();
    EngineSteps::Note("ResourceFramer::Initialize");
    ResourceFramer::Initialize();
    // Older layouts are read from record files found through the master location.
    InstallMetaStreamServices();
    EngineSteps::Note("Http::Initialize");
    Http::Initialize();
    EngineSteps::Note("LegacyCipher::SetKey");
    // Keyed here, on the main thread, before any job deciphers.
    Blowfish::InitSharedKey();
}

// Builds the resource locations in three dependent moves: the master location is created, the
// platform registers its directories, and the framer assembles what it finds. The platform
// properties are loaded last, once the resources are in place. A missing platform or framer only
// skips its own move.
void AssembleResources() {
    EngineSteps::Note("ResourceLogicalLocation::CreateMaster");
    CreateMasterLocation();
    EngineSteps::Note("RegisterResourceDirectories");
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->RegisterResourceDirectories();
    EngineSteps::Note("ResourceFramer::AssembleResources");
    if (ResourceFramer* const framer = ResourceFramer::Get())
        framer->AssembleResources();
    EngineSteps::Note("QBPlatform::LoadPlatformProperties");
    QBPlatform::LoadPlatformProperties();
}

// The order is fixed: the user folder is mounted before the preferences are loaded, and the
// project is mounted after them. Until LoadPreferences has run, the property set made by
// CreatePreferences holds no saved values.
void MountFolders() {
    EngineSteps::Note("GameEngine::MountUserFolder");
    EngineMounts::MountUserFolder();
    EngineSteps::Note("GameEngine::MountTempFolders");
    EngineMounts::MountTempFolders();
    EngineSteps::Note("GameEngine::LoadPreferences");
    EngineMounts::LoadPreferences();
    EngineSteps::Note("GameEngine::MountProject");
    EngineMounts::MountProject();
}

// Starts the systems that need resources, preferences and a window, all of which are in place by
// now. None of the calls stops start-up; the load manager is the only one whose result is checked
// here, and its failure is only reported.
void InitializeSubsystems() {
    EngineSteps::Note("Enable Callbacks For Unchanged Key Sets");
    // Attached once the saved preferences have been loaded. DetachUnchangedWritesSwitch undoes it
    // at shutdown, before the set is released.
    if (PropertySet* const preferences = GetPreferences())
        PropertySet::AttachUnchangedWritesSwitch(*preferences);
    EngineSteps::Note("GlobalPrefs::Initialize");
    GlobalPrefs::Initialize();
    EngineSteps::Note("WebIdentity::Initialize");
    WebCredentials::Initialize();
    EngineSteps::Note("NetworkDownloads::Initialize");
    NetworkResourceManager::Initialize();
    EngineSteps::Note("SyncFs::Manager::Initialize");
    SyncFs::Manager::Get().Initialize();
    EngineSteps::Note("AsyncLoadManager::Initialize");
    ReportIfFailed(AsyncLoadManager::Initialize(), "AsyncLoadManager");
    EngineSteps::Note("EventLogFileBudget::Initialize");
    // The file budget and the uploader come up before the log stores, and the session log comes
    // after the stores. At shutdown the stores go first, then the budget and the uploader.
    EventLogFileBudget::Initialize();
    EngineSteps::Note("EventStoreUploader::Initialize");
    EventLogUploader::Initialize();
    EngineSteps::Note("EventLogStores::Initialize");
    EventLogStoreMap::Initialize();
    EngineSteps::Note("SessionEventLog::Initialize");
    SessionEventLog::Initialize();
    // InitializeRenderServices installs the texture services as well, but it is not reached when
    // the window or the device cannot be made. Installing them again here means the font does not
    // depend on that path.
    EngineSteps::Note("Renderer::LoadDefaultFont");
    // The font is held by the texture layer.
    InstallTextureServices();
    Renderer::LoadDefaultFont();
    EngineSteps::Note("Renderer::LoadShaderPackages");
    Renderer::LoadShaderPackages();
    EngineSteps::Note("SoundSystem::Initialize");
    SoundSystem::InitializeForEngine();
    EngineSteps::Note("RawInput::Initialize");
    RawInput::Initialize();
    EngineSteps::Note("Gamepad::Initialize");
    Gamepad::Initialize();
    EngineSteps::Note("PlatformInputMapper::Initialize");
    // Comes after raw input and the gamepads, and is shut down after them as well.
    PlatformInputMapper::Initialize();
    EngineSteps::Note("AgentModules::InitializeHandles");
    AgentModules::InitializeHandles();
    EngineSteps::Note("AnimationTables::Initialize");
    AnimationTables::Initialize();
    EngineSteps::Note("Cursor::EnsureDefault");
    Cursor::EnsureDefault();
    EngineSteps::Note("GameEngine::RegisterCommandBuilders");
    // Undone by the GameEngine::DestroyCommandBuilders step, which runs before the scripts are
    // shut down.
    EngineCommands::RegisterCommandBuilders();
    EngineSteps::Note("GameLogic::Initialize");
    GameLogic::Initialize();
    EngineSteps::Note("SaveLoadManager::Initialize");
    SaveLoadManager::Initialize();
}

// Each slot of the start-up list that nobody filled is named on the console.
void ReportMissingServices() { ReportServicesNotInstalled(GetEngineServiceSlots()); }

// Lets lower layers reach the engine and the dialog systems without including them. Each base is
// an interface that a lower layer declares, and the overrides pass the call up to GameEngine or to
// the dialog system in use. The class keeps no state, so one object can stand behind all four
// slots.
class DriveServices final : public SceneDialogService,
                            public GamePauseService,
                            public SceneFrameService,
                            public RenderFrameStepService {
public:
    // The application knows which dialog system runs.
    void StopAllDialogs() override {
        // The version is asked for on each call, not remembered. Version 2 needs only its manager
        // reset. The legacy system resets its UI first and then destroys the dialog instances.
        if (IsDialogSystemVersion2()) {
            DlgManager::Reset();
        } else {
            DialogUI::Reset();
            DialogManager::DestroyAllInstances();
        }
    }
    // The GameEngine qualifier is needed here and in the two methods below: without it the name
    // would find the override itself and the call would never end.
    void SetPaused(bool bPaused) override { GameEngine::SetPaused(bPaused); }
    void RaiseRenderSkipCount(int32_t atLeast) override { GameEngine::RaiseRenderSkipCount(atLeast); }
    bool RunRenderingStep() override { return GameEngine::RunRenderingStep(); }
};

// Has static storage, so it outlives each start and stop of the engine. InstallDriveServices and
// RemoveDriveServices name this same object, and a restart installs it again.
DriveServices gDriveServices;

} // namespace

// Installs the one object four times; the template argument picks the slot, and the object
// converts to that interface. A new interface on DriveServices needs a line here and one in
// RemoveDriveServices, or its slot would stay filled after shutdown.
void InstallDriveServices() {
    Service<SceneDialogService>::Install(gDriveServices);
    Service<GamePauseService>::Install(gDriveServices);
    Service<SceneFrameService>::Install(gDriveServices);
    Service<RenderFrameStepService>::Install(gDriveServices);
}

// Called by ShutdownScripts right after the script manager has gone, so scripts can pause the game
// or stop dialogs up to their end.
void RemoveDriveServices() {
    Service<SceneDialogService>::Remove(gDriveServices);
    Service<GamePauseService>::Remove(gDriveServices);
    Service<SceneFrameService>::Remove(gDriveServices);
    Service<RenderFrameStepService>::Remove(gDriveServices);
}

// Runs the whole start-up in order. The result is true on every path, so it says nothing about
// failures: a service that did not start is named on the console, a project script that did not
// run sets the game failed flag, and a missing window or device goes to the platform's fatal
// error.
bool GameEngine::Initialize(const char* commandLine) {
    EngineSteps::Note("SetCommandText");
    EngineProcess::SetCommandText(commandLine);
    // RunProjectScript only ever sets this flag, so a failure from an earlier pass has to be
    // cleared here or a restart would begin as failed.
    EngineProcess::SetGameFailed(false);
    FrameTimer::InitializeStartTime();
    RegisterEngineScriptFunctions();
    InitializeCoreServices();
    InitializeResourceStreaming();
    // Records of the render layer hold handles to chores and dialogs: their
    // descriptions come before the preferences can read such a record.
    InstallChoreHandleTypes();
    InstallDialogServices();
    InstallDlgScriptServices();
    InstallLegacyDialogScriptServices();
    RegisterStartupValueTypes();
    RegisterAnimationMixingOperations();
    EngineSteps::Note("Preferences");
    // Only makes the set. It has to exist before the window and the renderer come up, while the
    // saved values arrive later, in MountFolders.
    CreatePreferences();
    // The window's play mode enables the game's input as the window is made.
    InstallInputServices();
    EngineSteps::Note("GameEngine::InitializeWindowAndRenderer");
    InitializeWindowAndRenderer();
    // The three calls depend on each other: the folders are mounted onto assembled resources, and
    // the subsystems read resources and loaded preferences.
    AssembleResources();
    MountFolders();
    InitializeSubsystems();
    EngineSteps::Note("GameEngine::RegisterPreferenceCallbacks");
    // Registered after the saved preferences have been loaded, so loading them does not set these
    // callbacks off, and after the subsystems have been initialized.
    RegisterPreferenceCallbacks();
    EngineSteps::Note("OverlayManager::Create");
    InstallOverlayInstances();
    // The manager is created after the overlay instances service is installed. ShutdownRenderer
    // undoes the two in reverse.
    OverlayManager::Create();
    EngineSteps::Note("ScriptManager::Initialize");
    // From here to the script manager's own start, everything runs under the step name noted just
    // above. All these services go in before the scripts start, because a script may call any of
    // them from its first line.
    InstallApplicationServices();
    InstallAudioServices();
    InstallSceneServices();
    CreateSceneRenderHeap();
    InstallChoresServices();
    InstallActingServices();
    InstallSoundModules();
    // Before any palette-class status, so that it sweeps after them all.
    ActingPaletteClass::PaletteClassMonitor::Create();
    // Made after the monitor: it sweeps the idle groups just before it.
    IdleManager::Create();
    InstallProceduralServices();
    // Module defaults the agents inherit, found by name in every game.
    ModuleDefaultSets::Register();
    // The switch is watched on the preferences set, although the local is called project. Without
    // preferences there is nothing to watch and the step is skipped.
    if (PropertySet* const project = GetPreferences())
        LipSync2::WatchProjectSwitch(*project);
    // The last install into the service slots. The missing services report below must stay after
    // it, or it would name slots that are merely not filled yet.
    InstallDriveServices();
    RegisterStartupMetaClassDescriptions();
    ReportMissingServices();
    ReportIfFailed(ScriptManager::Initialize(false, true), "ScriptManager");
    EngineSteps::Note("ScriptManager::RunScriptNow");
    // Needs the script manager and all services, and comes before the dialog manager is
    // initialized, so settings made by the project script are in place by then.
    RunProjectScript();
    EngineSteps::Note("DlgManager::Initialize");
    DlgManager::InitializeForDialogSystem();
    EngineSteps::Note("Thread::GetCurrentContext");
    Thread::GetCurrentContext();
    return true;
}

// Ends in one of three ways: a window kept from before a restart gets new render services only;
// otherwise a new window and device are made along with the services; if that fails, the platform
// shows a fatal error and no services are made.
void GameEngine::InitializeWindowAndRenderer() {
    Renderer::RunEarlySetups();
    GameWindow* window = GameWindow::Get();
    // The handle is what marks a restart, since DestroyGameWindow leaves the window alone in that
    // case. A window object without a handle is of no use, so it is destroyed below and replaced.
    if (window && window->HasHandle()) {
        // A restart: the window and its device stay.
        InitializeRenderServices();
        return;
    }
    if (window)
        GameWindow::Destroy();
    window = GameWindow::Create();
    // No render thread may be running while the device is created. InitializeRenderServices starts
    // it again once the device is ready.
    RenderThread::Shutdown();
    // The tests stop at the first failure, so the handle is never asked of a null window, and
    // RenderDevice is initialized only on a device that the renderer has created.
    if (!window || !Renderer::CreateDevice(window->GetHandle()) || !RenderDevice::Initialize(window->GetHandle())) {
        if (QBPlatform* const platform = QBPlatform::Get())
            platform->ShowFatalError(1);
        // Returns without the render services and the render thread, because both need a device.
        return;
    }
    InitializeRenderServices();
}

// Shared by the first start and the restart, so whatever is made here has to be released by
// ShutdownRenderer or a later step on both of its paths.
void GameEngine::InitializeRenderServices() {
    // The built-in textures are made with the renderer's services.
    InstallTextureServices();
    Renderer::InitializeServices();
    InstallRenderServices();
    // Started last, because its loop may use the renderer's services at once. ShutdownRenderer
    // stops it first for the same reason.
    RenderThread::Create();
}
