// The Scene family of script functions: opening, adding and removing scenes,
// asking which are open, hiding and preloading them, and reading and editing
// their agent records. Every handler reads its arguments, acts and gives its
// results.

#include "GameEngine/scene/SceneScriptFunctions.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/PreloadPackage.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneOpenState.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <limits>

namespace {

// Every restore flag: location and visibility.
constexpr uint32_t kRestoreEverything = 0x0FFFFFFF;
constexpr uint32_t kCaptureLocation = 1;
constexpr uint32_t kCaptureVisibility = 2;

bool IsTextOrNumber(const ScriptCall& call, int arg) { return call.IsStringValue(arg) || call.IsNumberValue(arg); }

// The record named by a name, a Symbol or a live agent.
Scene::AgentInfo* RecordArgument(const ScriptCall& call, Scene* scene, int arg) {
    if (call.IsName(arg))
        return scene->FindAgentInfo(call.GetSymbol(arg));
    const Agent* const agent = call.GetAgent(arg);
    return agent ? scene->FindAgentInfo(agent->GetNameSymbol()) : nullptr;
}

// The address of a requested scene: the text with the scene extension put on it.
String RequestedSceneName(const ScriptCall& call, int arg) {
    String name = call.ToDisplayText(arg);
    name.SetExtension(Scene::kExtension);
    return name;
}

// The location key of a record, read through its parents; the default when absent.
LocationInfo ReadRecordLocation(Scene::AgentInfo& record) {
    LocationInfo info;
    record.mAgentSceneProps.GetKeyValue(SceneKeys::LocationInfo(), info, 1);
    return info;
}

// Changes the record's stored location in its own key; the live agent stays
// where it is until it is made again.
template <class Edit>
void EditRecordLocation(Scene* scene, Symbol name, const Edit& edit) {
    Scene::AgentInfo* const record = scene ? scene->FindAgentInfo(name) : nullptr;
    if (!record)
        return;
    LocationInfo info = ReadRecordLocation(*record);
    edit(info);
    MetaClassDescription* const type = GetMetaClassDescription<LocationInfo>();
    PropertySet& props = record->mAgentSceneProps;
    if (!props.FindOwnKey(SceneKeys::LocationInfo()) || props.GetKeyType(SceneKeys::LocationInfo()) != type)
        props.CreateKey(SceneKeys::LocationInfo(), type);
    props.SetKeyValue(SceneKeys::LocationInfo(), &info, type, true);
}

// A table of the agents of the scene's game-selectable selectables, in the
// selectables' order, that `keep` accepts.
template <class Keep>
int ReturnSelectableAgents(ScriptCall& call, const Scene* scene, const Keep& keep) {
    call.BeginResults();
    call.PushNewTable();
    if (!scene)
        return call.Results();
    int32_t count = 0;
    for (Selectable* selectable : Selectable::GetList()) {
        if (!selectable->mbGameSelectable)
            break;
        Agent* const agent = selectable->GetAgent().Get();
        if (!agent || agent->GetScene() != scene || !keep(*selectable, *agent))
            continue;
        call.PushAgent(agent);
        call.SetItem(++count);
    }
    return call.Results();
}

Agent* CameraAgent(const Camera* camera) { return camera ? camera->GetAgent().Get() : nullptr; }

// The entry call of an open or add request, from the arguments after the name.
String BuildEntryCall(const ScriptCall& call, const String& sceneName, bool bDefaultCall) {
    const int count = call.Count();
    if (count < 2) {
        if (!bDefaultCall)
            return String();
        String entry = sceneName;
        entry.RemoveExtension();
        entry += "()";
        return entry;
    }
    if (!IsTextOrNumber(call, 2))
        return String();
    String entry = call.ToDisplayText(2);
    if (count >= 3 && IsTextOrNumber(call, 3)) {
        entry += '(';
        entry += QuoteForLua(call.ToDisplayText(3));
        entry += ')';
    } else if (entry.find('(') == String::npos) {
        entry += "()";
    }
    return entry;
}

int QueueSceneRequest(ScriptCall& call, bool bOpen) {
    const String name = RequestedSceneName(call, 1);
    const String entryCall = BuildEntryCall(call, name, bOpen);
    const ResourceAddress address = ResourceAddress::ConstructFromString(name);
    // Kept for the report of a scene that does not load.
    ScriptManager::SymbolOfText(ResourceAddressString::ConstructFromText(name).GetResourceName());
    if (bOpen) {
        Scene::CallPreOpenHook(name);
        Scene::QueueOpen(address, entryCall);
    } else {
        Scene::QueueAdd(address, entryCall);
    }
    return call.Return();
}

// The scene's preload: its package's preload when it has one loaded.
// Answers whether a package was there to run.
bool RunScenePreload(Scene* scene, float time, int32_t count, bool bWait) {
    const PreloadPackage::RuntimeDataScene* const package =
        PreloadPackage::GetLoadedScenePackage(scene->GetPreloadPackageHandle());
    if (!package)
        return false;
    // A preload that does not wait may leave graphics resources for later.
    package->PreloadResources(time, count, bWait, !bWait);
    return true;
}

// The scene argument's text for reports: a name with the scene extension, or
// the CRC of a Symbol or handle.
String SceneArgumentText(const ScriptCall& call, int arg, const HandleBase& handle) {
    if (call.IsStringValue(arg))
        return RequestedSceneName(call, arg);
    return SymbolTexts::Describe(handle.GetObjectName());
}

void ReportScenePreload(const char* what, const String& sceneName) {
    ConsolePrintf("ScenePreload: %s %s\n", what, sceneName.c_str());
}

} // namespace

