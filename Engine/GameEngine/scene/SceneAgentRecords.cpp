// Agent records changed while a scene is open: records added at run time,
// duplicated agents, locations and visibility captured into a record or
// restored from it, renamed and reordered records.

#include "GameEngine/scene/Scene.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"

#include <cstdio>
#include <vector>

// Named, not anonymous: the folder is compiled in unity batches.
namespace SceneRecordsDetail {

constexpr uint32_t kCaptureLocation = 1;
constexpr uint32_t kCaptureVisibility = 2;
// A props set with this bit stands for its parents.
constexpr uint32_t kParentsOnlyFlag = 2;
// Sets left out when a duplicate is made from its origin record.
constexpr uint32_t kNotDuplicatedFlag = PropertySet::eFlag_NotPropagated;

// The record's location, or the default of a new record.
LocationInfo LocationOf(PropertySet& props) {
    LocationInfo info;
    props.GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
    return info;
}

// The record's parents become props' parents (props flagged so) or props.
void SetRecordParents(Scene::AgentInfo& record, const Handle<PropertySet>& props) {
    PropertySet& own = record.mAgentSceneProps;
    own.ClearParents(0);
    PropertySet* const set = props.Get();
    if (set && (set->GetFlags() & kParentsOnlyFlag)) {
        std::vector<Handle<PropertySet>> parents;
        for (const PropertySet::ParentInfo& parent : set->GetParentList())
            parents.push_back(parent.mhParent);
        for (const Handle<PropertySet>& parent : parents)
            own.AddParent(parent);
        return;
    }
    own.AddParent(props);
}

// The copy's name: the one asked for, else the naming function's answer,
// else a unique one.
String NameOfDuplicate(Scene& scene, const Ptr<Agent>& source, const Scene::DuplicateOptions& options) {
    String name = options.mNewName;
    if (name.empty() && options.mNameFunction > 0)
        name = ScriptManager::PCallRefForText(options.mNameFunction, source->GetName());
    if (name.empty())
        name = scene.MakeUniqueAgentName(source->GetName(), options.mPrefix);
    return name;
}

// The sets a copy inherits from, the first being its base: the source's
// class sets, or, from the origin of a referenced source, the parents of its
// scene record's set (`origin`) less those never duplicated.
Set<Handle<PropertySet>> ParentsOfDuplicate(const Ptr<Agent>& source, bool bFromOrigin, Handle<PropertySet>& origin) {
    Set<Handle<PropertySet>> parents = source->GetClassProperties();
    if (!bFromOrigin || !source->IsReferenced())
        return parents;
    for (const Handle<PropertySet>& parent : parents) {
        const PropertySet* const set = parent.Get();
        if (set && set->HasFlags(Scene::kScenePropsFlag)) {
            origin = parent;
            break;
        }
    }
    if (PropertySet* const originSet = origin.Get()) {
        parents.clear();
        for (const PropertySet::ParentInfo& parent : originSet->GetParentList()) {
            const PropertySet* const set = parent.mhParent.Get();
            if (!set || !set->HasFlags(kNotDuplicatedFlag))
                parents.insert(parent.mhParent);
        }
    }
    return parents;
}

// Where a copy starts: the source's local transform when the copy is
// attached, else its global one.
Transform SourceTransform(Node* sourceNode, bool bAttached) {
    if (!sourceNode)
        return Transform();
    if (bAttached)
        return sourceNode->GetLocalTransform();
    sourceNode->UpdateGlobalTransform();
    return sourceNode->GetGlobalTransform();
}

// The agents of the nodes attached below `node`, other than `skipped`; held
// weakly, as copying one runs scripts that may destroy the others.
std::vector<WeakPtr<Agent>> AttachedAgents(Node* node, const Agent* skipped) {
    std::vector<WeakPtr<Agent>> agents;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        Agent* const agent = child->GetAgent();
        if (agent && agent != skipped)
            agents.emplace_back(agent);
    }
    return agents;
}

} // namespace SceneRecordsDetail


Scene::AgentInfo* Scene::AddAgentRecord(const String& name, const Handle<PropertySet>& props,
                                        const Vector3& position, const Quaternion& rotation, bool bTransient,
                                        bool bHidden, const Map<String, String>& remap) {
    const Transform start(rotation, position);
    if (AgentInfo* const existing = FindAgentInfo(Symbol(name))) {
        if (!bTransient)
            return existing;
        PropertySet& own = existing->mAgentSceneProps;
        LocationInfo info = SceneRecordsDetail::LocationOf(own);
        info.SetInitialLocalTransform(start);
        own.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
        own.SetKeyBool(SceneKeys::Transient(), true);
        SceneRecordsDetail::SetRecordParents(*existing, props);
        return existing;
    }

    AgentInfo* const record = new AgentInfo();
    if (!record)
        return nullptr;
    PropertySet& own = record->mAgentSceneProps;
    own.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), LocationInfo());
    own.SetKeyBool(SceneKeys::Transient(), false);
    own.SetKeyBool(SceneKeys::StartVisibility(), true);
    record->mAgentName = name;
    record->mAgentNameSymbol = Symbol(name);
    LocationInfo info;
    info.SetInitialLocalTransform(start);
    own.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
    own.SetKeyBool(SceneKeys::Transient(), bTransient);
    own.SetKeyBool(SceneKeys::StartVisibility(), !bHidden);
    if (!remap.empty())
        own.SetKeyValue<Map<String, String>>(SceneKeys::IdleAgentRemap(), remap);
    SceneRecordsDetail::SetRecordParents(*record, props);
    mAgentList.PushBack(record);
    mAgentMap.insert(*record);
    return record;
}

