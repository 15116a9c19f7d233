// The scene requests that scripts leave (open, add, remove), the frame's
// scene update that carries them out, the list of open scenes and its
// queries. Scripts run in the middle of the update (entry calls, hooks, key
// callbacks) may queue or close scenes: every walk goes over a snapshot and
// re-checks what it holds.

#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneOpenState.h"
#include "GameEngine/scene/SceneServices.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/render/core/RenderPicture.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PhysicsMovement.h"
#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

constexpr int kOpenEventLine = 826;
constexpr int kEventSeverity = 10;
const char* const kOpenFinishedHook = "EngineOnSceneOpenFinished";
const char* const kAddFinishedHook = "EngineOnSceneAddFinished";
const char* const kPreOpenHook = "EngineOnScenePreOpen";

// There is a single slot for an open, while adds and removals queue up in the order they were
// asked for.
struct Requests {
    ResourceAddress mOpenAddress;
    String mOpenEntryCall;
    std::vector<Scene::AddSceneInfo> mAdds;
    std::vector<Symbol> mRemovals;
    bool mbSkipRenderResourcesDuringPreload = false;
};

Requests& Pending() {
    static Requests requests;
    return requests;
}

// The scene pointers in mLocks and mClosing serve only as keys to compare; they are not followed.
struct OpenSceneState {
    LinkedList<Scene, 0> mList;
    std::unordered_map<const Scene*, SceneOpenState::Locks> mLocks;
    std::vector<const Scene*> mClosing;
    int32_t mAgentDeletionWalks = 0;
    bool mbCloseAllWaiting = false;
};

OpenSceneState& State() {
    static OpenSceneState state;
    return state;
}

// The address name doubles as the pending flag, so queueing an address with an empty name amounts
// to no open at all.
bool IsOpenPending() {
    return !Pending().mOpenAddress.GetName().IsEmpty();
}

// Empty, reported for the request that named it, when the scene does not load.
Handle<Scene> LoadedSceneHandle(const ResourceAddress& address, const char* request) {
    Handle<Scene> handle(address);
    if (!handle.EnsureLoaded()) {
        ConsolePrintf("%s: the scene \"%s\" does not load\n", request,
                      SymbolTexts::Describe(address.GetResourceName()).c_str());
        handle.Clear();
    }
    return handle;
}

void RunEntryCall(const String& entryCall) {
    if (!entryCall.empty())
        ScriptManager::ExecuteText(entryCall);
}

// The hook with the scene's handle as its only argument, on a script thread.
void CallFinishedHook(const char* name, const Handle<Scene>& scene) {
    // A script that does not define the hook is no error; the call is just left out.
    const String hook(name);
    if (ScriptManager::HasGlobalFunction(hook))
        ScriptManager::CallGlobalInThread(hook, &scene, GetMetaClassDescription<Handle<Scene>>());
}

void LogSceneOpen(Symbol resourceName) {
    EventLogger::BeginEvent("Scene", kOpenEventLine);
    // The time is cut to whole units, so 12.9 is logged as 12. Going through the signed type keeps
    // a negative floating value from being converted straight to unsigned, which is undefined.
    EventLogger::AddIntValue(Symbol("Time"), uint64_t(int64_t(FrameTimer::GetGameTime())), kEventSeverity, 2);
    EventLogger::AddStringValue(Symbol("Scene Open"), resourceName, kEventSeverity, 0);
    EventLogger::EndEvent();
}

void ProcessAllAgentDeletions() {
    // Deletions may close or destroy other scenes, so each weak pointer is tested again at its
    // turn.
    for (const WeakPtr<Scene>& weak : SceneOpenState::SnapshotOpenScenes())
        if (Scene* const scene = weak.Get(); scene && scene->IsActive())
            scene->ProcessAgentDeletions();
}