PreloadSceneAsQueuedAction::PreloadSceneAsQueuedAction(const Handle<Scene>& scene, const String& sceneName, float time,
                                                       int32_t count)
    : mSceneName(sceneName), mTime(time), mCount(count) {
    mhScene.Assign(scene);
}

PreloadSceneAsQueuedAction::~PreloadSceneAsQueuedAction() = default;

void PreloadSceneAsQueuedAction::Execute() {
    Scene* const scene = static_cast<Scene*>(mhScene.GetHandleObjectPointer());
    if (!scene) {
        ReportScenePreload("could not load the scene", mSceneName);
        return;
    }
    if (!RunScenePreload(scene, mTime, mCount - 1, false))
        ReportScenePreload("no preload package for the scene", mSceneName);
}

// SceneOpen(name [, entry [, argument]])
SCRIPT_FUNCTION(SceneOpen) { return QueueSceneRequest(call, true); }

// SceneAdd(name [, entry [, argument]])
SCRIPT_FUNCTION(SceneAdd) { return QueueSceneRequest(call, false); }

// SceneRemove(name)
SCRIPT_FUNCTION(SceneRemove) {
    Scene::QueueRemove(Symbol(RequestedSceneName(call, 1)));
    return call.Return();
}

// SceneRemoveAll(): closes every open scene at once.
SCRIPT_FUNCTION(SceneRemoveAll) {
    Scene::CloseAll();
    return call.Return();
}

SCRIPT_FUNCTION(ScenePrepareToRender) { return call.Return(); }

// The misspelling is the name games call.
SCRIPT_FUNCTION(SceneSetSkipRenderResroucesDuringPreload) {
    Scene::SetSkipRenderResourcesDuringPreload(call.ToBool(1));
    return call.Return();
}

// SceneHide(scene, flag)
SCRIPT_FUNCTION(SceneHide) {
    if (Scene* const scene = call.GetScene(1))
        scene->SetHidden(call.ToBool(2));
    return call.Return();
}

// SceneIsHidden(scene) -> bool, nil without a scene
SCRIPT_FUNCTION(SceneIsHidden) {
    const Scene* const scene = call.GetScene(1);
    return scene ? call.ReturnBool(scene->IsHidden()) : call.ReturnNil();
}

// SceneRestoreAllAgents(scene)
SCRIPT_FUNCTION(SceneRestoreAllAgents) {
    if (Scene* const scene = call.GetScene(1))
        scene->RestoreAllAgents(kRestoreEverything);
    return call.Return();
}

// SceneGetActiveSceneNames([flag]) -> table of the open scenes' names, in list order
SCRIPT_FUNCTION(SceneGetActiveSceneNames) {
    call.BeginResults();
    call.PushNewTable();
    int32_t count = 0;
    for (Scene* scene : Scene::GetOpenScenes()) {
        call.PushText(scene->GetName());
        call.SetItem(++count);
    }
    return call.Results();
}

