// The Scene family of script functions: opening, adding and removing scenes,
// asking which are open, hiding and preloading them, and reading and editing
// their agent records. Every handler reads its arguments, clears the stack,
// acts and pushes its results.

#include "GameEngine/scene/SceneScriptFunctions.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

using SceneScript::AgentArgument;
using SceneScript::PushAgentOrNil;
using ScriptManager::PushHandleOrNil;
using SceneScript::SceneArgument;

namespace {

// Every restore flag: location and visibility.
constexpr uint32_t kRestoreEverything = 0x0FFFFFFF;
constexpr uint32_t kCaptureLocation = 1;
constexpr uint32_t kCaptureVisibility = 2;

bool IsTextOrNumber(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The record named by a name, a Symbol or a live agent.
Scene::AgentInfo* RecordArgument(lua_State* L, Scene* scene, int index) {
    if (ScriptManager::IsName(L, index))
        return scene->FindAgentInfo(ScriptManager::GetSymbol(L, index));
    const Agent* const agent = AgentArgument(L, index);
    return agent ? scene->FindAgentInfo(agent->GetNameSymbol()) : nullptr;
}

// Appends a value already on the stack top to the table just below it.
void AppendToTable(lua_State* L, int32_t& count) {
    lua_rawseti(L, -2, ++count);
}

// The address of a requested scene: the text with the scene extension put on it.
String RequestedSceneName(lua_State* L, int index) {
    String name = ScriptManager::ToString(L, index);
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

// Cameras, camera layers and the Selectable module arrive later: until then
// no scene has a camera (nil) and nothing is selectable (an empty table).
int PushNothingYet(lua_State* L, bool bTable) {
    lua_settop(L, 0);
    if (bTable)
        lua_newtable(L);
    else
        lua_pushnil(L);
    return 1;
}

// The entry call of an open or add request, from the arguments after the name.
String BuildEntryCall(lua_State* L, const String& sceneName, bool bDefaultCall) {
    const int count = lua_gettop(L);
    if (count < 2) {
        if (!bDefaultCall)
            return String();
        String call = sceneName;
        call.RemoveExtension();
        call += "()";
        return call;
    }
    if (!IsTextOrNumber(L, 2))
        return String();
    String call = ScriptManager::ToString(L, 2);
    if (count >= 3 && IsTextOrNumber(L, 3)) {
        call += '(';
        call += QuoteForLua(ScriptManager::ToString(L, 3));
        call += ')';
    } else if (call.find('(') == String::npos) {
        call += "()";
    }
    return call;
}

int QueueSceneRequest(lua_State* L, bool bOpen) {
    const String name = RequestedSceneName(L, 1);
    const String entryCall = BuildEntryCall(L, name, bOpen);
    lua_settop(L, 0);
    const ResourceAddress address = ResourceAddress::ConstructFromString(name);
    if (bOpen) {
        Scene::CallPreOpenHook(name);
        Scene::QueueOpen(address, entryCall);
    } else {
        Scene::QueueAdd(address, entryCall);
    }
    return 0;
}

// The scene's preload: its package's preload when it has one loaded.
// Answers whether a package was there to run.
bool RunScenePreload(Scene* scene, float time, int32_t count, bool bWait) {
    // No preload package type exists yet: no scene has a loaded package, and
    // the package's preload (time, count, waiting, render-resource skip)
    // arrives with it.
    return scene->GetPreloadPackageHandle().IsLoaded();
}

// The scene argument's text for reports: a name with the scene extension, or
// the CRC of a Symbol or handle.
String SceneArgumentText(lua_State* L, int index, const HandleBase& handle) {
    if (lua_type(L, index) == LUA_TSTRING)
        return RequestedSceneName(L, index);
    return String(handle.GetObjectName().AsCrcText());
}

void ReportScenePreload(const char* what, const String& sceneName) {
    ConsolePrintf("ScenePreload: %s %s\n", what, sceneName.c_str());
}

} // namespace

namespace SceneScript {

Scene* SceneArgument(lua_State* L, int index) {
    return static_cast<Scene*>(ScriptManager::GetScene(L, index));
}

Agent* AgentArgument(lua_State* L, int index) {
    return static_cast<Agent*>(ScriptManager::GetAgent(L, index));
}

void PushAgentOrNil(lua_State* L, Agent* agent) {
    if (!agent) {
        lua_pushnil(L);
        return;
    }
    ScriptManager::PushValue(L, agent, GetMetaClassDescription<Agent>());
}

} // namespace SceneScript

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
    if (!RunScenePreload(scene, mTime, mCount, false))
        ReportScenePreload("no preload package for the scene", mSceneName);
}

SCRIPT_COLLECTION(Scene)

// SceneOpen(name [, entry [, argument]])
SCRIPT_FUNCTION(Scene, SceneOpen) { return QueueSceneRequest(L, true); }

// SceneAdd(name [, entry [, argument]])
SCRIPT_FUNCTION(Scene, SceneAdd) { return QueueSceneRequest(L, false); }

// SceneRemove(name)
SCRIPT_FUNCTION(Scene, SceneRemove) {
    const String name = RequestedSceneName(L, 1);
    lua_settop(L, 0);
    Scene::QueueRemove(Symbol(name));
    return 0;
}

// SceneRemoveAll(): closes every open scene at once.
SCRIPT_FUNCTION(Scene, SceneRemoveAll) {
    lua_settop(L, 0);
    Scene::CloseAll();
    return 0;
}

SCRIPT_FUNCTION(Scene, ScenePrepareToRender) {
    lua_settop(L, 0);
    return 0;
}

// The misspelling is the name games call.
SCRIPT_FUNCTION(Scene, SceneSetSkipRenderResroucesDuringPreload) {
    const bool bSkip = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    Scene::SetSkipRenderResourcesDuringPreload(bSkip);
    return 0;
}

// SceneHide(scene, flag)
SCRIPT_FUNCTION(Scene, SceneHide) {
    Scene* const scene = SceneArgument(L, 1);
    const bool bHidden = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (scene)
        scene->SetHidden(bHidden);
    return 0;
}

// SceneIsHidden(scene) -> bool, nil without a scene
SCRIPT_FUNCTION(Scene, SceneIsHidden) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    if (scene)
        lua_pushboolean(L, scene->IsHidden() ? 1 : 0);
    else
        lua_pushnil(L);
    return 1;
}