// The pending open, taken off the queue before anything runs: an open that
// the entry call or a hook asks for waits for the next update.
void ProcessOpen() {
    Requests& pending = Pending();
    const ResourceAddress address = std::exchange(pending.mOpenAddress, ResourceAddress());
    const String entryCall = std::exchange(pending.mOpenEntryCall, String());

    if (SoundSystem* const sound = SoundSystem::Get())
        sound->ResetBusParameters();
    // The old scenes are closed before the new one loads, so the early return after a failed load
    // does not bring them back.
    Scene::CloseAll();
    const Handle<Scene> handle = LoadedSceneHandle(address, "SceneOpen");
    if (handle.IsEmpty())
        return;
    const WeakPtr<Scene> scene(handle.Get());

    LogSceneOpen(address.GetResourceName());
    RenderPicture::SceneOpened(scene->GetName().c_str());
    // Read before the counter advances, so the difference given to the sweep below counts that
    // step too.
    const int32_t frameBeforeOpen = FrameTimer::GetFrameCounter();
    FrameTimer::AdvanceFrameCounter();
    AdvanceRenderUseCounter();

    scene->Open();
    // The entry call runs once the scene is open and before the hook, so the hook sees what the
    // entry call has set up.
    RunEntryCall(entryCall);
    CallFinishedHook(kOpenFinishedHook, handle);
    Subtitle::ClearSequence();

    // A script may have closed the scene and let the cache drop it.
    if (Scene* const opened = scene.Get()) {
        const PreloadPackage::RuntimeDataScene* const package =
            PreloadPackage::GetLoadedScenePackage(opened->GetPreloadPackageHandle());
        const bool bPackageUsed = package != nullptr;
        if (package)
            package->PreloadResources(0.0f, 0, true, false);
        // This pass runs with or without a preload package; the cache sweep after it needs one.
        opened->RunPreloadPass();
        ObjectCacheManager* const cache = ObjectCacheManager::Get();
        if (bPackageUsed && cache)
            cache->SweepAfterSceneChange(FrameTimer::GetFrameCounter() - frameBeforeOpen, true);
    }
    // Reached even when a script has closed the new scene, but not when the scene failed to load.
    Scene::AdvancePreloadBatch();
}

void ProcessAdds() {
    // The list is moved out first. An entry call that queues another add then fills a fresh list
    // for the next update and cannot disturb this loop.
    const std::vector<Scene::AddSceneInfo> adds = std::exchange(Pending().mAdds, {});
    for (const Scene::AddSceneInfo& add : adds) {
        const Handle<Scene> handle = LoadedSceneHandle(add.mSceneAddress, "SceneAdd");
        Scene* const scene = handle.Get();
        if (!scene)
            continue;
        // A scene that is already active is not opened a second time, but its entry call and the
        // finished hook still run.
        if (!scene->IsActive()) {
            scene->Open();
            // Fetched again from the handle, as the pointer taken before Open may no longer hold.
            if (Scene* const opened = handle.Get()) {
                if (const auto* package = PreloadPackage::GetLoadedScenePackage(opened->GetPreloadPackageHandle()))
                    package->PreloadResources(0.0f, -1, false, false);
                opened->RunPreloadPass();
            }
        }
        RunEntryCall(add.mEntryCall);
        CallFinishedHook(kAddFinishedHook, handle);
    }
}

void ProcessRemovals() {
    const std::vector<Symbol> removals = std::exchange(Pending().mRemovals, {});
    // A name that no open scene bears is passed over, for instance when the scene was closed
    // earlier in the same update.
    for (const Symbol name : removals)
        if (const Ptr<Scene> scene = Scene::FindOpenScene(name))
            scene->Close();
}

} // namespace

// ---- Open-scene state shared with opening and closing ---------------------------------

