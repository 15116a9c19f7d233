/*
 * Builds, looks up and tears down a scene's agent records. Each record sits in two structures at
 * once: mAgentList keeps the order and is walked to free the records, while mAgentMap finds them
 * by name symbol. AddAgentInfo enters a record in both and DeleteAgentRecord takes it out of both.
 * Lookups go through the map and give a null or empty result for an unknown name.
 */
#include "GameEngine/scene/Scene.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/scene/Agent.h"

#include <new>

// ---- Records ------------------------------------------------------------------------------

void* Scene::AgentInfo::operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }

void Scene::AgentInfo::operator delete(void* block) noexcept { EngineHeap::Free(block); }

void* Scene::operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }

void Scene::operator delete(void* block) noexcept { EngineHeap::Free(block); }

// ---- Lifetime -----------------------------------------------------------------------------

Scene::Scene() = default;

Scene::~Scene() {
    // Close needs a scene that is still whole, so it comes before the teardown below.
    if (mbActive)
        Close();
    ClearWeakPointers();
    DestroyObjectSets();
    DestroyCameraLayers();
    ReleaseRenderLists();
    // DeleteAgentRecord unlinks the head before freeing it, so each pass meets a new head until
    // the list is empty.
    while (AgentInfo* const record = mAgentList.GetHead())
        DeleteAgentRecord(record);
    mAgentsToDelete.Truncate(0);
    mpSceneAgent = nullptr;
    mpAudioListenerAgent = nullptr;
    mpAudioPlayerOriginAgent = nullptr;
    mpHandleInfo = nullptr;
}

// ---- Queries ------------------------------------------------------------------------------

Scene::AgentInfo* Scene::FindAgentInfo(Symbol name) { return mAgentMap.Find(name); }

Ptr<Agent> Scene::GetSceneAgent() const {
    // The scene agent is found by the scene's own name, so its record's name and mName must change
    // together.
    const AgentInfo* const record = mAgentMap.Find(Symbol(mName));
    return record ? record->mpAgent : Ptr<Agent>();
}

float Scene::GetTime() const { return mPreloadTimer.GetTime(); }

Handle<PropertySet> Scene::GetAgentSceneProps(const String& name) {
    AgentInfo* const record = FindAgentInfo(Symbol(name));
    return record ? record->mAgentSceneProps.GetHandle() : Handle<PropertySet>();
}

Handle<PropertySet> Scene::GetAgentRuntimeProps(const String& name) {
    AgentInfo* const record = FindAgentInfo(Symbol(name));
    return record ? record->mhRuntimeProps : Handle<PropertySet>();
}

Handle<Scene> Scene::GetHandle() const {
    return mpHandleInfo ? Handle<Scene>(HandleBase::ConstructFromInfo(mpHandleInfo)) : Handle<Scene>();
}

String Scene::GetRuntimePropertySetName(const AgentInfo& record) const {
    // The quotes are part of the name: agent Door in scene Hall gives "Door:Hall" Runtime
    // Properties.
    String name = "\"";
    name += record.mAgentName;
    name += ":";
    name += mName;
    name += "\" Runtime Properties";
    return name;
}

// ---- Building ------------------------------------------------------------------------------

void Scene::SetName(const String& name) { mName = name; }

Scene::AgentInfo* Scene::AddAgentInfo(const String& name) {
    const Symbol symbol(name);
    if (mAgentMap.Find(symbol)) {
        ConsolePrintf("ERROR: scene \"%s\": a second agent named \"%s\" is refused\n", mName.c_str(), name.c_str());
        return nullptr;
    }
    // The class's operator new is noexcept, so a failed allocation yields null here instead of
    // throwing.
    AgentInfo* const record = new AgentInfo();
    if (!record)
        return nullptr;
    record->mAgentName = name;
    // The map orders records by this symbol, so it must be set before the insert.
    record->mAgentNameSymbol = symbol;
    mAgentList.PushBack(record);
    mAgentMap.insert(*record);
    return record;
}

void Scene::AddReferencedSceneEntry(const Handle<Scene>& scene) {
    if (HandleLock<Scene>* const entry = mReferencedScenes.AddElement())
        *entry = scene;
}

void Scene::DeleteAgentRecord(AgentInfo* record) {
    if (!record)
        return;
    mAgentList.Remove(record);
    // The map's hook lies inside the record, so it must be unlinked before the memory goes.
    if (record->is_linked())
        record->unlink();
    delete record;
}