Scene::AgentInfo* Scene::AddAgentRecord(const String& name, const Handle<PropertySet>& props) {
    return AddAgentRecord(name, props, Vector3(), Quaternion(), false, false, Map<String, String>());
}

Ptr<Agent> Scene::CreateRuntimeAgent(const String& name, const Handle<PropertySet>& props, const Vector3& position,
                                     const Quaternion& rotation, bool bTransient, bool bHidden,
                                     const Map<String, String>& remap) {
    AgentInfo* const record = AddAgentRecord(name, props, position, rotation, bTransient, bHidden, remap);
    if (!record)
        return Ptr<Agent>();
    if (!record->mpAgent)
        CreateAgent(record);
    Agent::ProcessPendingAgents();
    // The pass may have run scripts: the record is looked up again.
    AgentInfo* const after = FindAgentInfo(Symbol(name));
    return after ? after->mpAgent : Ptr<Agent>();
}

String Scene::MakeUniqueAgentName(const String& name, const String& prefix) {
    String base = prefix;
    base += "_";
    base += name;
    String result = base;
    int32_t counter = 0;
    while (Agent::FindAgent(Symbol(result))) {
        ++counter;
        char digits[16];
        snprintf(digits, sizeof(digits), "%d", counter);
        result = base;
        result += digits;
    }
    return result;
}

Ptr<Agent> Scene::DuplicateAgent(const Ptr<Agent>& source, const DuplicateOptions& options) {
    if (!mbActive || !source)
        return Ptr<Agent>();
    // The naming function and the new agent's set-up run scripts, which may
    // close the scene or destroy the source.
    const WeakPtr<Agent> held(source.Get());
    const String name = SceneRecordsDetail::NameOfDuplicate(*this, source, options);
    if (!mbActive || !held.Get() || Agent::FindAgent(Symbol(name)))
        return Ptr<Agent>();

    Handle<PropertySet> origin;
    Set<Handle<PropertySet>> parents = SceneRecordsDetail::ParentsOfDuplicate(source, options.mbFromOrigin, origin);
    if (parents.empty())
        return Ptr<Agent>();
    const Handle<PropertySet> base = *parents.begin();
    if (!base.Get())
        return Ptr<Agent>();
    parents.erase(parents.begin());
    if (!options.mbAllParents)
        parents.clear();

    Node* const sourceNode = source->GetNode();
    const Transform transform = SceneRecordsDetail::SourceTransform(sourceNode, options.mpAttachTo != nullptr);
    AgentInfo* const record =
        AddAgentRecord(name, base, transform.mTrans, transform.mRot, true, false, Map<String, String>());
    if (!record)
        return Ptr<Agent>();
    PropertySet& own = record->mAgentSceneProps;
    for (const Handle<PropertySet>& parent : parents)
        own.AddParent(parent);

    if (options.mbCopyKeys) {
        if (const PropertySet* const originSet = origin.IsLoaded() ? origin.Get() : nullptr)
            own.CopyKeysAndParentsFrom(*originSet, PropertySet::eCopy_MissingKeysOnly);
        if (const PropertySet* const baseSet = source->GetBaseProperties().Get())
            own.CopyKeysAndParentsFrom(*baseSet, PropertySet::eCopy_MissingKeysOnly);
        own.SetKeyBool(SceneKeys::Transient(), true);
    }

    Node* const attachTo = options.mpAttachTo;
    LocationInfo info = SceneRecordsDetail::LocationOf(own);
    Agent* const attachAgent = attachTo ? attachTo->GetAgent() : nullptr;
    info.mAttachmentAgent = attachAgent ? attachAgent->GetName() : String();
    info.mAttachmentNode = attachTo ? attachTo->GetName() : Symbol();
    own.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);

    CreateAgent(record);
    Agent::ProcessPendingAgents();

    // The pass may have run scripts: the record is looked up again.
    AgentInfo* const made = FindAgentInfo(Symbol(name));
    if (!made || !made->mpAgent)
        return Ptr<Agent>();
    const WeakPtr<Agent> copy(made->mpAgent.Get());
    if (options.mbChildren && held.Get() && held->GetNode() && copy->GetNode()) {
        DuplicateOptions childOptions = options;
        childOptions.mNewName = String();
        for (const WeakPtr<Agent>& child : SceneRecordsDetail::AttachedAgents(held->GetNode(), held.Get())) {
            if (!copy.Get() || !copy->GetNode())
                break;
            childOptions.mpAttachTo = copy->GetNode();
            if (child.Get())
                DuplicateAgent(Ptr<Agent>(child.Get()), childOptions);
        }
    }
    return Ptr<Agent>(copy.Get());
}