namespace SceneOpenState {

LinkedList<Scene, 0>& OpenList() { return State().mList; }

// Null when the scene has no entry; unlike MakeLocks this never adds one. The pointer survives the
// adding of other entries, as unordered_map does not move its elements, but it dies when TakeLocks
// erases this one.
Locks* FindLocks(const Scene* scene) {
    const auto found = State().mLocks.find(scene);
    return found == State().mLocks.end() ? nullptr : &found->second;
}

Locks& MakeLocks(const Scene* scene) { return State().mLocks[scene]; }

// The entry is erased as well as moved out, so a later scene at the same address does not inherit
// these locks, and a second call returns a default value.
Locks TakeLocks(const Scene* scene) {
    Locks taken;
    const auto found = State().mLocks.find(scene);
    if (found != State().mLocks.end()) {
        taken = std::move(found->second);
        State().mLocks.erase(found);
    }
    return taken;
}

bool IsCloseRunning(const Scene* scene) {
    const std::vector<const Scene*>& closing = State().mClosing;
    return std::find(closing.begin(), closing.end(), scene) != closing.end();
}

// A mark, not a count: setting it twice adds one entry, and a single clear removes it.
void SetCloseRunning(const Scene* scene, bool bRunning) {
    std::vector<const Scene*>& closing = State().mClosing;
    const auto found = std::find(closing.begin(), closing.end(), scene);
    if (bRunning && found == closing.end())
        closing.push_back(scene);
    else if (!bRunning && found != closing.end())
        closing.erase(found);
}

// A scene destroyed during the caller's walk reads as null from its weak pointer, and one opened
// during the walk is not in the snapshot.
std::vector<WeakPtr<Scene>> SnapshotOpenScenes() {
    std::vector<WeakPtr<Scene>> scenes;
    scenes.reserve(OpenList().GetCount());
    for (Scene* const scene : OpenList())
        scenes.emplace_back(scene);
    return scenes;
}

namespace {

// The waiting close, once the walks that held it are over.
void RunWaitingCloseAll() {
    // The flag is cleared before the call, so that CloseAll can set it again if another walk still
    // holds it up.
    if (std::exchange(State().mbCloseAllWaiting, false))
        Scene::CloseAll();
}

} // namespace

// A count, so walks can nest: with two open, only the end of the last one lets the waiting close
// run.
AgentDeletionWalk::AgentDeletionWalk() { ++State().mAgentDeletionWalks; }

AgentDeletionWalk::~AgentDeletionWalk() {
    // The close can happen right here in the destructor, so code after the guard's scope must not
    // assume that its scene is still open.
    if (--State().mAgentDeletionWalks == 0)
        RunWaitingCloseAll();
}

bool IsAgentWalkOpen() { return State().mAgentDeletionWalks > 0 || AnimationWalkScope::IsOpen(); }

// True means the close has been put off and the caller must do nothing. However many requests
// arrive during a walk, they merge into one flag.
bool DeferCloseAll() {
    OpenSceneState& state = State();
    if (state.mAgentDeletionWalks > 0) {
        state.mbCloseAllWaiting = true;
        return true;
    }
    if (!AnimationWalkScope::IsOpen())
        return false;
    // Only the request that raises the flag registers a callback. If the flag has been cleared by
    // the time a callback runs, RunWaitingCloseAll does nothing.
    if (!std::exchange(state.mbCloseAllWaiting, true))
        AnimationWalkScope::Release([](void*) { RunWaitingCloseAll(); }, &state);
    return true;
}

} // namespace SceneOpenState

// ---- Requests -------------------------------------------------------------------------

void Scene::QueueOpen(const ResourceAddress& address, const String& entryCall) {
    // The last request wins: queueing A and then B in one frame opens only B, with B's entry call.
    Pending().mOpenAddress = address;
    Pending().mOpenEntryCall = entryCall;
}

void Scene::QueueAdd(const ResourceAddress& address, const String& entryCall) {
    std::vector<AddSceneInfo>& adds = Pending().mAdds;
    // A second add of the same address is dropped along with its entry call, even if that differs
    // from the first.
    for (const AddSceneInfo& add : adds)
        if (add.mSceneAddress == address)
            return;
    adds.push_back(AddSceneInfo{address, entryCall});
}

void Scene::QueueRemove(Symbol name) { Pending().mRemovals.push_back(name); }

void Scene::CallPreOpenHook(const String& resourceName) {
    const String hook(kPreOpenHook);
    if (!ScriptManager::HasGlobalFunction(hook))
        return;
    // The reference is taken and given back around the one call; without the release each open
    // would leave one behind.
    const int reference = ScriptManager::ReferenceFunction(hook);
    ScriptManager::CallRef(reference, resourceName);
    ScriptManager::ReleaseReference(reference);
    // Callbacks left pending by the hook are run before the caller goes on.
    PropertySet::ProcessPendingCallbacks();
}

bool Scene::HasPendingOpen() { return IsOpenPending(); }

uint32_t Scene::GetPendingAddCount() { return uint32_t(Pending().mAdds.size()); }

uint32_t Scene::GetPendingRemovalCount() { return uint32_t(Pending().mRemovals.size()); }

uint32_t Scene::GetPreloadBatch() { return uint32_t(GetPreloadBatchNumber()); }

void Scene::AdvancePreloadBatch() { AdvancePreloadBatchNumber(); }

bool Scene::GetSkipRenderResourcesDuringPreload() { return Pending().mbSkipRenderResourcesDuringPreload; }

// Kept beside the requests but not used up by an update: the value stands until it is set again.
void Scene::SetSkipRenderResourcesDuringPreload(bool bSkip) { Pending().mbSkipRenderResourcesDuringPreload = bSkip; }

