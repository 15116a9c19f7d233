// Engine shutdown: one table of named steps, walked in order and each
// announced to the step observer; roughly the reverse of start-up.

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/app/DriveServices.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/EngineSteps.h"
#include "GameEngine/app/ModuleDefaultSets.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/services/ApplicationServices.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/QBNMail.h"
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/animation/procedural/ProceduralServices.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/dialog/DialogServices.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/InputServices.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/services/ScriptTextBoxes.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgScriptServices.h"
#include "GameEngine/dialog/legacy/DialogScriptServices.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/LegacyDialogSystem.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/metastream/JsonArena.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/services/GlobalPrefs.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/render/objects/OverlayInstance.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneRendering.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/soundmodules/SoundModulesServices.h"

namespace {

// The keys of the three usage counters kept in the preferences. CountUsage writes them in a step
// that comes before SavePreferences, so the new values are in place when the preferences are
// saved.
const Symbol kUsageShutdownCount("Usage Shutdown Count");
const Symbol kUsageSessionExecutionTime("Usage Session Execution Time");
const Symbol kUsageTotalExecutionTime("Usage Total Execution Time");
// The two timed text keys are forced back to the defaults below at each shutdown that still has
// preferences; see ResetTimedTextKeys.
const Symbol kTimedTextSecondsPerLetter("Timed Text Seconds Per Letter");
const Symbol kTimedTextMinSeconds("Timed Text Min Seconds");
constexpr float kDefaultSecondsPerLetter = 0.075f;
constexpr float kDefaultMinSeconds = 1.0f;

// Runs long before the DestroyPlatform step, so the platform normally still exists here. The test
// covers an engine whose platform was never created.
void NotifyPlatform() {
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->OnEngineShutdown();
}

// Adds this session to the stored counters. The locals start at zero, so a lookup that leaves them
// untouched counts from nothing. With 3 shutdowns and a total of 100 seconds stored, a session of
// 25.5 seconds leaves 4 shutdowns, a session time of 25.5 and a total of 125.5.
void UpdateUsageCounters(PropertySet& preferences) {
    int32_t shutdowns = 0;
    preferences.GetKeyValue<int32_t>(kUsageShutdownCount, shutdowns);
    preferences.SetKeyValue<int32_t>(kUsageShutdownCount, shutdowns + 1);
    // Has to be read before GameEngine::Shutdown resets the frame timer after its last step. A
    // restart neither resets the timer nor comes here, so 600 seconds before a restart and 300
    // after it are added once, as 900, by the final shutdown.
    const float session = FrameTimer::GetGameTime();
    preferences.SetKeyValue<float>(kUsageSessionExecutionTime, session);
    float total = 0.0f;
    // The old total is read before it is written back with the session added. The session time has
    // a key of its own and is replaced, not summed.
    preferences.GetKeyValue<float>(kUsageTotalExecutionTime, total);
    preferences.SetKeyValue<float>(kUsageTotalExecutionTime, total + session);
}

// Counts one shutdown for each run of the process: a restart is left out, because its time is
// still running. Preferences that were never loaded are left alone too, since counting on them
// would begin at zero instead of at the stored totals.
void CountUsage() {
    PropertySet* const preferences = GetPreferences();
    if (preferences && !EngineProcess::IsRestarting() && ArePreferencesLoaded())
        UpdateUsageCounters(*preferences);
}

// Wrapped because a step takes no arguments. The restart flag is read when the step runs, not when
// the table is built.
void ShutdownGlobalPrefs() {
    GlobalPrefs::Shutdown(EngineProcess::IsRestarting());
}

// Undoes the AttachUnchangedWritesSwitch call of InitializeSubsystems. It must come before the
// ReleasePreferences step, while the property set it was attached to is still there.
void DetachUnchangedWritesSwitch() {
    if (PropertySet* const preferences = GetPreferences())
        PropertySet::DetachUnchangedWritesSwitch(*preferences);
}

// Writes the defaults over whatever the session left in these keys. The step stands just before
// SavePreferences, so a value changed during play is not the one that gets saved; moving it after
// the save would let that value through.
void ResetTimedTextKeys() {
    if (PropertySet* const preferences = GetPreferences()) {
        preferences->SetKeyValue<float>(kTimedTextSecondsPerLetter, kDefaultSecondsPerLetter);
        preferences->SetKeyValue<float>(kTimedTextMinSeconds, kDefaultMinSeconds);
    }
}

// The callback is called first and the script function references are dropped after it, so a
// callback held by such a reference is still there to be called. Both need the script state, which
// stays up until the ScriptManager::Shutdown step.
void CallShutdownCallback() {
    EngineProcess::CallShutdownCallback();
    LUAFunction::ReleaseAllReferences();
}

// Stops legacy dialogs without destroying them; their instances go in ShutdownLegacyDialogs. The
// table processes pending property callbacks both before and after this step, so callbacks queued
// while dialogs stop are handled before the scripts go away.
void StopLegacyDialogs() {
    if (!IsDialogSystemVersion2())
        DialogManager::StopAllDialogs();
}

// The services the higher layers installed go with the scripts that used them.
void ShutdownScripts() {
    // Lines on screen end while the scripts can still hear of it.
    Subtitle::Shutdown();
    // The dialog test function's reference goes with the state holding it.
    DialogUI::ReleaseDlgTestFunction();
    // The script manager goes before the removals below, so a script that is still ending finds
    // every service it could call. Each removal undoes an install made in GameEngine::Initialize,
    // and a service added there needs its removal here or in a later step.
    ScriptManager::Shutdown();
    RemoveDriveServices();
    // Pairs with CreateSceneRenderHeap, which start-up calls between the service installs.
    DestroySceneRenderHeap();
    RemoveProceduralServices();
    RemoveSoundModules();
    RemoveActingServices();
    RemoveChoresServices();
    RemoveDlgScriptServices();
    RemoveLegacyDialogScriptServices();
    RemoveDialogServices();
    // Start-up installs the chore handle types before it creates the preferences, well ahead of
    // the other chore services, so they are removed by a call of their own and not by
    // RemoveChoresServices.
    RemoveChoreHandleTypes();
    RemoveInputServices();
    RemoveSceneServices();
    RemoveAudioServices();
    // The script, content, net, handle and container services are not removed here: the object
    // cache and the handle registry are still up. ShutdownHandleRegistry and ShutdownMemory take
    // them later.
    RemoveApplicationServices();
}

// Does nothing under dialog system version 2, whose manager has its own step,
// DlgManager::Shutdown.
void ShutdownLegacyDialogs() {
    if (IsDialogSystemVersion2())
        return;
    // Dialog instances are destroyed while the dialog UI, the timed text and the manager are all
    // still up. The manager follows once those two are down, and its scratch property set is
    // released last.
    DialogManager::DestroyAllInstances();
    DialogUI::Shutdown();
    TimedText::Shutdown();
    DialogManager::Shutdown();
    DialogManager::ReleaseScratchPropertySet();
}

// The text boxes are reset in every case, but the window is destroyed only when the engine really
// ends. On a restart it stays, and InitializeWindowAndRenderer recognises the restart by finding a
// window that still has its handle.
void DestroyGameWindow() {
    ResetTextBoxes();
    if (!EngineProcess::IsRestarting() && GameWindow::Get())
        GameWindow::Destroy();
}

// An engine without a mail root has nothing to shut down, so a null root is skipped.
void ShutdownMailRoot() {
    if (QBNMail* const mail = GetMailRoot())
        mail->Shutdown();
}

void ClearSyncedFileSystems() { SyncFs::Manager::Get().Clear(); }

void ShutdownEventStoreUploader() {
    EventLogUploader::Shutdown();
}

// Start-up creates the manager with a bare new and keeps no pointer, so it is fetched through Get
// here. If that allocation failed the pointer is null, and deleting null does nothing. The render
// and texture services stay installed until the cache is gone, so that objects released with it
// can still reach them.
void ShutdownObjectCache() {
    delete ObjectCacheManager::Get();
    RemoveRenderServices();
    RemoveTextureServices();
}

// Takes the registry down first, then the services that InitializeCoreServices installed right
// after bringing it up. The container services from the same group stay until ShutdownMemory.
void ShutdownHandleRegistry() {
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
    RemoveScriptServices();
    RemoveContentServices();
    RemoveNetServices();
}

// The metastream services were installed right after the framer came up, and they go right after
// it. The game folder service, installed much earlier with the core services, is kept until here
// as well.
void ShutdownResourceFramer() {
    ResourceFramer::Shutdown();
    RemoveMetaStreamServices();
    JSONReleaseCachedBlocks();
    RemoveGameFolderService();
}

// The reverse of InitializeResourceStreaming, which brings up the page allocator before the cache.
// The cache has to go first, while the allocator can still take its pages back.
void ShutdownContainerCache() {
    DataStreamContainerCache::Shutdown();
    CachePageAllocator::Shutdown();
}

// The action queues were already cleared near the start of shutdown. They are cleared again here
// for whatever later steps queued, now that the thread pools and the job scheduler have stopped
// and their jobs can add nothing more.
void ShutdownCallQueues() {
    AsyncCallQueue::Shutdown();
    MTQueuedActionQueue::ClearAll();
}

// Last step of the table. The container services are the final ones to go, after the memory system
// itself.
void ShutdownMemory() {
    MemoryShutdown();
    RemoveContainerServices();
}

// One step of the table: the name handed to the step observer and the function to run. The
// function takes no arguments and returns nothing, which is why calls that need a test, an
// argument or a partner are wrapped above. Names need not be unique:
// PlaybackController::DestroyUnreferenced appears three times, because the game, the renderer and
// the sound system can each let go of controllers as they shut down.
struct ShutdownStep {
    const char* mName;
    void (*mRun)();
};

// Shutdown, in order: the preferences are saved first, then the game and its
// scripts, the renderer and sound, the application and the web services, the
// resources, and the core last. Loaded objects go before the locations they
// came from. The thread pool and the job scheduler stop before the call
// queues and the container cache, because completion calls and the last
// decoded chunks arrive from their jobs.
const ShutdownStep kShutdownSteps[] = {
    {"RenderThread::Flush", &GameEngine::FinishLastFrames},
    {"MTQueuedAction::ClearQueues", &MTQueuedActionQueue::ClearAll},
    {"QBPlatform::OnEngineShutdown", &NotifyPlatform},
    {"Usage counters", &CountUsage},
    {"GlobalPrefs::Shutdown", &ShutdownGlobalPrefs},
    {"Enable Callbacks For Unchanged Key Sets", &DetachUnchangedWritesSwitch},
    {"Timed Text keys", &ResetTimedTextKeys},
    // Shutdown goes on when the save is skipped or fails.
    {"SavePreferences", [] { SavePreferences(); }},
    {"Shutdown callback", &CallShutdownCallback},
    {"Scene::CloseAll", &Scene::CloseAll},
    {"LanguageDatabase::ClearCurrentModified", &LanguageDatabase::ClearCurrentModified},
    {"InputMapper::Shutdown", &InputMapper::Shutdown},
    // Every controller ends (its end and stopped callbacks run), then the
    // unreferenced go.
    {"PlaybackController::KillAll", &PlaybackController::KillAll},
    {"GameEngine::DestroyCommandBuilders", &EngineCommands::DestroyCommandBuilders},
    {"PropertySet::ProcessPendingCallbacks", &PropertySet::ProcessPendingCallbacks},
    {"DialogManager::StopDialogs", &StopLegacyDialogs},
    {"PropertySet::ProcessPendingCallbacks", &PropertySet::ProcessPendingCallbacks},
    {"Suspend callback", &EngineProcess::ReleaseSuspendCallback},
    {"ScriptManager::Shutdown", &ShutdownScripts},
    {"LuaRegistryRef::ResetSlots", &LuaRegistryRef::ResetSlots},
    {"ActingPalette::ShutdownMonitors", &ActingPalette::ShutdownMonitors},
    {"DialogUI and TimedText and DialogManager::Shutdown", &ShutdownLegacyDialogs},
    {"LegacyDialogSystem::ReleaseProperties", &LegacyDialogSystem::ReleaseProperties},
    {"DlgManager::Shutdown", &DlgManager::Shutdown},
    {"GameLogic::Shutdown", &GameLogic::Shutdown},
    {"PlaybackController::DestroyUnreferenced", &PlaybackController::DestroyUnreferenced},
    {"LanguageDatabase::Shutdown", &LanguageDatabase::Shutdown},
    {"AgentModules::ReleaseHandles", &AgentModules::ReleaseHandles},
    {"ModuleDefaultSets::Release", &ModuleDefaultSets::Release},
    {"SaveLoadManager::Shutdown", &SaveLoadManager::Shutdown},
    {"Cursor::DestroyAll", &Cursor::DestroyAll},
    {"ReleaseResetTexture", &QBPlatform::ReleaseResetTexture},
    {"RawInput::Shutdown", &RawInput::Shutdown},
    {"Gamepad::Shutdown", &Gamepad::Shutdown},
    {"PlatformInputMapper::Shutdown", &PlatformInputMapper::Shutdown},
    {"AsyncLoadManager::Shutdown", &AsyncLoadManager::Shutdown},
    {"GameEngine::ShutdownRenderer", &GameEngine::ShutdownRenderer},
    {"PlaybackController::DestroyUnreferenced", &PlaybackController::DestroyUnreferenced},
    {"WaitForPendingPreferenceSaves", &WaitForPendingPreferenceSaves},
    {"SoundSystem::Shutdown", &SoundSystem::Shutdown},
    {"PlaybackController::DestroyUnreferenced", &PlaybackController::DestroyUnreferenced},
    {"QBNMail::Shutdown", &ShutdownMailRoot},
    {"Application::Shutdown", &Application::Shutdown},
    {"GameWindow::Destroy", &DestroyGameWindow},
    // Waits for a running request, whose worker uses the transport.
    {"SyncFs::Manager::Clear", &ClearSyncedFileSystems},
    {"Http::Shutdown", &Http::Shutdown},
    // Script callbacks of requests that ended after the scripts stopped.
    {"ScriptManager::ClearQueuedCalls", &ScriptManager::ClearQueuedCalls},
    {"WebIdentity::Shutdown", &WebCredentials::Shutdown},
    {"NetworkDownloads::Shutdown", &NetworkResourceManager::Shutdown},
    {"NetworkCloudSyncFileManager::Shutdown", &NetworkCloudSync::ShutdownFileManager},
    {"NetworkCloudSyncSession::Shutdown", &NetworkCloudSync::ShutdownSession},
    {"EventLogStores::Shutdown", &EventLogStoreMap::Shutdown},
    {"EventLogFileBudget::Shutdown", &EventLogFileBudget::Shutdown},
    {"EventStoreUploader::Shutdown", &ShutdownEventStoreUploader},
    {"LegacyCipher::ReleaseKey", &Blowfish::ReleaseShared},
    {"Preferences", &ReleasePreferences},
    {"ObjectCacheManager::Shutdown", &ShutdownObjectCache},
    {"HandleObjectInfoRegistry::Shutdown", &ShutdownHandleRegistry},
    {"ResourceFramer::Shutdown", &ShutdownResourceFramer},
    // Holds "<DiskCache>/" and waits for its copy jobs.
    {"DiskCache::Shutdown", &DiskCache::Shutdown},
    {"ResourceDirectory::ClearRegistry", &ResourceDirectory::ClearRegistry},
    {"ResourceLogicalLocation::DestroyAll", &DestroyAllLocations},
    {"ResourcePatchSet::DestroyAll", &ResourcePatchSet::DestroyAll},
    {"ResourceLogicalLocation::ClearMaster", &ClearMasterLocation},
    {"ThreadPool::ShutdownDefault", &ThreadPool::ShutdownPools},
    {"JobScheduler::Shutdown", &JobScheduler::Shutdown},
    {"DataStreamContainerCache::Shutdown", &ShutdownContainerCache},
    {"AsyncCallQueue::Shutdown", &ShutdownCallQueues},
    {"DestroyPlatform", &QBPlatform::DestroyPlatform},
    {"TlsfPool::Shutdown", &AsyncHeap::Shutdown},
    {"ConsoleBase", &ConsoleBase::Shutdown},
    {"EventLogSet::Shutdown", &EventLogSet::Shutdown},
    {"EventLogger::Shutdown", &EventLogger::Shutdown},
    {"Thread::ShutdownThreadTable", &Thread::Shutdown},
    {"SyncSlotPool::Shutdown", &EventPool::Shutdown},
    {"Memory::Shutdown", &ShutdownMemory},
};

} // namespace

