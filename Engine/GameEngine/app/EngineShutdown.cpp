// Engine shutdown: the subsystems go down in one fixed order, roughly the
// reverse of start-up. Each step names itself to the step observer.

#include "GameEngine/app/Application.h"
#include "GameEngine/app/DriveServices.h"
#include "GameEngine/app/EngineCommands.h"
#include "GameEngine/app/EngineSteps.h"
#include "GameEngine/services/ApplicationServices.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/PlatformInputMapper.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/LegacyDialogSystem.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/net/EventLogSet.h"
#include "GameEngine/net/HttpFrontEnd.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/services/GlobalPrefs.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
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
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

namespace {

const Symbol kUsageShutdownCount("Usage Shutdown Count");
const Symbol kUsageSessionExecutionTime("Usage Session Execution Time");
const Symbol kUsageTotalExecutionTime("Usage Total Execution Time");
const Symbol kTimedTextSecondsPerLetter("Timed Text Seconds Per Letter");
const Symbol kTimedTextMinSeconds("Timed Text Min Seconds");
constexpr float kDefaultSecondsPerLetter = 0.075f;
constexpr float kDefaultMinSeconds = 1.0f;

void UpdateUsageCounters(PropertySet& preferences) {
    int32_t shutdowns = 0;
    preferences.GetKeyValue<int32_t>(kUsageShutdownCount, shutdowns);
    preferences.SetKeyValue<int32_t>(kUsageShutdownCount, shutdowns + 1);
    const float session = FrameTimer::GetGameTime();
    preferences.SetKeyValue<float>(kUsageSessionExecutionTime, session);
    float total = 0.0f;
    preferences.GetKeyValue<float>(kUsageTotalExecutionTime, total);
    preferences.SetKeyValue<float>(kUsageTotalExecutionTime, total + session);
}

void SavePreferenceState() {
    PropertySet* const preferences = GetPreferences();
    EngineSteps::Note("Usage counters");
    if (preferences && !EngineProcess::IsRestarting() && ArePreferencesLoaded())
        UpdateUsageCounters(*preferences);
    EngineSteps::Note("GlobalPrefs::Shutdown");
    GlobalPrefs::Shutdown(EngineProcess::IsRestarting());
    EngineSteps::Note("Enable Callbacks For Unchanged Key Sets");
    if (preferences)
        PropertySet::DetachUnchangedWritesSwitch(*preferences);
    EngineSteps::Note("Timed Text keys");
    if (preferences) {
        preferences->SetKeyValue<float>(kTimedTextSecondsPerLetter, kDefaultSecondsPerLetter);
        preferences->SetKeyValue<float>(kTimedTextMinSeconds, kDefaultMinSeconds);
    }
    EngineSteps::Note("SavePreferences");
    SavePreferences();
}

void ShutdownGame() {
    EngineSteps::Note("Shutdown callback");
    EngineProcess::CallShutdownCallback();
    LUAFunction::ReleaseAllReferences();
    EngineSteps::Note("Scene::CloseAll");
    Scene::CloseAll();
    EngineSteps::Note("LanguageDatabase::ClearCurrentModified");
    LanguageDatabase::ClearCurrentModified();
    EngineSteps::Note("InputMapper::Shutdown");
    InputMapper::Shutdown();
    EngineSteps::Note("PlaybackController::StopAll");
    PlaybackController::StopAll();
    EngineSteps::Note("GameEngine::DestroyCommandBuilders");
    EngineCommands::DestroyCommandBuilders();
    EngineSteps::Note("PropertySet::ProcessPendingCallbacks");
    PropertySet::ProcessPendingCallbacks();
    EngineSteps::Note("DialogManager::StopDialogs");
    if (!IsDialogSystemVersion2())
        DialogManager::StopDialogs();
    EngineSteps::Note("PropertySet::ProcessPendingCallbacks");
    PropertySet::ProcessPendingCallbacks();
    EngineSteps::Note("Suspend callback");
    EngineProcess::ReleaseSuspendCallback();
    EngineSteps::Note("ScriptManager::Shutdown");
    ScriptManager::Shutdown();
    RemoveDriveServices();
    RemoveSceneServices();
    RemoveAudioServices();
    RemoveApplicationServices();
    EngineSteps::Note("LuaRegistryRef::ResetSlots");
    LuaRegistryRef::ResetSlots();
    EngineSteps::Note("ActingPalette::ShutdownMonitors");
    ActingPalette::ShutdownMonitors();
    EngineSteps::Note("DialogUI and TimedText and DialogManager::Shutdown");
    if (!IsDialogSystemVersion2()) {
        DialogUI::Shutdown();
        TimedText::Shutdown();
        DialogManager::Shutdown();
    }
    EngineSteps::Note("LegacyDialogSystem::ReleaseProperties");
    LegacyDialogSystem::ReleaseProperties();
    EngineSteps::Note("DlgManager::Shutdown");
    DlgManager::Shutdown();
    EngineSteps::Note("GameLogic::Shutdown");
    GameLogic::Shutdown();
    EngineSteps::Note("PlaybackController::DestroyUnreferenced");
    PlaybackController::DestroyUnreferenced();
    EngineSteps::Note("LanguageDatabase::Shutdown");
    LanguageDatabase::Shutdown();
    EngineSteps::Note("AgentModules::ReleaseHandles");
    AgentModules::ReleaseHandles();
    EngineSteps::Note("SaveLoadManager::Shutdown");
    SaveLoadManager::Shutdown();
    EngineSteps::Note("Cursor::DestroyAll");
    Cursor::DestroyAll();
    EngineSteps::Note("ReleaseResetTexture");
    QBPlatform::ReleaseResetTexture();
    EngineSteps::Note("PlatformInputMapper::Shutdown");
    PlatformInputMapper::Shutdown();
    EngineSteps::Note("AsyncLoadManager::Shutdown");
    AsyncLoadManager::Shutdown();
    EngineSteps::Note("GameEngine::ShutdownRenderer");
    GameEngine::ShutdownRenderer();
    EngineSteps::Note("PlaybackController::DestroyUnreferenced");
    PlaybackController::DestroyUnreferenced();
    EngineSteps::Note("WaitForPendingPreferenceSaves");
    WaitForPendingPreferenceSaves();
    EngineSteps::Note("SoundSystem::Shutdown");
    SoundSystem::Shutdown();
    EngineSteps::Note("PlaybackController::DestroyUnreferenced");
    PlaybackController::DestroyUnreferenced();
}

void ShutdownApplicationAndWeb() {
    EngineSteps::Note("Application::Shutdown");
    Application::Shutdown();
    EngineSteps::Note("GameWindow::Destroy");
    if (!EngineProcess::IsRestarting() && GameWindow::Get())
        GameWindow::Destroy();
    EngineSteps::Note("HttpFrontEnd::Shutdown");
    HttpFrontEnd::Shutdown();
    EngineSteps::Note("WebIdentity::Shutdown");
    WebIdentity::Shutdown();
    EngineSteps::Note("NetworkDownloads::Shutdown");
    NetworkDownloads::Shutdown();
    EngineSteps::Note("NetworkCloudSyncFileManager::Shutdown");
    NetworkCloudSync::ShutdownFileManager();
    EngineSteps::Note("NetworkCloudSyncSession::Shutdown");
    NetworkCloudSync::ShutdownSession();
    EngineSteps::Note("EventLogStores::Shutdown");
    EventLogStores::Shutdown();
    EngineSteps::Note("EventLogPageFiles::Shutdown");
    EventLogPageFiles::Shutdown();
    EngineSteps::Note("EventStoreUploader::Shutdown");
    EventStoreUploader::Shutdown();
    SessionEventLog::Shutdown();
    EngineSteps::Note("LegacyCipher::ReleaseKey");
    Blowfish::ReleaseShared();
    EngineSteps::Note("Preferences");
    ReleasePreferences();
}

// Loaded objects go before the locations they came from; the job scheduler
// goes before the call queues and the container cache, because completion
// calls and the last decoded chunks arrive from its jobs.
void ShutdownResourcesAndCore() {
    EngineSteps::Note("ObjectCacheManager::Shutdown");
    delete ObjectCacheManager::Get();
    RemoveRenderServices();
    EngineSteps::Note("HandleObjectInfoRegistry::Shutdown");
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
    RemoveScriptServices();
    RemoveContentServices();
    RemoveNetServices();
    EngineSteps::Note("ResourceFramer::Shutdown");
    ResourceFramer::Shutdown();
    RemoveMetaStreamServices();
    EngineSteps::Note("DiskCache::Shutdown");
    // Holds "<DiskCache>/" and waits for its copy jobs.
    DiskCache::Shutdown();
    EngineSteps::Note("ResourcePatchSet::DestroyAll");
    ResourcePatchSet::DestroyAll();
    EngineSteps::Note("ResourceLogicalLocation::DestroyAll");
    DestroyAllLocations();
    EngineSteps::Note("ResourceDirectory::ClearRegistry");
    ResourceDirectory::ClearRegistry();
    EngineSteps::Note("ResourceLogicalLocation::ClearMaster");
    ClearMasterLocation();
    EngineSteps::Note("ThreadPool::ShutdownDefault");
    ThreadPool::ShutdownPools();
    EngineSteps::Note("JobScheduler::Shutdown");
    JobScheduler::Shutdown();
    EngineSteps::Note("DataStreamContainerCache::Shutdown");
    DataStreamContainerCache::Shutdown();
    CachePageAllocator::Shutdown();
    EngineSteps::Note("AsyncCallQueue::Shutdown");
    AsyncCallQueue::Shutdown();
    MTQueuedActionQueue::ClearAll();
    EngineSteps::Note("DestroyPlatform");
    QBPlatform::DestroyPlatform();
    EngineSteps::Note("TlsfPool::Shutdown");
    AsyncHeap::Shutdown();
    EngineSteps::Note("ConsoleBase");
    ConsoleBase::Shutdown();
    EngineSteps::Note("EventLogSet::Shutdown");
    EventLogSet::Shutdown();
    EngineSteps::Note("Thread::ShutdownThreadTable");
    Thread::Shutdown();
    EngineSteps::Note("SyncSlotPool::Shutdown");
    EventPool::Shutdown();
    EngineSteps::Note("Memory::Shutdown");
    MemoryShutdown();
    RemoveContainerServices();
}

} // namespace

void GameEngine::Shutdown() {
    if (!EngineProcess::IsInitialized())
        return;
    EngineSteps::Note("MTQueuedAction::ClearQueues");
    MTQueuedActionQueue::ClearAll();
    EngineSteps::Note("QBPlatform::OnEngineShutdown");
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->OnEngineShutdown();
    SavePreferenceState();
    ShutdownGame();
    ShutdownApplicationAndWeb();
    ShutdownResourcesAndCore();
    EngineProcess::SetInitialized(false);
}

void GameEngine::ShutdownRenderer() {
    RenderThread::Flush();
    if (RenderOverlayManager* const overlays = RenderOverlayManager::Get())
        overlays->Clear();
    Renderer::RemoveSettingCallbacks();
    RenderThread::Stop();
    Renderer::ReleaseOwnHandles();
    Renderer::FreeServices();
    if (EngineProcess::IsRestarting()) {
        // The device and the window stay for the next pass.
        Renderer::ReleaseOwnHandles();
        return;
    }
    Cursor::ClearAllHandles();
    Renderer::ReleaseDevice();
}