// SceneRestoreAllAgents(scene)
SCRIPT_FUNCTION(Scene, SceneRestoreAllAgents) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    if (scene)
        scene->RestoreAllAgents(kRestoreEverything);
    return 0;
}

// SceneGetActiveSceneNames([flag]) -> table of the open scenes' names, in list order
SCRIPT_FUNCTION(Scene, SceneGetActiveSceneNames) {
    lua_settop(L, 0);
    lua_newtable(L);
    int32_t count = 0;
    for (Scene* scene : Scene::GetOpenScenes()) {
        lua_pushstring(L, scene->GetName().c_str());
        AppendToTable(L, count);
    }
    return 1;
}

// SceneSetRenderPriority(scene, number)
SCRIPT_FUNCTION(Scene, SceneSetRenderPriority) {
    Scene* const scene = SceneArgument(L, 1);
    const int32_t priority = int32_t(lua_tonumberx(L, 2, nullptr));
    lua_settop(L, 0);
    if (!scene)
        return 0;
    const Ptr<Agent> sceneAgent = scene->GetSceneAgent();
    PropertySet* const props = sceneAgent ? sceneAgent->GetAgentProperties() : nullptr;
    if (!props)
        return 0;
    static const Symbol kRenderPriorityKey("Scene Render Priority");
    props->SetKeyValue<int32_t>(kRenderPriorityKey, priority);
    // The scene keys' callbacks arrive with the scene properties; until then
    // the scene takes its new place here.
    scene->SetRenderPriority(priority);
    return 0;
}