// SceneSetRenderPriority(scene, number)
SCRIPT_FUNCTION(SceneSetRenderPriority) {
    Scene* const scene = call.GetScene(1);
    const int32_t priority = call.ToInt32(2);
    const Ptr<Agent> sceneAgent = scene ? scene->GetSceneAgent() : Ptr<Agent>();
    PropertySet* const props = sceneAgent ? sceneAgent->GetAgentProperties() : nullptr;
    if (!props)
        return call.Return();
    // The key's callback moves the scene at the set's next callback flush.
    props->SetKeyValue<int32_t>(SceneKeys::RenderPriority(), priority);
    return call.Return();
}

// SceneDeleteAgent(scene, agent name): the agent and its record go at once.
SCRIPT_FUNCTION(SceneDeleteAgent) {
    Scene* const scene = call.GetScene(1);
    const Symbol name = call.GetSymbol(2);
    Scene::AgentInfo* record = scene ? scene->FindAgentInfo(name) : nullptr;
    // An agent already being destroyed (its destroy callbacks asking
    // again) goes with the delete that began it.
    if (!record || (record->mpAgent && record->mpAgent->IsBeingDestroyed()))
        return call.Return();
    // A walk holds the agent: it and its record go once the walk is over.
    if (record->mpAgent && SceneOpenState::IsAgentWalkOpen()) {
        scene->QueueAgentDeletion(record->mpAgent);
        return call.Return();
    }
    if (record->mpAgent) {
        Ptr<Agent> agent = record->mpAgent;
        agent->DetachAll(false);
        Agent::DestroyAgent(agent);
        // Destroy callbacks run scripts: find the record again.
        record = scene->FindAgentInfo(name);
        if (!record)
            return call.Return();
        record->mpAgent = nullptr;
        scene->ReleaseAgentRecord(record);
    }
    scene->DeleteAgentRecord(record);
    return call.Return();
}

// SceneIsActiveByName(name) -> bool; the name is taken as given
SCRIPT_FUNCTION(SceneIsActiveByName) { return call.ReturnBool(Scene::IsOpenSceneNamed(call.GetSymbol(1))); }

// SceneGetReferencedScene(scene [, index]) -> handle
SCRIPT_FUNCTION(SceneGetReferencedScene) {
    const Scene* const scene = call.GetScene(1);
    const float index = call.Count() >= 2 ? call.ToNumber(2) : 0.0f;
    // NaN and the infinities name no slot either.
    if (!scene || !(index >= 0.0f) || index >= float(scene->GetReferencedScenes().GetSize()))
        return call.ReturnNil();
    return call.ReturnHandle(scene->GetReferencedScenes()[int32_t(index)]);
}

namespace {

// The agent a scene's name field names, or nil.
int ReturnNamedAgent(const ScriptCall& call, Symbol name) {
    return name == Symbol() ? call.ReturnNil() : call.ReturnAgent(Agent::FindAgent(name).Get());
}

} // namespace

// SceneGetSoundReverbAgent(scene) -> the agent whose sound reverb module the
// scene takes, or nil
SCRIPT_FUNCTION(SceneGetSoundReverbAgent) {
    const Scene* const scene = call.GetScene(1);
    return ReturnNamedAgent(call, scene ? scene->GetSoundReverbAgentName() : Symbol());
}

// SceneGetSoundListenerAgent(scene) -> the agent whose sound listener module
// the scene takes, or nil
SCRIPT_FUNCTION(SceneGetSoundListenerAgent) {
    const Scene* const scene = call.GetScene(1);
    return ReturnNamedAgent(call, scene ? scene->GetSoundListenerAgentName() : Symbol());
}

// SceneFind(scene) -> the scene's own handle
SCRIPT_FUNCTION(SceneFind) {
    const Scene* const scene = call.GetScene(1);
    return scene ? call.ReturnHandle(scene->GetHandle()) : call.ReturnNil();
}

// SceneGetBottomScene() -> the handle of the first open scene not hidden
SCRIPT_FUNCTION(SceneGetBottomScene) {
    const Ptr<Scene> scene = Scene::GetTopScene();
    return scene ? call.ReturnHandle(scene->GetHandle()) : call.ReturnNil();
}