// ---- The frame's update ---------------------------------------------------------------

void Scene::UpdateAll() {
    // The frame step carries the global time scale already.
    const float step = FrameTimer::GetFrameTime();
    // Each scene's own scale comes on top: a step of 0.02 with a scale of 0.5 advances the timer
    // by 0.01.
    for (Scene* const scene : SceneOpenState::OpenList())
        scene->mPreloadTimer.Advance(step * scene->mTimeScale);
    ProcessAllAgentDeletions();

    // Queued adds alone do not bring on the full collection.
    if (IsOpenPending() || !Pending().mRemovals.empty()) {
        ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
        // Queued preload-package requests are discarded once preload packages exist.
    }
    // Without a script state, opens and adds stay queued for a later update, while removals are
    // still carried out.
    if (ScriptManager::GetLuaState()) {
        // The open must come before the adds, because it closes all scenes and would take the
        // newly added ones with them. Adds queued by its entry call are still handled in this
        // update.
        if (IsOpenPending())
            ProcessOpen();
        ProcessAdds();
    }
    // Coming last, a removal can name a scene that was opened or added in this same update.
    ProcessRemovals();
}

// On return the scenes may still be open, as the close can be put off until a walk ends.
void Scene::CloseAll() {
    if (SceneOpenState::DeferCloseAll())
        return;
    RenderPicture::ScenesClosing();
    // Dialogs, acting, triggers and movements are stopped before the first scene closes, not while
    // scenes are going away.
    if (SceneDialogService* const dialogs = Service<SceneDialogService>::Get())
        dialogs->StopAllDialogs();
    if (SceneActingService* const acting = Service<SceneActingService>::Get())
        acting->DestroyAllInstances();
    // Nothing is reported on the way out: no exits, no finished movements.
    Trigger::ClearAllInside();
    Physics::StopAll(false);
    // The search starts again from the head after each Close, since closing may change the list
    // and leave an iterator stale. Scenes whose close is already running are skipped; otherwise a
    // CloseAll called from inside a Close would pick the same scene again and never finish.
    for (;;) {
        Scene* next = nullptr;
        for (Scene* const scene : SceneOpenState::OpenList()) {
            if (!SceneOpenState::IsCloseRunning(scene)) {
                next = scene;
                break;
            }
        }
        if (!next)
            break;
        next->Close();
    }
}

// ---- The list of open scenes ----------------------------------------------------------

const LinkedList<Scene, 0>& Scene::GetOpenScenes() { return SceneOpenState::OpenList(); }

uint32_t Scene::GetOpenCount() { return SceneOpenState::OpenList().GetCount(); }

// Searches from the head, the end where SetRenderPriority puts low priorities. Null when no scene
// is open or all are hidden.
Ptr<Scene> Scene::GetTopScene() {
    for (Scene* const scene : SceneOpenState::OpenList())
        if (!scene->mbHidden)
            return Ptr<Scene>(scene);
    return Ptr<Scene>();
}

// The first match from the head wins when two open scenes share a name; null when there is none.
Ptr<Scene> Scene::FindOpenScene(Symbol name) {
    for (Scene* const scene : SceneOpenState::OpenList())
        if (Symbol(scene->mName) == name)
            return Ptr<Scene>(scene);
    return Ptr<Scene>();
}

bool Scene::IsOpenSceneNamed(Symbol name) { return FindOpenScene(name) != nullptr; }

void Scene::SetRenderPriority(int32_t priority) {
    mRenderPriority = priority;
    LinkedList<Scene, 0>& list = SceneOpenState::OpenList();
    // A scene that is not active, or not on the list, only stores the number.
    if (!mbActive || !list.Remove(this))
        return;
    // Behind every scene of a lower or equal priority.
    std::vector<Scene*> behind;
    // Scenes are taken off the tail until one does not outrank the new priority. With priorities
    // 0, 10 and 20 on the list, a scene set to 10 lands after the existing 10 and before the 20,
    // so equals keep their order of arrival.
    while (Scene* const tail = list.GetTail()) {
        if (tail->mRenderPriority <= priority)
            break;
        list.Remove(tail);
        behind.push_back(tail);
    }
    list.PushBack(this);
    // The scenes were taken off from the tail, highest first, so they go back in reverse: 30 then
    // 20 removed means 20 then 30 appended.
    for (auto it = behind.rbegin(); it != behind.rend(); ++it)
        list.PushBack(*it);
}
