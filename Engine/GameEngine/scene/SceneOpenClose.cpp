// Opening and closing one scene: its records become live agents with their
// runtime property sets and go again, the scenes it references are locked
// and lend it their agents, and queued agents are deleted. Agent set-up and
// key callbacks may run scripts in the middle of a walk over the records, so
// walks go over a snapshot and re-check each record before using it.

#include "GameEngine/scene/Scene.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/SceneOpenState.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kPreloadOperation = 54;

std::array<Symbol, 5> LegacyStartKeys() {
    return {SceneKeys::StartPosition(), SceneKeys::StartRotation(), SceneKeys::Attached(), SceneKeys::AttachAgent(),
            SceneKeys::AttachNode()};
}

// A record as it stood when a walk began; it counts only while the scene
// still holds a record of that name at that address.
struct RecordRef {
    Scene::AgentInfo* mpRecord;
    Symbol mName;
};

std::vector<RecordRef> SnapshotRecords(const Scene& scene) {
    std::vector<RecordRef> records;
    records.reserve(scene.GetAgentList().GetCount());
    for (Scene::AgentInfo* const record : scene.GetAgentList())
        records.push_back(RecordRef{record, record->mAgentNameSymbol});
    return records;
}

Scene::AgentInfo* StillHeld(Scene& scene, const RecordRef& ref) {
    Scene::AgentInfo* const record = scene.FindAgentInfo(ref.mName);
    return record == ref.mpRecord ? record : nullptr;
}

bool IsTransient(Scene::AgentInfo& record) {
    bool bTransient = false;
    record.mAgentSceneProps.GetKeyValue<bool>(SceneKeys::Transient(), bTransient, 1);
    return bTransient;
}

void AddParentSet(PropertySet& child, const Handle<PropertySet>& parent) {
    child.AddParent(parent, PropertySet::eAddParent_CheckDuplicateChild);
}

// Each loaded referenced scene, then the scenes it references in turn; a
// scene already on the path is not entered again.
void CollectReferenceLocks(const Scene& scene, std::vector<HandleLockBase>& out, std::vector<const Scene*>& path) {
    path.push_back(&scene);
    const DCArray<HandleLock<Scene>>& referenced = scene.GetReferencedScenes();
    for (int32_t index = 0; index < referenced.GetSize(); ++index) {
        const Scene* const next = referenced[index].Get();
        if (!next)
            continue;
        out.emplace_back(referenced[index]);
        if (std::find(path.begin(), path.end(), next) == path.end())
            CollectReferenceLocks(*next, out, path);
    }
    path.pop_back();
}

void LockSceneAndItsReferences(const Handle<Scene>& scene, std::vector<HandleLockBase>& out) {
    const Scene* const referenced = scene.Get();
    if (!referenced)
        return;
    out.emplace_back(scene);
    std::vector<const Scene*> path;
    CollectReferenceLocks(*referenced, out, path);
}

// Converts the old start keys of a record into its own location key.
void ConvertLegacyStartKeys(PropertySet& props) {
    const std::array<Symbol, 5> legacyKeys = LegacyStartKeys();
    const bool bAnyLegacy =
        std::any_of(legacyKeys.begin(), legacyKeys.end(), [&props](Symbol key) { return props.ExistKey(key, true); });
    if (!bAnyLegacy || props.ExistKey(SceneKeys::LocationInfo(), false))
        return;
    LocationInfo location;
    props.GetKeyValue<Vector3>(SceneKeys::StartPosition(), location.mInitialLocalTransform.mTrans, 1);
    props.GetKeyValue<Quaternion>(SceneKeys::StartRotation(), location.mInitialLocalTransform.mRot, 1);
    bool bAttached = false;
    if (props.GetKeyValue<bool>(SceneKeys::Attached(), bAttached, 1) && bAttached) {
        props.GetKeyValue<String>(SceneKeys::AttachAgent(), location.mAttachmentAgent, 1);
        props.GetKeyValue<Symbol>(SceneKeys::AttachNode(), location.mAttachmentNode, 1);
    }
    for (const Symbol key : legacyKeys)
        props.RemoveKey(key);
    props.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), location, true);
}