// SceneDeleteAgent(scene, agent name): the agent and its record go at once.
SCRIPT_FUNCTION(Scene, SceneDeleteAgent) {
    Scene* const scene = SceneArgument(L, 1);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    if (!scene)
        return 0;
    Scene::AgentInfo* record = scene->FindAgentInfo(name);
    if (!record)
        return 0;
    if (record->mpAgent) {
        Ptr<Agent> agent = record->mpAgent;
        agent->DetachAll(false);
        Agent::DestroyAgent(agent);
        // Destroy callbacks run scripts: find the record again.
        record = scene->FindAgentInfo(name);
        if (!record)
            return 0;
        record->mpAgent = nullptr;
        scene->ReleaseAgentRecord(record);
    }
    scene->DeleteAgentRecord(record);
    return 0;
}

// SceneIsActiveByName(name) -> bool; the name is taken as given
SCRIPT_FUNCTION(Scene, SceneIsActiveByName) {
    const Symbol name = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Scene::IsOpenSceneNamed(name) ? 1 : 0);
    return 1;
}

// SceneGetReferencedScene(scene [, index]) -> handle
SCRIPT_FUNCTION(Scene, SceneGetReferencedScene) {
    Scene* const scene = SceneArgument(L, 1);
    const lua_Number index = lua_gettop(L) >= 2 ? lua_tonumberx(L, 2, nullptr) : 0;
    lua_settop(L, 0);
    const int64_t slot = int64_t(index);
    if (!scene || index < 0 || slot >= int64_t(scene->GetReferencedScenes().GetSize())) {
        lua_pushnil(L);
        return 1;
    }
    PushHandleOrNil(L, scene->GetReferencedScenes()[int32_t(slot)]);
    return 1;
}

// SceneFind(scene) -> the scene's own handle
SCRIPT_FUNCTION(Scene, SceneFind) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    if (scene)
        PushHandleOrNil(L, scene->GetHandle());
    else
        lua_pushnil(L);
    return 1;
}

// SceneGetBottomScene() -> the handle of the first open scene not hidden
SCRIPT_FUNCTION(Scene, SceneGetBottomScene) {
    lua_settop(L, 0);
    const Ptr<Scene> scene = Scene::GetTopScene();
    if (scene)
        PushHandleOrNil(L, scene->GetHandle());
    else
        lua_pushnil(L);
    return 1;
}

// SceneAddOnCameraChangeCallback(scene, function name)
SCRIPT_FUNCTION(Scene, SceneAddOnCameraChangeCallback) {
    Scene* const scene = SceneArgument(L, 1);
    const String functionName = ScriptManager::ToString(L, 2);
    lua_settop(L, 0);
    if (scene)
        scene->AddCameraChangeCallback(functionName);
    return 0;
}

// SceneSetAgentStartPosition(scene, agent name, x, y, z): the record's
// location, for the next time the agent is made.
SCRIPT_FUNCTION(Scene, SceneSetAgentStartPosition) {
    Scene* const scene = SceneArgument(L, 1);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    const Vector3 position(float(lua_tonumberx(L, 3, nullptr)), float(lua_tonumberx(L, 4, nullptr)),
                           float(lua_tonumberx(L, 5, nullptr)));
    lua_settop(L, 0);
    EditRecordLocation(scene, name, [&](LocationInfo& info) { info.SetInitialLocalPosition(position); });
    return 0;
}

// SceneSetAgentStartQuaternion(scene, agent name, x, y, z, w)
SCRIPT_FUNCTION(Scene, SceneSetAgentStartQuaternion) {
    Scene* const scene = SceneArgument(L, 1);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    const Quaternion rotation(float(lua_tonumberx(L, 3, nullptr)), float(lua_tonumberx(L, 4, nullptr)),
                              float(lua_tonumberx(L, 5, nullptr)), float(lua_tonumberx(L, 6, nullptr)));
    lua_settop(L, 0);
    EditRecordLocation(scene, name, [&](LocationInfo& info) { info.SetInitialLocalRotation(rotation); });
    return 0;
}

// SceneGetAgentNames(scene) -> the records' names in text order
SCRIPT_FUNCTION(Scene, SceneGetAgentNames) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene)
        return 1;
    Set<String> names;
    scene->GetAgentNames(names);
    int32_t count = 0;
    for (const String& name : names) {
        lua_pushstring(L, name.c_str());
        AppendToTable(L, count);
    }
    return 1;
}

