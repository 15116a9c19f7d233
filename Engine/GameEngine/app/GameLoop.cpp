// One game frame: a table of named steps, walked in order and each announced
// to the step observer; the drawing step sits near the end. Also the pause
// switch and the script text-box requests.

#include "GameEngine/app/EngineSteps.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ScriptTextBoxes.h"
#include "GameEngine/services/PendingSystemMessages.h"
#include "GameEngine/services/Steam.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/chores/AgentPlayback.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/NetworkCloudSync.h"
#include "GameEngine/net/SyncFsManager.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectPreloadRecorder.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/SceneRendering.h"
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

uint32_t gFrameNumber = 0;
int32_t gRenderDepth = 0;
// Whether the last rendering step drew scenes (a device restored in its
// place draws none); the overlays' delayed hides count such frames only.
bool gbScenesDrawn = false;
bool gbPaused = false;

// What the steps of one frame share.
struct Frame {
    float mTime = 0.0f;
    float mRawTime = 0.0f;
    bool mbRendered = false;
};

using FrameStepFunction = void (*)(Frame&);

// A step that needs nothing of the frame.
template <void (*Run)()>
void Call(Frame&) {
    Run();
}

void AdvanceClock(Frame& frame) {
    FrameTimer::Update();
    ++gFrameNumber;
    frame.mTime = FrameTimer::GetFrameTime();
    frame.mRawTime = FrameTimer::GetRawFrameTime();
    frame.mbRendered = false;
}

// Once, in the frame whose clock counter reaches kWindowedFrame.
void ApplyStoredWindowMode(Frame&) {
    if (FrameTimer::GetFrameCounter() != kWindowedFrame)
        return;
    PropertySet* const preferences = GetPreferences();
    if (!preferences || !ArePreferencesLoaded())
        return;
    bool bWindowed = true;
    preferences->GetKeyValue<bool>(kWindowedKey, bWindowed);
    Renderer::SetWindowed(bWindowed);
}

void UpdatePlayback(Frame& frame) {
    PlaybackController::UpdateAll(frame.mTime, frame.mRawTime);
}

void UpdateSound() {
    if (SoundSystem* const sound = SoundSystem::Get())
        sound->Update();
}

void RunConditionalQueue() {
    MTQueuedAction::RunConditionalQueue(kQueuedActionsPerStep);
}

void RunWaitQueue() {
    MTQueuedAction::RunWaitQueue(kQueuedActionsPerStep);
}

void UpdateSaveLoad() {
    if (SaveLoadManager* const saves = SaveLoadManager::Get())
        saves->Update();
}

// Everything but the skeletons, which pose when drawn.
void UpdateAnimationManagers(Frame&) { AnimationManager::UpdateAll(AnimationManager::kPartsAllButSkeleton); }

void UpdateAgentPlayback(Frame& frame) {
    AgentPlayback::UpdateAll(frame.mTime);
}

void UpdatePeriodics(Frame& frame) {
    Periodic::UpdateAll(frame.mTime);
}

void UpdateWalkAnimators(Frame& frame) {
    WalkAnimator::UpdateAll(frame.mTime);
}

void CallPostUpdateHook() {
    if (!EngineProcess::IsPostUpdateScriptCallEnabled())
        return;
    const String name(kPostUpdateHook);
    if (ScriptManager::HasGlobalFunction(name))
        ScriptManager::CallGlobal(name);
}

void DrainMainQueue() {
    if (AsyncCallQueue* const calls = AsyncCallQueue::Get())
        calls->Drain(AsyncCallQueue::kMainQueue);
}

void UpdateDiskCache() {
    if (DiskCache* const cache = DiskCache::Get())
        cache->Update();
}

// The finished transfers, then the sync answers that came back.
void UpdateCloudSyncFiles() {
    if (NetworkCloudSyncFileManager* const files = NetworkCloudSyncFileManager::Get())
        files->Update();
    if (NetworkCloudSync* const sync = NetworkCloudSync::Get())
        sync->Update();
}

void UpdateSyncedFileSystems() { SyncFs::Manager::Get().Update(); }

void Render(Frame& frame) {
    frame.mbRendered = GameEngine::RunRenderingStep();
}

void UpdateAsyncLoads() {
    if (AsyncLoadManager* const loads = AsyncLoadManager::Get())
        loads->Update();
}