// A record's runtime set carries the cache's one lock of a run-time object
// while the record holds it; a set released earlier and found again still
// loaded gets that lock back.
void KeepRegistered(const Handle<PropertySet>& runtime) {
    HandleObjectInfo* const info = runtime.GetHandleObjectInfo();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (info && cache && info->IsLoaded() && info->GetLockCount() == 0)
        cache->RegisterRuntimeObject(info->GetName(), info->GetObject(), info->GetDescription());
}

// True while someone besides that lock holds the set.
bool IsHeldElsewhere(const HandleObjectInfo* info) {
    return info && info->GetLockCount() > 1;
}

// What releasing leaves behind: a set the cache may drop.
void MarkReleasable(HandleObjectInfo* info) {
    if (!info)
        return;
    info->SetDirty(false);
    if (info->GetLockCount() > 0)
        info->ModifyLockCount(-1);
}

// The one key of its own is the visibility, equal to the start visibility.
bool OnlyStartVisibilityChanged(PropertySet& runtime) {
    if (runtime.GetNumKeys(false) != 1 || !runtime.ExistKey(SceneKeys::RuntimeVisible(), false))
        return false;
    bool bVisible = false;
    bool bStartVisible = false;
    return runtime.GetKeyValue<bool>(SceneKeys::RuntimeVisible(), bVisible, 1) &&
           runtime.GetKeyValue<bool>(SceneKeys::StartVisibility(), bStartVisible, 1) && bVisible == bStartVisible;
}

} // namespace

// ---- Opening --------------------------------------------------------------------------

namespace {

uint32_t gSceneGeneration = 0;

} // namespace

uint32_t Scene::GetGeneration() { return gSceneGeneration; }

void Scene::Open() {
    if (mbActive)
        return;
    mbClosing = false;
    SceneOpenState::Locks& locks = SceneOpenState::MakeLocks(this);
    if (mpHandleInfo)
        locks.mSelf = HandleBase::ConstructFromInfo(mpHandleInfo);
    // The scene's own camera layer comes before any camera can join it.
    bool bLegacyCameraLayers = true;
    if (PropertySet* const prefs = GetPreferences())
        prefs->GetKeyValue<bool>(SceneKeys::LegacyChoreCameraLayers(), bLegacyCameraLayers);
    SetLegacyChoreCameraLayers(bLegacyCameraLayers);
    PushCameraLayer(mName, 0);

    // The scene agent first: it binds the scene's own keys.
    if (AgentInfo* const sceneRecord = FindAgentInfo(Symbol(mName))) {
        CreateAgent(sceneRecord);
        mpSceneAgent = sceneRecord->mpAgent;
    }
    LockReferencedScenes(1);
    InstantiateReferencedScenes();

    for (const RecordRef& ref : SnapshotRecords(*this)) {
        AgentInfo* const record = StillHeld(*this, ref);
        if (!record || record->mpAgent || record->mhOriginScene.IsLoaded() || IsTransient(*record))
            continue;
        CreateAgent(record);
    }

    mbActive = true;
    ++gSceneGeneration;
    SceneOpenState::OpenList().PushBack(this);
    SetRenderPriority(mRenderPriority);
    Agent::ProcessPendingAgents();
    static const Symbol defaultLightGroup("default");
    if (!GetLightGroup(defaultLightGroup, false))
        CreateLightGroup(defaultLightGroup);
}

namespace {

// Each class (parent set) named by the agent's scene record that does not
// load, reported with the agent's name.
void ReportClassesNotLoaded(const Scene& scene, const Scene::AgentInfo& record) {
    for (const PropertySet::ParentInfo& parent : record.mAgentSceneProps.GetParentList()) {
        const HandleObjectInfo* const info = parent.mhParent.GetHandleObjectInfo();
        if (!info || info->GetName().IsEmpty() || parent.mhParent.EnsureLoaded())
            continue;
        ConsolePrintf("Scene %s: agent %s: its class %s could not be loaded\n", scene.GetName().c_str(),
                      record.mAgentName.c_str(), info->GetNameText().c_str());
    }
}

} // namespace