// SceneAddOnCameraChangeCallback(scene, function name)
SCRIPT_FUNCTION(SceneAddOnCameraChangeCallback) {
    if (Scene* const scene = call.GetScene(1))
        scene->AddCameraChangeCallback(call.ToDisplayText(2));
    return call.Return();
}

// SceneSetAgentStartPosition(scene, agent name, x, y, z): the record's
// location, for the next time the agent is made.
SCRIPT_FUNCTION(SceneSetAgentStartPosition) {
    Scene* const scene = call.GetScene(1);
    const Symbol name = call.GetSymbol(2);
    const Vector3 position(call.ToNumber(3), call.ToNumber(4), call.ToNumber(5));
    EditRecordLocation(scene, name, [&](LocationInfo& info) { info.SetInitialLocalPosition(position); });
    return call.Return();
}

// SceneSetAgentStartQuaternion(scene, agent name, x, y, z, w)
SCRIPT_FUNCTION(SceneSetAgentStartQuaternion) {
    Scene* const scene = call.GetScene(1);
    const Symbol name = call.GetSymbol(2);
    const Quaternion rotation(call.ToNumber(3), call.ToNumber(4), call.ToNumber(5), call.ToNumber(6));
    EditRecordLocation(scene, name, [&](LocationInfo& info) { info.SetInitialLocalRotation(rotation); });
    return call.Return();
}

// SceneGetAgentNames(scene) -> the records' names in text order
SCRIPT_FUNCTION(SceneGetAgentNames) {
    const Scene* const scene = call.GetScene(1);
    Set<String> names;
    if (scene)
        scene->GetAgentNames(names);
    call.BeginResults();
    call.PushNewTable(int32_t(names.size()));
    int32_t count = 0;
    for (const String& name : names) {
        call.PushText(name);
        call.SetItem(++count);
    }
    return call.Results();
}

// ScenePreload(scene, time [, count [, now]])
SCRIPT_FUNCTION(ScenePreload) {
    const float time = call.ToNumber(2);
    // The preload takes one pass fewer than asked: the lowest count leaves
    // room for that.
    const int32_t count = call.IsNil(3) ? 1 : std::max(call.ToInt32(3), std::numeric_limits<int32_t>::min() + 1);
    const bool bNow = call.ToBool(4);
    const HandleBase handle = call.GetSceneHandle(1);
    if (!handle.IsEmpty() && !bNow) {
        const String sceneName = SceneArgumentText(call, 1, handle);
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->RequestPreload(0.0f);
        // The scene's preload package ("<scene>.preloadpackagerts") is loaded
        // when the scene's read finishes.
        Handle<Scene> scene;
        scene.Assign(handle);
        const Ptr<PreloadSceneAsQueuedAction> action(new PreloadSceneAsQueuedAction(scene, sceneName, time, count));
        Ptr<MTQACondition> loaded;
        MTQACondition::MakeAsyncLoadingComplete(loaded, &action->mhScene);
        MTQueuedAction::QueueWhen(Ptr<MTQueuedAction>(action.Get()), loaded);
        return call.Return();
    }
    if (Scene* const scene = call.GetScene(1))
        RunScenePreload(scene, time, count - 1, bNow);
    return call.Return();
}

// SceneAddAgent(scene, agent name, property set)
SCRIPT_FUNCTION(SceneAddAgent) {
    Scene* const scene = call.GetScene(1);
    const String name = call.ToDisplayText(2);
    const Handle<PropertySet> props = call.GetHandleOf<PropertySet>(3);
    if (scene && !props.IsEmpty() && props.EnsureLoaded())
        scene->AddAgentRecord(name, props);
    return call.Return();
}

// SceneSetWalkBoxes(scene, walk boxes): when they load, into the scene
// agent's "Walk Boxes"
SCRIPT_FUNCTION(SceneSetWalkBoxes) {
    Scene* const scene = call.GetScene(1);
    const Handle<WalkBoxes> boxes = call.GetHandleOf<WalkBoxes>(2);
    const Ptr<Agent> sceneAgent = scene ? scene->GetSceneAgent() : Ptr<Agent>();
    PropertySet* const props = sceneAgent ? sceneAgent->GetAgentProperties() : nullptr;
    if (props && !boxes.IsEmpty() && boxes.EnsureLoaded())
        props->SetKeyValue<Handle<WalkBoxes>>(SceneKeys::WalkBoxes(), boxes);
    return call.Return();
}