void EndOverlayFrame(Frame& frame) {
    OverlayManager::EndMainFrame(gbScenesDrawn);
}

void UpdateMemoryPressure() {
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->UpdateMemoryPressure(0);
}

void StepUnloadRings() {
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
        cache->StepUnloadRings();
}

// Steps that move the game run only in a frame with time; the clock, the
// controllers and the end of the frame run in every frame.
enum class FrameTime { eAny, ePositive };

struct FrameStep {
    const char* mName;
    FrameTime mNeeds;
    FrameStepFunction mRun;
};

constexpr FrameTime kAny = FrameTime::eAny;
constexpr FrameTime kTimed = FrameTime::ePositive;

// One game frame, in order. Property callbacks and queued actions are
// flushed between the subsystems whose updates may raise them.
const FrameStep kFrameSteps[] = {
    {"Timer::AdvanceFrame", kAny, &AdvanceClock},
    {"Renderer::SetWindowed", kAny, &ApplyStoredWindowMode},
    {"PlaybackController::UpdateAll", kAny, &UpdatePlayback},
    {"SoundSystem::Update", kTimed, &Call<&UpdateSound>},
    {"Steam::Update", kTimed, &Call<&Steam::Update>},
    {"Galaxy::Update", kTimed, &Call<&Galaxy::Update>},
    {"MTQueuedAction::RunQueued(1)", kTimed, &Call<&RunConditionalQueue>},
    {"MTQueuedAction::RunQueued(0)", kTimed, &Call<&RunWaitQueue>},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"InputMapper::ProcessEvents", kTimed, &Call<&InputMapper::ProcessEvents>},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"Scene::UpdateAll", kTimed, &Call<&Scene::UpdateAll>},
    {"Agent::ProcessPendingAgents", kTimed, &Call<&Agent::ProcessPendingAgents>},
    {"MTQueuedAction::RunQueued(0)", kTimed, &Call<&RunWaitQueue>},
    {"SaveLoadManager::Update", kTimed, &Call<&UpdateSaveLoad>},
    {"ScriptManager::FrameUpdate", kTimed, &Call<&ScriptManager::Update>},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"DialogManager::Update", kTimed, &Call<&DialogManager::Update>},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"ChoreAgentInstance::UpdateAll", kTimed, &Call<&ChoreInst::UpdateAll>},
    {"AnimationManager::Update", kTimed, &UpdateAnimationManagers},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"MTQueuedAction::RunQueued(0)", kTimed, &Call<&RunWaitQueue>},
    {"NavCam::UpdateAll", kTimed, &Call<&NavCam::UpdateAll>},
    {"Mover::UpdateAll", kTimed, &Call<&Mover::UpdateAll>},
    {"AgentPlayback::UpdateAll", kTimed, &UpdateAgentPlayback},
    {"Trigger::UpdateAll", kTimed, &Call<&Trigger::UpdateAll>},
    {"Periodic::UpdateAll", kTimed, &UpdatePeriodics},
    {"MoviePlayer::UpdateAll", kTimed, &Call<&MoviePlayer::UpdateAll>},
    {"WalkAnimator::UpdateAll", kTimed, &UpdateWalkAnimators},
    {"MTQueuedAction::RunQueued(0)", kTimed, &Call<&RunWaitQueue>},
    {"EventLogFileBudget::Update", kTimed, &Call<&EventLogFileBudget::Update>},
    {"PostEffects::Update", kTimed, &Call<&PostEffects::Update>},
    {"EnginePostUpdate", kTimed, &Call<&CallPostUpdateHook>},
    {"PropertySet::ProcessPendingCallbacks", kTimed, &Call<&PropertySet::ProcessPendingCallbacks>},
    {"AsyncCallQueue::Drain", kTimed, &Call<&DrainMainQueue>},
    {"DiskCache::Update", kTimed, &Call<&UpdateDiskCache>},
    {"MTQueuedAction::RunQueued(0)", kTimed, &Call<&RunWaitQueue>},
    {"NetworkCloudSyncFileManager::Update", kTimed, &Call<&UpdateCloudSyncFiles>},
    {"SyncFs::Manager::Update", kTimed, &Call<&UpdateSyncedFileSystems>},
    {"Rendering", kTimed, &Render},
    {"AsyncLoadManager::Update", kTimed, &Call<&UpdateAsyncLoads>},
    {"OverlayManager::EndMainFrame", kAny, &EndOverlayFrame},
    {"EffectPreloadRecorder::Update", kAny, &Call<&UpdateEffectPreloads>},
    {"PendingSystemMessages::Process", kAny, &Call<&PendingSystemMessages::Process>},
    {"DiskCache::Update", kAny, &Call<&UpdateDiskCache>},
    {"ObjectCacheManager::UpdateMemoryPressure", kAny, &Call<&UpdateMemoryPressure>},
    {"ObjectCacheManager::StepUnloadRings", kAny, &Call<&StepUnloadRings>},
    {"Timer::EndFrame", kAny, &Call<&FrameTimer::EndFrame>},
};

