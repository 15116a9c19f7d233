// One game frame: the clocks, then every subsystem's per-frame update in one
// fixed order, the drawing step near the end, and the frame's event-log
// events. Also the pause switch and the script text-box requests.

#include "GameEngine/app/EngineSteps.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/PendingSystemMessages.h"
#include "GameEngine/services/Steam.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/chores/AgentPlayback.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreAgentInstance.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

constexpr uint32_t kQueuedActionsPerStep = 6;
// The frame of the clock on which the stored window mode is applied.
constexpr int32_t kWindowedFrame = 3;
constexpr int32_t kResumeRenderSkip = 4;
constexpr float kSlowFrameSeconds = 0.5f;
constexpr int kFrameEventLine = 130;
const char* const kPostUpdateHook = "EnginePostUpdate";
const Symbol kWindowedKey("Windowed");
const Symbol kFrameTimeEvent("Frame Time");
const Symbol kFrameEvent("Frame");

enum TextBoxRequest : int32_t { eTextBox_None = 0, eTextBox_Password = 1, eTextBox_Generic = 2 };

uint32_t gFrameNumber = 0;
int32_t gRenderSkipCount = 0;
int32_t gRenderDepth = 0;
bool gbPaused = false;
bool gbLastFrameRendered = false;

struct TextBoxState {
    TextBoxRequest mRequest = eTextBox_None;
    String mFirst;
    String mSecond;
    bool mbConfirm = false;
    // Results of the boxes shown: 2 until one was confirmed.
    int32_t mPasswordResult = 2;
    int32_t mGenericResult = 2;
};
TextBoxState gTextBox;

void Step(const char* name) {
    EngineSteps::Note(name);
}

void RunWaitQueue() {
    Step("MTQueuedAction::RunQueued(0)");
    MTQueuedAction::RunWaitQueue(kQueuedActionsPerStep);
}

void FlushPropertyCallbacks() {
    Step("PropertySet::ProcessPendingCallbacks");
    PropertySet::ProcessPendingCallbacks();
}

void ApplyStoredWindowMode() {
    PropertySet* const preferences = GetPreferences();
    if (!preferences || !ArePreferencesLoaded())
        return;
    bool bWindowed = true;
    preferences->GetKeyValue<bool>(kWindowedKey, bWindowed);
    Renderer::SetWindowed(bWindowed);
}

void UpdateDiskCache() {
    if (DiskCache* const cache = DiskCache::Get())
        cache->Update();
}

void CallPostUpdateHook() {
    if (!EngineProcess::IsPostUpdateScriptCallEnabled())
        return;
    const String name(kPostUpdateHook);
    if (ScriptManager::HasGlobalFunction(name))
        ScriptManager::CallGlobal(name);
}

// Steps 1 to 35 of a frame with time: everything that moves the game.
void RunTimedSteps(float frameTime) {
    Step("SoundSystem::Update");
    if (SoundSystem* const sound = SoundSystem::Get())
        sound->Update();
    Step("Steam::Update");
    Steam::Update();
    Step("Galaxy::Update");
    Galaxy::Update();
    Step("MTQueuedAction::RunQueued(1)");
    MTQueuedAction::RunConditionalQueue(kQueuedActionsPerStep);
    RunWaitQueue();
    FlushPropertyCallbacks();
    Step("InputMapper::ProcessEvents");
    InputMapper::ProcessEvents();
    FlushPropertyCallbacks();
    Step("Scene::UpdateAll");
    Scene::UpdateAll();
    Step("Agent::ProcessPendingAgents");
    Agent::ProcessPendingAgents();
    RunWaitQueue();
    Step("SaveLoadManager::Update");
    if (SaveLoadManager* const saves = SaveLoadManager::Get())
        saves->Update();
    Step("ScriptManager::FrameUpdate");
    ScriptManager::Update();
    FlushPropertyCallbacks();
    Step("DialogManager::Update");
    DialogManager::Update();
    FlushPropertyCallbacks();
    Step("ChoreAgentInstance::UpdateAll");
    ChoreAgentInstance::UpdateAll();
    Step("AnimationManager::Update");
    AnimationManager::UpdateAll();
    FlushPropertyCallbacks();
    RunWaitQueue();
    Step("NavCam::UpdateAll");
    NavCam::UpdateAll();
    Step("AgentPlayback::UpdateAll");
    AgentPlayback::UpdateAll(frameTime);
    Step("Trigger::UpdateAll");
    Trigger::UpdateAll();
    Step("Periodic::UpdateAll");
    Periodic::UpdateAll(frameTime);
    Step("MoviePlayer::UpdateAll");
    MoviePlayer::UpdateAll();
    Step("WalkAnimator::UpdateAll");
    WalkAnimator::UpdateAll(frameTime);
    RunWaitQueue();
    Step("EventLogStores::Update");
    EventLogStores::Update();
    Step("PostEffects::Update");
    PostEffects::Update();
    Step("EnginePostUpdate");
    CallPostUpdateHook();
    FlushPropertyCallbacks();
    Step("AsyncCallQueue::Drain");
    if (AsyncCallQueue* const calls = AsyncCallQueue::Get())
        calls->Drain(AsyncCallQueue::kMainQueue);
    Step("DiskCache::Update");
    UpdateDiskCache();
    RunWaitQueue();
    Step("NetworkCloudSyncFileManager::Update");
    if (NetworkCloudSyncFileManager* const files = NetworkCloudSyncFileManager::Get())
        files->Update();
    Step("Rendering");
    gbLastFrameRendered = GameEngine::Rendering();
    Step("AsyncLoadManager::Update");
    if (AsyncLoadManager* const loads = AsyncLoadManager::Get())
        loads->Update();
}