// SceneAddReference(scene, scene to reference)
SCRIPT_FUNCTION(SceneAddReference) {
    Scene* const scene = call.GetScene(1);
    Handle<Scene> referenced;
    referenced.Assign(call.GetSceneHandle(2));
    if (scene && !referenced.IsEmpty() && referenced.EnsureLoaded())
        scene->AddReferencedScene(referenced);
    return call.Return();
}

// SceneIsActive(scene or name) -> bool
SCRIPT_FUNCTION(SceneIsActive) {
    bool bActive = false;
    if (call.IsStringValue(1)) {
        String name = call.ToDisplayText(1);
        if (name.GetExtension().empty())
            name.SetExtension(Scene::kExtension);
        bActive = Scene::IsOpenSceneNamed(Symbol(name));
    } else if (call.IsSymbol(1)) {
        bActive = Scene::IsOpenSceneNamed(call.GetSymbol(1));
    } else if (const Scene* const scene = call.GetScene(1)) {
        bActive = scene->IsActive();
    }
    return call.ReturnBool(bActive);
}

// SceneGetCamera(scene) -> the agent of the scene's current camera
SCRIPT_FUNCTION(SceneGetCamera) {
    Scene* const scene = call.GetScene(1);
    return call.ReturnAgent(CameraAgent(scene ? scene->GetCamera() : nullptr));
}

// SceneGetSceneCamera(scene) -> the agent of the current camera of the
// scene's own (oldest) camera layer
SCRIPT_FUNCTION(SceneGetSceneCamera) {
    Scene* const scene = call.GetScene(1);
    return call.ReturnAgent(CameraAgent(scene ? scene->GetSceneCamera() : nullptr));
}

// SceneGetSceneAgent(scene) -> agent
SCRIPT_FUNCTION(SceneGetSceneAgent) {
    const Scene* const scene = call.GetScene(1);
    return call.ReturnAgent(scene ? scene->GetSceneAgent().Get() : nullptr);
}

// SceneGetAgents(scene) -> the live agents of the records, in list order
SCRIPT_FUNCTION(SceneGetAgents) {
    const Scene* const scene = call.GetScene(1);
    call.BeginResults();
    call.PushNewTable();
    if (!scene)
        return call.Results();
    int32_t count = 0;
    for (Scene::AgentInfo* record : scene->GetAgentList()) {
        if (!record->mpAgent)
            continue;
        call.PushAgent(record->mpAgent.Get());
        call.SetItem(++count);
    }
    return call.Results();
}

// SceneGetSelectableAgents(scene) -> the agents of its game-selectable selectables
SCRIPT_FUNCTION(SceneGetSelectableAgents) {
    return ReturnSelectableAgents(call, call.GetScene(1), [](Selectable&, Agent&) { return true; });
}

// SceneGetAgentAttachAgent(scene, agent name) -> the live agent the record is attached to
SCRIPT_FUNCTION(SceneGetAgentAttachAgent) {
    Scene* const scene = call.GetScene(1);
    const Symbol name = call.GetSymbol(2);
    Scene::AgentInfo* const record = scene ? scene->FindAgentInfo(name) : nullptr;
    if (!record)
        return call.ReturnNil();
    const LocationInfo info = ReadRecordLocation(*record);
    return call.ReturnAgent(info.mAttachmentAgent.empty() ? nullptr
                                                          : Agent::FindAgent(Symbol(info.mAttachmentAgent)).Get());
}

// SceneCaptureAgentInfo(scene, agent [, flags]): 1 location, 2 visibility, else both
SCRIPT_FUNCTION(SceneCaptureAgentInfo) {
    Scene* const scene = call.GetScene(1);
    Agent* const agent = call.GetAgent(2);
    uint32_t flags = kCaptureLocation | kCaptureVisibility;
    if (call.IsNumberValue(3)) {
        const float given = call.ToNumber(3);
        if (given == kCaptureLocation || given == kCaptureVisibility)
            flags = uint32_t(given);
    }
    if (scene && agent)
        scene->CaptureAgentInfo(Ptr<Agent>(agent), flags);
    return call.Return();
}