void RunFrameSteps(Frame& frame) {
    for (const FrameStep& step : kFrameSteps) {
        // The clock's step sets the frame time the later steps are gated on.
        if (step.mNeeds == kTimed && frame.mTime <= 0.0f)
            continue;
        EngineSteps::Note(step.mName);
        step.mRun(frame);
    }
}

void LogFrameEvents(const Frame& frame) {
    if (frame.mRawTime > kSlowFrameSeconds)
        EventLogger::AddDoubleValue(kFrameTimeEvent, double(frame.mRawTime), 10, 1);
    EventLogger::AddIntValue(kFrameEvent, uint64_t(uint32_t(FrameTimer::GetFrameCounter())), 0, 1);
}

// A pending device reset comes first. Drawing is refused while the device is
// lost or still needs its reset, drawing is off, frames are to be skipped or
// a drawing is already under way.
bool Draw() {
    gbScenesDrawn = false;
    RenderDevice::ResetIfPending();
    if (RenderDevice::IsResetPending())
        return false;
    if (Renderer::IsDeviceLost()) {
        Renderer::IncrementRenderFrameCounter();
        Renderer::RestoreDevice();
        return true;
    }
    if (!Renderer::TakeDrawingTurn())
        return false;
    if (gRenderDepth != 0)
        return false;
    bool bDrawn = false;
    if (GameWindow::Get()) {
        ++gRenderDepth;
        if (Renderer::BeginFrame())
            bDrawn = RenderScenes();
        gbScenesDrawn = bDrawn;
        --gRenderDepth;
        Renderer::IncrementRenderFrameCounter();
        UpdateDiskCache();
    }
    Renderer::ClearRenderDelay();
    return bDrawn;
}

// The box opens once the render thread has finished its frames.
void OpenRequestedTextBox() {
    if (!IsTextBoxRequested())
        return;
    RenderThread::Flush();
    ShowRequestedTextBox();
}

} // namespace

bool GameEngine::Loop() {
    EventLogger::BeginEvent("GameLoop", kFrameEventLine);
    Frame frame;
    RunFrameSteps(frame);
    // A frame without time draws nothing, yet keeps the display's pace: a
    // game whose time stands still does not spin.
    if (frame.mTime <= 0.0f)
        RenderDevice::WaitForVerticalBlank();
    LogFrameEvents(frame);
    EventLogger::EndEvent();
    const GameWindow* const window = GameWindow::Get();
    return window && window->HasHandle() && window->IsVisible();
}

// Each frame built takes a render-use count of its own, and what it reaches
// through handles is stamped with it: until the next frame is built, such an
// object is not unloaded, and after that its unload waits for the frames in
// flight to retire.
bool GameEngine::RunRenderingStep() {
    AdvanceRenderUseCounter();
    SetRenderUseStamping(true);
    const bool bDrawn = Rendering();
    SetRenderUseStamping(false);
    return bDrawn;
}

bool GameEngine::Rendering() {
    const bool bDrawn = Draw();
    OpenRequestedTextBox();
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
    Renderer::RaiseRenderDelay(atLeast);
}

int32_t GameEngine::GetRenderSkipCount() {
    return Renderer::GetRenderDelay();
}

void GameEngine::RequestPasswordBox(const String& email, const String& message, bool bConfirm) {
    ::RequestPasswordBox(email, message, bConfirm);
}

void GameEngine::RequestGenericTextBox(const String& text, const String& prompt) {
    ::RequestGenericTextBox(text, prompt);
}

int32_t GameEngine::GetPasswordBoxResult(String& email, String& password, String& confirmation) {
    return ::GetPasswordBoxResult(email, password, confirmation);
}

int32_t GameEngine::GetGenericTextBoxResult(String& text) {
    return ::GetGenericTextBoxResult(text);
}