void Scene::CreateAgent(AgentInfo* record) {
    record->mpAgent = Agent::Create(record->mAgentName, this);
    Agent* const agent = record->mpAgent;
    if (!agent)
        return;
    ReportClassesNotLoaded(*this, *record);
    record->mAgentSceneProps.SetFlags(kScenePropsFlag);

    const Handle<PropertySet> agentProps = Agent::CreateAgentProperties(record->mAgentName);
    PropertySet& transient = agent->GetTransientProperties();
    if (PropertySet* const props = agentProps.Get())
        AddParentSet(*props, transient.GetHandle());

    if (record->mhRuntimeProps.IsEmpty() || !record->mhRuntimeProps.IsLoaded()) {
        record->mhRuntimeProps = GetOrCreatePropertySet(Symbol(GetRuntimePropertySetName(*record)));
        KeepRegistered(record->mhRuntimeProps);
    }
    PropertySet* const runtime = record->mhRuntimeProps.Get();
    if (runtime) {
        runtime->ClearParents(0);
        AddParentSet(transient, record->mhRuntimeProps);
        AddParentSet(*runtime, record->mAgentSceneProps.GetHandle());
    }

    if (record->mhOriginScene.IsLoaded()) {
        LinkOriginSceneProps(record);
        agent->SetReferenced(true);
    }
    ConvertLegacyStartKeys(record->mAgentSceneProps);
    if (runtime && ((mFlags & kFlagExcludeFromSaveGames) || IsTransient(*record)))
        runtime->SetFlags(kExcludedFromSavingFlag);

    agent->SetPropertySets(agentProps, record->mhRuntimeProps);

    LocationInfo location;
    if (runtime && runtime->GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), location, 1)) {
        // Attaching to another agent's node waits for the agent's set-up.
        if (Node* const node = agent->GetNode())
            node->SetLocalTransform(location.mInitialLocalTransform);
    }
}

// ---- Referenced scenes ----------------------------------------------------------------

void Scene::LockReferencedScenes(int32_t delta) {
    if (delta > 0) {
        SceneOpenState::Locks& locks = SceneOpenState::MakeLocks(this);
        std::vector<const Scene*> path;
        CollectReferenceLocks(*this, locks.mReferenced, path);
    } else if (SceneOpenState::Locks* const locks = SceneOpenState::FindLocks(this)) {
        locks->mReferenced.clear();
    }
}

void Scene::InstantiateReferencedScenes() {
    const std::vector<Handle<Scene>> referenced(mReferencedScenes.begin(), mReferencedScenes.end());
    for (const Handle<Scene>& scene : referenced)
        if (scene.Get())
            InstantiateReferencedScene(scene);
}

void Scene::InstantiateReferencedScene(const Handle<Scene>& scene) {
    Scene* const origin = scene.Get();
    if (!origin || origin == this)
        return;
    const Handle<Scene> self = GetHandle();
    for (const RecordRef& ref : SnapshotRecords(*origin)) {
        AgentInfo* const source = StillHeld(*origin, ref);
        if (!source)
            continue;
        LinkOriginRecords(source, self, nullptr);
        AgentInfo* record = FindAgentInfo(source->mAgentNameSymbol);
        if (!record) {
            record = AddAgentInfo(source->mAgentName);
            if (!record)
                continue;
            record->mhOriginScene = scene;
        }
        // An agent of that name exists already, from this scene or another.
        if (record->mpAgent)
            continue;
        if (!record->mhOriginScene.IsLoaded())
            record->mhOriginScene = scene;
        CreateAgent(record);
    }
}

namespace {

// The recursion of LinkOriginRecords with the scenes on its path, so that a
// ring of references ends.
struct OriginLinker {
    Symbol mName;
    std::vector<const Scene*> mPath;