void Scene::CaptureAgentInfo(const Ptr<Agent>& agent, uint32_t flags) {
    if (!agent)
        return;
    AgentInfo* const record = FindAgentInfo(agent->GetNameSymbol());
    if (!record)
        return;
    // Changes written to the agent's sets this frame reach its node and
    // visibility first, so that the capture sees them.
    if (PropertySet* const agentRuntime = agent->GetRuntimeProperties())
        agentRuntime->CallModifiedKeyCallbacks(true);
    PropertySet& own = record->mAgentSceneProps;
    if (flags & SceneRecordsDetail::kCaptureLocation) {
        // Read before the record's own key goes: the runtime set may only
        // inherit it.
        PropertySet* const runtime = record->mhRuntimeProps.IsLoaded() ? record->mhRuntimeProps.Get() : nullptr;
        LocationInfo info;
        const bool bFound = runtime && runtime->GetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
        own.RemoveKey(SceneKeys::LocationInfo());
        if (bFound) {
            if (Node* const node = agent->GetNode())
                info.SetInitialLocalTransform(node->GetLocalTransform());
            own.SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
        }
    }
    if (flags & SceneRecordsDetail::kCaptureVisibility) {
        own.RemoveKey(SceneKeys::StartVisibility());
        own.SetKeyBool(SceneKeys::StartVisibility(), !agent->IsHidden());
    }
}

void Scene::RestoreAgent(const Ptr<Agent>& agent, uint32_t flags) {
    if (!agent)
        return;
    AgentInfo* const record = FindAgentInfo(agent->GetNameSymbol());
    if (!record)
        return;
    PropertySet& own = record->mAgentSceneProps;
    if (flags & SceneRecordsDetail::kCaptureLocation) {
        const LocationInfo info = SceneRecordsDetail::LocationOf(own);
        if (PropertySet* const runtime = record->mhRuntimeProps.Get()) {
            runtime->SetKeyValue<LocationInfo>(SceneKeys::LocationInfo(), info);
            runtime->CallModifiedKeyCallbacks(true);
        }
    }
    if (flags & SceneRecordsDetail::kCaptureVisibility) {
        bool bVisible = true;
        if (own.GetKeyBool(SceneKeys::StartVisibility(), bVisible)) {
            // At once, as the location: the hidden flag agrees with the key
            // before the caller reads either.
            if (PropertySet* const agentProps = agent->GetAgentProperties()) {
                agentProps->SetKeyBool(SceneKeys::RuntimeVisible(), bVisible);
                agentProps->CallModifiedKeyCallbacks(true);
            }
        }
    }
}

void Scene::RestoreAllAgents(uint32_t flags) {
    // Restoring runs callbacks: walk the agents as they were.
    std::vector<Ptr<Agent>> agents;
    for (AgentInfo* record : mAgentList)
        if (record->mpAgent)
            agents.push_back(record->mpAgent);
    for (const Ptr<Agent>& agent : agents)
        RestoreAgent(agent, flags);
}

void Scene::RenameAgentRecord(Symbol oldName, const String& newName) {
    AgentInfo* const record = FindAgentInfo(oldName);
    if (!record)
        return;
    const Symbol newSymbol(newName);
    if (const AgentInfo* const other = FindAgentInfo(newSymbol); other && other != record) {
        ConsolePrintf("ERROR: scene \"%s\": agent \"%s\" is not renamed to \"%s\", a record of that name exists\n",
                      mName.c_str(), record->mAgentName.c_str(), newName.c_str());
        return;
    }
    record->unlink();
    record->mAgentName = newName;
    record->mAgentNameSymbol = newSymbol;
    mAgentMap.insert(*record);
    if (!record->mhRuntimeProps.IsEmpty())
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get())
            cache->Rename(record->mhRuntimeProps.GetObjectResourceAddress(),
                          Symbol(GetRuntimePropertySetName(*record)));
    if (record->mpAgent)
        record->mpAgent->Rename(newName);
}

void Scene::Rename(const String& newName) {
    RenameAgentRecord(Symbol(mName), newName);
    mName = newName;
}

void Scene::MoveAgentRecordBefore(const String& name, const String& beforeName) {
    AgentInfo* const record = FindAgentInfo(Symbol(name));
    if (!record || name == beforeName)
        return;
    AgentInfo* before = nullptr;
    for (AgentInfo* candidate : mAgentList) {
        if (candidate->mAgentName == beforeName) {
            before = candidate;
            break;
        }
    }
    if (!before)
        return;
    // Rebuilt in order: the list has no insert-before.
    std::vector<AgentInfo*> order;
    for (AgentInfo* candidate : mAgentList)
        if (candidate != record)
            order.push_back(candidate);
    while (AgentInfo* const head = mAgentList.GetHead())
        mAgentList.Remove(head);
    for (AgentInfo* candidate : order) {
        if (candidate == before)
            mAgentList.PushBack(record);
        mAgentList.PushBack(candidate);
    }
}

void Scene::GetAgentNames(Set<String>& out) const {
    for (AgentInfo* record : mAgentList)
        out.insert(record->mAgentName);
}