// Walks the step table once. A call on an engine that is not initialized returns at once, so a
// second shutdown does no harm.
void GameEngine::Shutdown() {
    if (!EngineProcess::IsInitialized())
        return;
    for (const ShutdownStep& step : kShutdownSteps) {
        // The name is noted before the step runs, so if a step hangs or crashes, the last name
        // noted is the one to look at.
        EngineSteps::Note(step.mName);
        step.mRun();
    }
    // A script's time scale, like the frame count and the game time, ends
    // with its engine; a restart keeps counting.
    if (!EngineProcess::IsRestarting())
        FrameTimer::Reset();
    // Cleared only after every step has run, so code called by the steps still sees an initialized
    // engine.
    EngineProcess::SetInitialized(false);
}

// First step of the table. Frames already handed to the render thread are finished before the
// scenes they draw are closed, and only then is RenderPicture told that the scenes are closing.
void GameEngine::FinishLastFrames() {
    RenderThread::Flush();
    RenderPicture::ScenesClosing();
}

// Runs as one step with two endings: a restart gives up only the services and handles, a real
// shutdown also gives up the device.
void GameEngine::ShutdownRenderer() {
    // The render thread goes first: its loop builds overlay frames and
    // executes frames until it stops, so nothing it reads may go before.
    RenderThread::Shutdown();
    // The reverse of start-up, which installs the overlay instances before it creates the overlay
    // manager. The manager has to go while the instances service is still installed.
    OverlayManager::Destroy();
    RemoveOverlayInstances();
    Renderer::RemoveSettingCallbacks();
    Renderer::ReleaseOwnHandles();
    Renderer::FreeServices();
    if (EngineProcess::IsRestarting()) {
        // The device and the window stay for the next pass.
        Renderer::ReleaseOwnHandles();
        // On this path the render mode, the render switch, the delay and the cursor handles keep
        // their values too. The next InitializeWindowAndRenderer finds the window and makes only
        // the render services and the thread again.
        return;
    }
    // A script's choices of how and whether to draw end with its engine:
    // the next one starts multithreaded and drawing, as a fresh process does.
    RenderThread::SetMultithreaded(true);
    Renderer::SetRenderEnabled(true);
    Renderer::ClearRenderDelay();
    Cursor::ClearAllHandles();
    // Undoes InitializeWindowAndRenderer backwards: there the renderer creates the device and
    // RenderDevice is initialized second, so RenderDevice goes first here. The window outlives
    // both and is destroyed by a later step, DestroyGameWindow.
    RenderDevice::Shutdown();
    Renderer::ReleaseDevice();
}