// ScenePreload(scene, time [, count [, now]])
SCRIPT_FUNCTION(Scene, ScenePreload) {
    const float time = float(lua_tonumberx(L, 2, nullptr));
    const int32_t count = lua_gettop(L) >= 3 && !lua_isnil(L, 3) ? int32_t(lua_tonumberx(L, 3, nullptr)) : 1;
    const bool bNow = lua_toboolean(L, 4) != 0;
    const HandleBase handle = ScriptManager::GetSceneHandle(L, 1);
    if (!handle.IsEmpty() && !bNow) {
        const String sceneName = SceneArgumentText(L, 1, handle);
        lua_settop(L, 0);
        if (HandleObjectInfo* const info = handle.GetHandleObjectInfo())
            info->RequestPreload(0.0f);
        // The scene's preload package ("<scene>.preloadpackagerts") is loaded
        // beside it once the package type exists.
        Handle<Scene> scene;
        scene.Assign(handle);
        const Ptr<PreloadSceneAsQueuedAction> action(new PreloadSceneAsQueuedAction(scene, sceneName, time, count));
        if (!action)
            return 0;
        Ptr<MTQACondition> loaded;
        MTQACondition::MakeAsyncLoadingComplete(loaded, &action->mhScene);
        MTQueuedAction::QueueWhen(Ptr<MTQueuedAction>(action.Get()), loaded);
        return 0;
    }
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    if (scene)
        RunScenePreload(scene, time, count - 1, bNow);
    return 0;
}

// SceneAddAgent(scene, agent name, property set)
SCRIPT_FUNCTION(Scene, SceneAddAgent) {
    Scene* const scene = SceneArgument(L, 1);
    const String name = ScriptManager::ToString(L, 2);
    const Handle<PropertySet> props = ScriptGetHandle<PropertySet>(L, 3);
    lua_settop(L, 0);
    if (scene && !props.IsEmpty() && props.EnsureLoaded())
        scene->AddAgentRecord(name, props);
    return 0;
}

// SceneSetWalkBoxes(scene, walk boxes)
SCRIPT_FUNCTION(Scene, SceneSetWalkBoxes) {
    lua_settop(L, 0);
    // Walk boxes are not built yet: the scene's "Walk Boxes" key is written
    // once their type exists.
    return 0;
}

// SceneAddReference(scene, scene to reference)
SCRIPT_FUNCTION(Scene, SceneAddReference) {
    Scene* const scene = SceneArgument(L, 1);
    Handle<Scene> referenced;
    referenced.Assign(ScriptManager::GetSceneHandle(L, 2));
    lua_settop(L, 0);
    if (scene && !referenced.IsEmpty() && referenced.EnsureLoaded())
        scene->AddReferencedScene(referenced);
    return 0;
}

// SceneIsActive(scene or name) -> bool
SCRIPT_FUNCTION(Scene, SceneIsActive) {
    bool bActive = false;
    if (lua_type(L, 1) == LUA_TSTRING) {
        String name = ScriptManager::ToString(L, 1);
        if (name.GetExtension().empty())
            name.SetExtension(Scene::kExtension);
        bActive = Scene::IsOpenSceneNamed(Symbol(name));
    } else if (ScriptManager::IsSymbol(L, 1)) {
        bActive = Scene::IsOpenSceneNamed(ScriptManager::GetSymbol(L, 1));
    } else if (Scene* const scene = SceneArgument(L, 1)) {
        bActive = scene->IsActive();
    }
    lua_settop(L, 0);
    lua_pushboolean(L, bActive ? 1 : 0);
    return 1;
}

// SceneGetCamera(scene) -> agent
SCRIPT_FUNCTION(Scene, SceneGetCamera) { return PushNothingYet(L, false); }

// SceneGetSceneCamera(scene) -> agent of the oldest camera layer's camera
SCRIPT_FUNCTION(Scene, SceneGetSceneCamera) { return PushNothingYet(L, false); }