// SceneGetAgentSceneProps(scene, agent or name) -> handle of the record's scene properties
SCRIPT_FUNCTION(SceneGetAgentSceneProps) {
    Scene* const scene = call.GetScene(1);
    Scene::AgentInfo* const record = scene ? RecordArgument(call, scene, 2) : nullptr;
    return record ? call.ReturnHandle(record->mAgentSceneProps.GetHandle()) : call.ReturnNil();
}

// SceneGetAgentScenePropNames(scene, agent or name) -> one Symbol per parent
SCRIPT_FUNCTION(SceneGetAgentScenePropNames) {
    Scene* const scene = call.GetScene(1);
    Scene::AgentInfo* const record = scene ? RecordArgument(call, scene, 2) : nullptr;
    if (!record)
        return call.ReturnNil();
    const PropertySet::ParentList& parents = record->mAgentSceneProps.GetParentList();
    call.BeginResults();
    if (!call.ReserveResults(int32_t(parents.size())))
        return call.Results();
    for (const PropertySet::ParentInfo& parent : parents)
        call.PushSymbol(parent.mhParent.GetObjectName());
    return call.Results();
}

// SceneGetSelectableAgentsInCamera(scene, camera agent) -> those of its shown
// game-selectable agents whose box is in the camera's view (all of them when
// the camera does not cull)
SCRIPT_FUNCTION(SceneGetSelectableAgentsInCamera) {
    Camera* const camera = Camera::FindForAgent(call.GetAgent(2));
    return ReturnSelectableAgents(call, camera ? call.GetScene(1) : nullptr, [&](Selectable& selectable, Agent& agent) {
        return !agent.IsHidden() && selectable.IsInView(*camera);
    });
}

SCRIPT_COLLECTION(Scene,
    SCRIPT_ENTRY(SceneOpen),
    SCRIPT_ENTRY(SceneAdd),
    SCRIPT_ENTRY(SceneRemove),
    SCRIPT_ENTRY(SceneRemoveAll),
    SCRIPT_ENTRY(ScenePrepareToRender),
    SCRIPT_ENTRY(SceneSetSkipRenderResroucesDuringPreload),
    SCRIPT_ENTRY(SceneHide),
    SCRIPT_ENTRY(SceneIsHidden),
    SCRIPT_ENTRY(SceneRestoreAllAgents),
    SCRIPT_ENTRY(SceneGetActiveSceneNames),
    SCRIPT_ENTRY(SceneSetRenderPriority),
    SCRIPT_ENTRY(SceneDeleteAgent),
    SCRIPT_ENTRY(SceneIsActiveByName),
    SCRIPT_ENTRY(SceneGetReferencedScene),
    SCRIPT_ENTRY(SceneGetSoundReverbAgent),
    SCRIPT_ENTRY(SceneGetSoundListenerAgent),
    SCRIPT_ENTRY(SceneFind),
    SCRIPT_ENTRY(SceneGetBottomScene),
    SCRIPT_ENTRY(SceneAddOnCameraChangeCallback),
    SCRIPT_ENTRY(SceneSetAgentStartPosition),
    SCRIPT_ENTRY(SceneSetAgentStartQuaternion),
    SCRIPT_ENTRY(SceneGetAgentNames),
    SCRIPT_ENTRY(ScenePreload),
    SCRIPT_ENTRY(SceneAddAgent),
    SCRIPT_ENTRY(SceneSetWalkBoxes),
    SCRIPT_ENTRY(SceneAddReference),
    SCRIPT_ENTRY(SceneIsActive),
    SCRIPT_ENTRY(SceneGetCamera),
    SCRIPT_ENTRY(SceneGetSceneCamera),
    SCRIPT_ENTRY(SceneGetSceneAgent),
    SCRIPT_ENTRY(SceneGetAgents),
    SCRIPT_ENTRY(SceneGetSelectableAgents),
    SCRIPT_ENTRY(SceneGetAgentAttachAgent),
    SCRIPT_ENTRY(SceneCaptureAgentInfo),
    SCRIPT_ENTRY(SceneGetAgentSceneProps),
    SCRIPT_ENTRY(SceneGetAgentScenePropNames),
    SCRIPT_ENTRY(SceneGetSelectableAgentsInCamera))