    void Link(Scene* scene, const Handle<Scene>& handle, Scene::AgentInfo* below) {
        if (!scene || std::find(mPath.begin(), mPath.end(), scene) != mPath.end())
            return;
        mPath.push_back(scene);
        Scene::AgentInfo* const own = scene->FindAgentInfo(mName);
        const DCArray<HandleLock<Scene>>& referenced = scene->GetReferencedScenes();
        const std::vector<Handle<Scene>> entries(referenced.begin(), referenced.end());
        for (const Handle<Scene>& entry : entries)
            Link(entry.Get(), entry, own);
        if (own && below)
            below->mhOriginScene = handle;
        mPath.pop_back();
    }
};

} // namespace

void Scene::LinkOriginRecords(AgentInfo* x, const Handle<Scene>& scene, AgentInfo* y) {
    OriginLinker linker{x->mAgentNameSymbol, {}};
    linker.Link(scene.Get(), scene, y);
}

void Scene::LinkOriginSceneProps(AgentInfo* record) {
    std::vector<const AgentInfo*> visited;
    for (AgentInfo* current = record; current->mhOriginScene.IsLoaded();) {
        visited.push_back(current);
        AgentInfo* const origin = current->mhOriginScene.Get()->FindAgentInfo(current->mAgentNameSymbol);
        if (!origin || std::find(visited.begin(), visited.end(), origin) != visited.end())
            break;
        // The flag marks the parent as an origin link, so that closing and
        // writing find it again.
        origin->mAgentSceneProps.SetFlags(kScenePropsFlag);
        AddParentSet(current->mAgentSceneProps, origin->mAgentSceneProps.GetHandle());
        current = origin;
    }
}

void Scene::UnlinkOriginSceneProps(AgentInfo* record) {
    // The chain of origin records, nearest first; unlinked from its far end.
    std::vector<AgentInfo*> chain{record};
    for (AgentInfo* current = record; current->mhOriginScene.IsLoaded();) {
        AgentInfo* const origin = current->mhOriginScene.Get()->FindAgentInfo(current->mAgentNameSymbol);
        if (!origin || std::find(chain.begin(), chain.end(), origin) != chain.end())
            break;
        chain.push_back(origin);
        current = origin;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PropertySet& props = (*it)->mAgentSceneProps;
        std::vector<Handle<PropertySet>> links;
        for (const PropertySet::ParentInfo& parent : props.GetParentList()) {
            const PropertySet* const set = parent.mhParent.Get();
            if (set && set->HasFlags(kScenePropsFlag))
                links.push_back(parent.mhParent);
        }
        for (const Handle<PropertySet>& link : links)
            props.RemoveParent(link, 0, false);
    }
}

void Scene::AddReferencedScene(const Handle<Scene>& scene) {
    Scene* const referenced = scene.Get();
    if (!referenced || referenced == this)
        return;
    for (const HandleLock<Scene>& entry : mReferencedScenes)
        if (entry.GetHandleObjectInfo() == scene.GetHandleObjectInfo())
            return;
    AddReferencedSceneEntry(scene);
    // Agents exist only while their scene is open.
    if (!mbActive)
        return;
    LockSceneAndItsReferences(scene, SceneOpenState::MakeLocks(this).mReferenced);
    InstantiateReferencedScene(scene);
}

void Scene::RunPreloadPass() {
    if (!mbPreloadable)
        return;
    float argument = 1.0f;
    for (const RecordRef& ref : SnapshotRecords(*this)) {
        AgentInfo* const record = StillHeld(*this, ref);
        Node* const node = record && record->mpAgent ? record->mpAgent->GetNode() : nullptr;
        if (node)
            node->ApplyMetaOperation(kPreloadOperation, &argument);
    }
}

// ---- Closing --------------------------------------------------------------------------