// SceneGetSceneAgent(scene) -> agent
SCRIPT_FUNCTION(Scene, SceneGetSceneAgent) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    PushAgentOrNil(L, scene ? scene->GetSceneAgent().Get() : nullptr);
    return 1;
}

// SceneGetAgents(scene) -> the live agents of the records, in list order
SCRIPT_FUNCTION(Scene, SceneGetAgents) {
    Scene* const scene = SceneArgument(L, 1);
    lua_settop(L, 0);
    lua_newtable(L);
    if (!scene)
        return 1;
    int32_t count = 0;
    for (Scene::AgentInfo* record : scene->GetAgentList()) {
        if (!record->mpAgent)
            continue;
        PushAgentOrNil(L, record->mpAgent.Get());
        AppendToTable(L, count);
    }
    return 1;
}

// SceneGetSelectableAgents(scene) -> table
SCRIPT_FUNCTION(Scene, SceneGetSelectableAgents) { return PushNothingYet(L, true); }

// SceneGetAgentAttachAgent(scene, agent name) -> the live agent the record is attached to
SCRIPT_FUNCTION(Scene, SceneGetAgentAttachAgent) {
    Scene* const scene = SceneArgument(L, 1);
    const Symbol name = ScriptManager::GetSymbol(L, 2);
    lua_settop(L, 0);
    Scene::AgentInfo* const record = scene ? scene->FindAgentInfo(name) : nullptr;
    if (!record) {
        lua_pushnil(L);
        return 1;
    }
    const LocationInfo info = ReadRecordLocation(*record);
    PushAgentOrNil(L, info.mAttachmentAgent.empty() ? nullptr
                                                    : Agent::FindAgent(Symbol(info.mAttachmentAgent)).Get());
    return 1;
}

// SceneCaptureAgentInfo(scene, agent [, flags]): 1 location, 2 visibility, else both
SCRIPT_FUNCTION(Scene, SceneCaptureAgentInfo) {
    Scene* const scene = SceneArgument(L, 1);
    Agent* const agent = AgentArgument(L, 2);
    uint32_t flags = kCaptureLocation | kCaptureVisibility;
    if (lua_type(L, 3) == LUA_TNUMBER) {
        const lua_Number given = lua_tonumberx(L, 3, nullptr);
        if (given == kCaptureLocation || given == kCaptureVisibility)
            flags = uint32_t(given);
    }
    lua_settop(L, 0);
    if (scene && agent)
        scene->CaptureAgentInfo(Ptr<Agent>(agent), flags);
    return 0;
}

// SceneGetAgentSceneProps(scene, agent or name) -> handle of the record's scene properties
SCRIPT_FUNCTION(Scene, SceneGetAgentSceneProps) {
    Scene* const scene = SceneArgument(L, 1);
    Scene::AgentInfo* const record = scene ? RecordArgument(L, scene, 2) : nullptr;
    lua_settop(L, 0);
    if (record)
        PushHandleOrNil(L, record->mAgentSceneProps.GetHandle());
    else
        lua_pushnil(L);
    return 1;
}

// SceneGetAgentScenePropNames(scene, agent or name) -> one Symbol per parent
SCRIPT_FUNCTION(Scene, SceneGetAgentScenePropNames) {
    Scene* const scene = SceneArgument(L, 1);
    Scene::AgentInfo* const record = scene ? RecordArgument(L, scene, 2) : nullptr;
    lua_settop(L, 0);
    if (!record) {
        lua_pushnil(L);
        return 1;
    }
    const PropertySet::ParentList& parents = record->mAgentSceneProps.GetParentList();
    if (!lua_checkstack(L, int(parents.size()) + 1))
        return 0;
    for (const PropertySet::ParentInfo& parent : parents)
        ScriptManager::PushSymbol(L, parent.mhParent.GetObjectName());
    return lua_gettop(L);
}

// SceneGetSelectableAgentsInCamera(scene, camera agent) -> table
SCRIPT_FUNCTION(Scene, SceneGetSelectableAgentsInCamera) { return PushNothingYet(L, true); }