void RunEndOfFrameSteps(float rawFrameTime) {
    Step("RenderOverlayManager::EndFrame");
    RenderOverlayManager::EndFrame(gbLastFrameRendered);
    Step("PendingSystemMessages::Process");
    PendingSystemMessages::Process();
    Step("DiskCache::Update");
    UpdateDiskCache();
    Step("ObjectCacheManager memory pressure");
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get()) {
        cache->UpdateMemoryPressure(0);
        cache->StepUnloadRings();
    }
    Step("Timer::EndFrame");
    FrameTimer::EndFrame();
    if (rawFrameTime > kSlowFrameSeconds)
        EventLogger::AddDoubleValue(kFrameTimeEvent, double(rawFrameTime), 10, 1);
    EventLogger::AddIntValue(kFrameEvent, uint64_t(uint32_t(FrameTimer::GetFrameCounter())), 0, 1);
    EventLogger::EndEvent();
}

// Drawing is refused while the device is lost, drawing is off, frames are to
// be skipped or a drawing is already under way.
bool Draw() {
    if (Renderer::IsDeviceLost()) {
        Renderer::IncrementRenderFrameCounter();
        Renderer::RestoreDevice();
        return true;
    }
    if (!Renderer::IsRenderEnabled())
        return false;
    if (gRenderSkipCount > 0) {
        --gRenderSkipCount;
        return false;
    }
    if (gRenderDepth != 0)
        return false;
    bool bDrawn = false;
    if (GameWindow::Get()) {
        ++gRenderDepth;
        bDrawn = Renderer::RenderFrame();
        --gRenderDepth;
        Renderer::IncrementRenderFrameCounter();
        UpdateDiskCache();
    }
    gRenderSkipCount = 0;
    return bDrawn;
}

// No text-box windows exist in this build: a requested box is shown and
// closed at once without a confirmation.
void ShowRequestedTextBox() {
    if (gTextBox.mRequest == eTextBox_None)
        return;
    RenderThread::Flush();
    if (gTextBox.mRequest == eTextBox_Password)
        gTextBox.mPasswordResult = 2;
    else
        gTextBox.mGenericResult = 2;
    gTextBox.mRequest = eTextBox_None;
}

} // namespace

bool GameEngine::Loop() {
    EventLogger::BeginEvent("GameLoop", kFrameEventLine);
    Step("Timer::AdvanceFrame");
    FrameTimer::Update();
    ++gFrameNumber;
    const float frameTime = FrameTimer::GetFrameTime();
    const float rawFrameTime = FrameTimer::GetRawFrameTime();
    gbLastFrameRendered = false;
    if (FrameTimer::GetFrameCounter() == kWindowedFrame)
        ApplyStoredWindowMode();
    Step("PlaybackController::UpdateAll");
    PlaybackController::UpdateAll(frameTime, rawFrameTime);
    if (frameTime > 0.0f)
        RunTimedSteps(frameTime);
    RunEndOfFrameSteps(rawFrameTime);
    const GameWindow* const window = GameWindow::Get();
    return window && window->HasHandle() && window->IsVisible();
}

bool GameEngine::Rendering() {
    const bool bDrawn = Draw();
    ShowRequestedTextBox();
    return bDrawn;
}

void GameEngine::SetPaused(bool bPaused) {
    if (bPaused == gbPaused)
        return;
    gbPaused = bPaused;
    SoundSystem* const sound = SoundSystem::Get();
    if (bPaused) {
        EngineProcess::CallSuspendCallback(true);
        if (sound) {
            sound->SendPauseSystem(true);
            sound->SendMuteSystem(true);
        }
        RenderThread::Flush();
        return;
    }
    if (sound)
        sound->SendPauseSystem(false);
    PlaybackController::SetResumeMarkOnAll();
    if (sound) {
        sound->SendMuteSystem(false);
        sound->RestartClock();
    }
    RaiseRenderSkipCount(kResumeRenderSkip);
    EngineProcess::CallSuspendCallback(false);
}

bool GameEngine::IsPaused() {
    return gbPaused;
}

uint32_t GameEngine::GetFrameNumber() {
    return gFrameNumber;
}

void GameEngine::RaiseRenderSkipCount(int32_t atLeast) {
    if (gRenderSkipCount < atLeast)
        gRenderSkipCount = atLeast;
}

int32_t GameEngine::GetRenderSkipCount() {
    return gRenderSkipCount;
}

void GameEngine::RequestPasswordBox(const String& email, const String& message, bool bConfirm) {
    gTextBox.mRequest = eTextBox_Password;
    gTextBox.mFirst = email;
    gTextBox.mSecond = message;
    gTextBox.mbConfirm = bConfirm;
    gTextBox.mPasswordResult = 0;
}

void GameEngine::RequestGenericTextBox(const String& text, const String& prompt) {
    gTextBox.mRequest = eTextBox_Generic;
    gTextBox.mFirst = text;
    gTextBox.mSecond = prompt;
    gTextBox.mGenericResult = 0;
}

int32_t GameEngine::GetPasswordBoxResult(String& email, String& password, String& confirmation) {
    (void)email;
    (void)password;
    (void)confirmation;
    return gTextBox.mPasswordResult;
}

int32_t GameEngine::GetGenericTextBoxResult(String& text) {
    (void)text;
    return gTextBox.mGenericResult;
}