void Scene::Close() {
    if (SceneOpenState::IsCloseRunning(this))
        return;
    SceneOpenState::SetCloseRunning(this, true);
    mbClosing = true;
    mCameraChangeCallbacks.clear();
    mRenderMeshes.clear();
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
    PlaybackController::DestroyUnreferenced();
    if (SoundSystem* const sound = SoundSystem::Get())
        sound->UnloadAllEventBanks(Symbol(mName));
    DeleteLightGroups();
    if (mbActive)
        LockReferencedScenes(-1);
    for (const RecordRef& ref : SnapshotRecords(*this))
        if (AgentInfo* const record = StillHeld(*this, ref); record && record->mhOriginScene.IsLoaded())
            UnlinkOriginSceneProps(record);
    ProcessAgentDeletions();
    DestroyObjectSets();
    mpSceneAgent = nullptr;
    mpAudioPlayerOriginAgent = nullptr;
    mpAudioListenerAgent = nullptr;

    for (const RecordRef& ref : SnapshotRecords(*this)) {
        AgentInfo* const record = StillHeld(*this, ref);
        if (!record || !record->mpAgent)
            continue;
        DestroyAgentOf(record);
        ReleaseAgentRecord(record);
        if (IsTransient(*record))
            DeleteAgentRecord(record);
    }
    PropertySet::ProcessPendingCallbacks();

    if (mbActive)
        SceneOpenState::OpenList().Remove(this);
    DestroyCameraLayers();
    // The scene's own lock and reference go last, once it is closed.
    const SceneOpenState::Locks released = SceneOpenState::TakeLocks(this);
    mbActive = false;
    SceneOpenState::SetCloseRunning(this, false);
}

void Scene::DestroyAgentOf(AgentInfo* record) {
    if (!record->mpAgent)
        return;
    record->mpAgent->DetachAll(false);
    Agent::DestroyAgent(record->mpAgent);
    record->mpAgent = nullptr;
}

void Scene::QueueAgentDeletion(const Ptr<Agent>& agent) {
    if (!agent)
        return;
    // Closing destroys every agent of the scene in its own order.
    if (mbClosing) {
        ConsolePrintf("ERROR: scene \"%s\" is closing: agent \"%s\" is not queued for destruction\n", mName.c_str(),
                      agent->GetName().c_str());
        return;
    }
    for (const Ptr<Agent>& queued : mAgentsToDelete)
        if (queued.Get() == agent.Get())
            return;
    mAgentsToDelete.PushBack(agent);
}

void Scene::ForgetAgentDeletion(const Agent* agent) {
    for (int32_t i = mAgentsToDelete.GetSize() - 1; i >= 0; --i)
        if (mAgentsToDelete[i].Get() == agent)
            mAgentsToDelete.RemoveElement(i);
}

void Scene::ProcessAgentDeletions() {
    if (mAgentsToDelete.GetSize() == 0)
        return;
    // Agents queued while these are deleted wait for the next pass.
    std::vector<WeakPtr<Agent>> queued;
    queued.reserve(size_t(mAgentsToDelete.GetSize()));
    for (const Ptr<Agent>& agent : mAgentsToDelete)
        queued.emplace_back(agent.Get());
    mAgentsToDelete.Truncate(0);

    const SceneOpenState::AgentDeletionWalk walk;
    for (const WeakPtr<Agent>& weak : queued) {
        Agent* const agent = weak.Get();
        AgentInfo* const record = agent ? FindAgentInfo(agent->GetNameSymbol()) : nullptr;
        if (!record)
            continue;
        DestroyAgentOf(record);
        ReleaseAgentRecord(record);
        DeleteAgentRecord(record);
    }
}

void Scene::ReleaseAgentRecord(AgentInfo* record) {
    PropertySet* const runtime = record->mhRuntimeProps.IsLoaded() ? record->mhRuntimeProps.Get() : nullptr;
    if (!runtime)
        return;
    const bool bTransient = IsTransient(*record);
    if (bTransient)
        runtime->ClearKeys(true);
    if (IsHeldElsewhere(record->mhRuntimeProps.GetHandleObjectInfo())) {
        runtime->ClearParents(0);
        return;
    }
    if (!bTransient && !(mFlags & kFlagExcludeFromSaveGames)) {
        runtime->RemoveKeysMatchingParents();
        if (!OnlyStartVisibilityChanged(*runtime)) {
            // An empty set stays too: it carries nothing.
            runtime->ClearParents(0);
            return;
        }
    }
    runtime->Clear(0);
    HandleObjectInfo* const info = record->mhRuntimeProps.GetHandleObjectInfo();
    MarkReleasable(info);
    record->mhRuntimeProps.Clear();
}
