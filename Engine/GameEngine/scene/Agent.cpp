/*
 * Creates, names, links, sets up and destroys agents. A new agent enters a live list, a pending
 * list and a set ordered by name; ProcessPendingAgents later sets up those whose scene is active
 * and registers the callback for their stored location. From then on properties steer the agent: a
 * changed location info moves its node through OnLocationInfoChanged, and a changed visible key
 * calls SetVisible. DestroyAgent takes the links apart and runs the destroy callbacks before the
 * destructor removes the agent from the registry.
 */
#include "GameEngine/scene/Agent.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/AgentAnimationService.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SaveLoadManager.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <vector>

static_assert(sizeof(Agent) <= kAgentBlockSize, "the \"Agent\" pool's blocks must hold an agent");

// Picks out the hook in Agent that belongs to the by-name set; EnterByName and LeaveByName depend
// on the same one.
struct TagAgentSet {};

// The process-wide agent state: every live agent, the agents waiting for
// their first set-up, and the agents by name.
struct AgentRegistry {
    // Property-set flag bits this file sets.
    static constexpr uint32_t kTransientSetFlag = 0x80000;
    static constexpr uint32_t kNewAgentSetFlag = 0x80;
    static constexpr uint32_t kAgentSetFlags = 0x28280;
    static constexpr uint32_t kNotClassPropertiesFlags = 0x8010000;
    static constexpr uint32_t kFlaggedPropertiesFlag = 0x1;
    // A record the object cache must not unload: dirty, freed when unreferenced, loading.
    static constexpr uint32_t kKeepRecordFlags =
        eHandleFlag_Dirty | eHandleFlag_FreeWhenUnreferenced | eHandleFlag_Loading;

    // A location under the same parent moves the node only beyond these.
    static constexpr float kRotationTolerance = 0.001f;
    // Compared with a squared distance, so it stands for a move of 1e-6: a shift of 2e-6 gives
    // 4e-12 and counts, one of 5e-7 gives 2.5e-13 and does not.
    static constexpr float kPositionToleranceSquared = 1e-12f;

    static const Symbol& VisibleKey() {
        static const Symbol key("Runtime: Visible");
        return key;
    }
    static const Symbol& StartVisibilityKey() {
        static const Symbol key("Scene: Start Visibility");
        return key;
    }
    static const Symbol& LocationInfoKey() {
        static const Symbol key("Scene: Location Info");
        return key;
    }
    // Looked up once. A null result is kept as well, so the pool has to exist before the first
    // agent is allocated.
    static BlockPool* Pool() {
        static BlockPool* const pool = BlockPool::FindByName("Agent");
        return pool;
    }
    // Rotations are compared component by component, so q and -q, which turn a vector the same
    // way, count as different. The caller then merely sets the local transform once more.
    static bool LocationDiffers(const Transform& a, const Transform& b) {
        const Quaternion& p = a.mRot;
        const Quaternion& q = b.mRot;
        if (std::fabs(p.x - q.x) > kRotationTolerance || std::fabs(p.y - q.y) > kRotationTolerance ||
            std::fabs(p.z - q.z) > kRotationTolerance || std::fabs(p.w - q.w) > kRotationTolerance)
            return true;
        const Vector3 d = a.mTrans - b.mTrans;
        return d.x * d.x + d.y * d.y + d.z * d.z >= kPositionToleranceSquared;
    }

    // Reads the key straight out of the agent. The name symbol must therefore not change while the
    // agent is linked in the set; Rename takes it out first.
    struct NameOf {
        using type = Symbol;
        const Symbol& operator()(const Agent& agent) const { return agent.mNameSymbol; }
    };
    using AgentSet = IntrusiveSet<Symbol, Agent, TagAgentSet, std::less<Symbol>, NameOf>;

    LinkedList<Agent, 0> mAgents;
    LinkedList<Agent, 1> mPending;
    AgentSet mByName;
    // Kept in step by EnterByName and LeaveByName, which change it only when the agent really
    // joins or leaves the set.
    uint32_t mByNameCount = 0;
    CallbackList mDestroyed;
    // Turns away a pass that set-up code or a drained call starts from inside a running one.
    bool mbProcessingPending = false;

    static AgentRegistry& Get() {
        static AgentRegistry registry;
        return registry;
    }

    // The head of the list has no predecessor, just like an agent that is not linked at all, so it
    // is compared separately.
    bool IsPending(Agent* agent) const {
        return mPending.GetHead() == agent || LinkedList<Agent, 1>::Links(agent).mpPrev != nullptr;
    }
    // When the insertion is refused the agent stays unlinked and uncounted, and LeaveByName later
    // finds its hook unlinked and does nothing.
    void EnterByName(Agent* agent) {
        if (mByName.insert(*agent).second)
            ++mByNameCount;
    }
    void LeaveByName(Agent* agent) {
        if (!agent->IntrusiveSetHook<TagAgentSet>::is_linked())
            return;
        agent->IntrusiveSetHook<TagAgentSet>::unlink();
        --mByNameCount;
    }
};

// ---- Allocation ---------------------------------------------------------------------------

void* Agent::operator new(size_t size) noexcept {
    // The operator is noexcept, so a null result makes the new expression skip the constructor and
    // yield null. Create tests for exactly that.
    BlockPool* const pool = AgentRegistry::Pool();
    return pool ? pool->Alloc(uint32_t(size), "Agent") : nullptr;
}

void Agent::operator delete(void* block) noexcept {
    if (block)
        AgentRegistry::Pool()->Free(block);
}

// ---- Creation and teardown ----------------------------------------------------------------

Ptr<Agent> Agent::Create(const String& name, Scene* scene) {
    Agent* const agent = new Agent();
    if (!agent)
        return nullptr;
    AgentRegistry& registry = AgentRegistry::Get();
    registry.mAgents.PushBack(agent);
    registry.mPending.PushBack(agent);
    agent->mAgentTransientProps.GetHandle();
    agent->mAgentTransientProps.SetFlags(AgentRegistry::kTransientSetFlag);

    agent->mName = name;
    agent->mNameSymbol = Symbol(name);
    agent->mpScene = scene;
    // An agent is returned even when no node could be made, which is why the other methods test
    // mpNode before they use it.
    if (Node* const node = Node::Create()) {
        agent->mpNode = node;
        node->SetAgent(agent);
        node->SetName(agent->mNameSymbol);
    }
    // Comes after mNameSymbol is set, because the set files the agent under that symbol.
    registry.EnterByName(agent);
    return agent;
}

Handle<PropertySet> Agent::CreateAgentProperties(const String& name) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return Handle<PropertySet>();
    // The quotes are part of the name: for an agent called Door the text is "Door:Door" Agent
    // Properties. The same agent name thus leads to the same address, and a set still loaded there
    // is reused and cleared rather than made anew.
    String setName = "\"";
    setName += name;
    setName += ":";
    setName += name;
    setName += "\" Agent Properties";
    const Symbol setSymbol(setName);
    // No file names the set: messages name it by this text.
    SymbolTexts::Remember(setSymbol, setName.c_str());
    const ResourceAddress address(eResourceAddress_QbCache, setSymbol);
    MetaClassDescription* const type = GetMetaClassDescription<PropertySet>();

    Handle<PropertySet> handle;
    registry->GetHandle(handle, address, type);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (!info || !info->IsLoaded() || !info->GetObject()) {
        PropertySet* const created = new PropertySet();
        if (!created)
            return Handle<PropertySet>();
        created->SetFlags(AgentRegistry::kNewAgentSetFlag);
        // Without a usable record the registry is asked to make one for the new set. The null
        // record is shared, so it must not be filled in itself.
        if (!info || info == HandleObjectInfoRegistry::GetNullRecord()) {
            registry->SetObject(handle, address, created, type);
            info = handle.GetHandleObjectInfo();
            // The handle does not lead to the new set, so it still belongs to this function and is
            // deleted here.
            if (!info || info->GetObject() != created) {
                delete created;
                return Handle<PropertySet>();
            }
            info->SetFlags(eHandleFlag_Loaded);
        } else {
            // The record exists but holds no loaded object. It is filled in place, so handles that
            // already point at it reach the new set.
            info->ResetLoadState();
            info->ClearFlags(eHandleFlag_NotLoaded);
            info->SetFlags(eHandleFlag_Loaded);
            info->SetHandleObjectPointer(created);
        }
    }
    PropertySet* const set = static_cast<PropertySet*>(info->GetObject());
    set->SetFlags(AgentRegistry::kAgentSetFlags);
    set->Clear(0);
    // The dirty mark keeps the object cache from unloading a set that could not be read back from
    // a file. DestroyAgent takes the mark away before it decides whether the record can go.
    info->SetDirty(true);
    return handle;
}

void Agent::SetPropertySets(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps) {
    mhAgentProps = agentProps;
    mhRuntimeProps = runtimeProps;
    // The link from the agent's set to the runtime set lasts until DestroyAgent replaces it with
    // an empty handle.
    if (PropertySet* const set = mhAgentProps.Get())
        set->SetRedirect(runtimeProps);
}

void Agent::DestroyAgent(Ptr<Agent>& agentRef) {
    Agent* const agent = agentRef.Get();
    // A destroy callback may ask for the same agent again; the flag makes that second call return
    // without touching anything.
    if (!agent || agent->mbDestroying)
        return;
    agent->mbDestroying = true;
    // Moves the attached nodes directly, without rewriting the location infos of the agents they
    // belong to.
    agent->DetachAll(false);

    MetaClassDescription* const type = GetMetaClassDescription<Agent>();
    // The agent is already unlinked here but still has its node, name and properties, so callbacks
    // can read them. The process-wide callbacks run before the agent's own.
    AgentRegistry::Get().mDestroyed.Call(agent, type);
    agent->mDestroyCallbacks.Call(agent, type);
    // Before the node's objects go: the agent's selectable leaves the
    // other triggers without exit calls.
    Trigger::ForgetAgent(agent);

    if (agent->mpNode) {
        // Its modules stop their controllers; the scripts waiting on them
        // go on at the next pass over the threads.
        const ScriptManager::DeferredResumes deferred;
        agent->mpNode->DeleteAllObjData();
    }

    // A script still holding the agent's table keeps a dead reference; the
    // Lua collector frees the script object.
    if (agent->mScriptLockCount > 0)
        ScriptObject::Unbind(agent);

    // This copy keeps the record in reach while the agent's own locking handle is cleared. That
    // lock has to be gone before the lock count is tested below.
    Handle<PropertySet> props = agent->mhAgentProps;
    agent->mhAgentProps.Clear();
    HandleObjectInfo* const info = props.GetHandleObjectInfo();
    if (PropertySet* const set = info && info->IsLoaded() ? static_cast<PropertySet*>(info->GetObject()) : nullptr) {
        set->SetRedirect(Handle<PropertySet>());
        set->Clear(0);
        info->SetDirty(false);
        // The record goes only when nothing else needs it: no flag that keeps it, no lock, an
        // object to unload and no load under way. Otherwise it stays, with its set cleared.
        const bool unloadable = !info->HasFlags(AgentRegistry::kKeepRecordFlags) && info->GetLockCount() <= 0 &&
                                info->GetObject() && !info->HasPendingAsyncLoad();
        if (ObjectCacheManager* const cache = ObjectCacheManager::Get(); cache && unloadable) {
            cache->UnloadRecord(info);
            cache->ReleaseAndFree(props);
        }
    }

    // Its destroy callbacks may have queued it again.
    if (agent->mpScene)
        agent->mpScene->ForgetAgentDeletion(agent);
    // The caller's reference is given up while the agent, whose count it changes, still exists.
    // The raw pointer carries the agent to the delete.
    agentRef = nullptr;
    delete agent;
}

Agent::~Agent() {
    // Done first, so that whoever holds a WeakPtr sees null while the rest is taken down.
    ClearWeakPointers();
    if (mpNode)
        mpNode->DeleteAllObjData();
    AgentRegistry& registry = AgentRegistry::Get();
    registry.mAgents.Remove(this);
    registry.mPending.Remove(this);
    mhRuntimeProps.Clear();
    mhAgentProps.Clear();
    mpScene = nullptr;
    if (mpNode) {
        // Other references may keep the node alive after the agent. Its pointer back is cleared,
        // but only if it still names this agent.
        if (mpNode->GetAgent() == this)
            mpNode->SetAgent(nullptr);
        mpNode = nullptr;
    }
    registry.LeaveByName(this);
}

// ---- Lookup -------------------------------------------------------------------------------

Ptr<Agent> Agent::FindAgent(Symbol name) { return AgentRegistry::Get().mByName.Find(name); }

// Measures the agents in the by-name set only, and gives 0 when it is empty.
size_t Agent::GetLongestName() {
    size_t longest = 0;
    for (const Agent& agent : AgentRegistry::Get().mByName)
        longest = std::max(longest, agent.mName.size());
    return longest;
}

uint32_t Agent::GetLiveCount() { return AgentRegistry::Get().mAgents.GetCount(); }

// A snapshot of plain pointers in creation order. It holds no references, so an entry is good only
// until its agent is destroyed.
std::vector<Agent*> Agent::GetAll() {
    std::vector<Agent*> agents;
    for (Agent* const agent : AgentRegistry::Get().mAgents)
        agents.push_back(agent);
    return agents;
}

uint32_t Agent::GetPendingCount() { return AgentRegistry::Get().mPending.GetCount(); }

CallbackList& Agent::GetAgentDestroyedCallbacks() { return AgentRegistry::Get().mDestroyed; }

Node* Agent::GetNode() const { return mpNode.Get(); }

PropertySet* Agent::GetAgentProperties() const { return mhAgentProps.Get(); }

PropertySet* Agent::GetRuntimeProperties() const { return mhRuntimeProps.Get(); }

Transform Agent::GetWorldTransform() { return mpNode ? mpNode->GetGlobalTransform() : Transform(); }

Vector3 Agent::GetWorldPosition() { return GetWorldTransform().mTrans; }

Quaternion Agent::GetWorldRotation() { return GetWorldTransform().mRot; }

// The first of the runtime set's parents, in the order of the handle set; an empty handle when
// there is no runtime set or it has no parent. Rename relies on it to reach the location kept in
// the scene record.
Handle<PropertySet> Agent::GetBaseProperties() {
    PropertySet* const runtime = GetRuntimeProperties();
    if (!runtime)
        return Handle<PropertySet>();
    Set<Handle<PropertySet>> parents;
    runtime->GetParents(parents, false);
    return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

// Goes two steps up: from the runtime set to its base set, and from there to the parents of the
// base set.
Set<Handle<PropertySet>> Agent::GetClassProperties() {
    Set<Handle<PropertySet>> result;
    const Handle<PropertySet> base = GetBaseProperties();
    PropertySet* const baseSet = base.Get();
    if (!baseSet)
        return result;
    Set<Handle<PropertySet>> parents;
    baseSet->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) {
        const PropertySet* const set = parent.Get();
        // A parent whose set cannot be reached is kept, because its flags cannot be read.
        if (!set || !set->HasFlags(AgentRegistry::kNotClassPropertiesFlags))
            result.insert(parent);
    }
    return result;
}

Handle<PropertySet> Agent::FindFlaggedProperties() {
    Handle<PropertySet> found;
    std::deque<Handle<PropertySet>> queue;
    queue.push_back(mhRuntimeProps);
    // Breadth first, each set once: stored parents may lead back.
    std::vector<const PropertySet*> seen;
    while (!queue.empty()) {
        const Handle<PropertySet> handle = queue.front();
        queue.pop_front();
        PropertySet* const set = handle.Get();
        if (!set || std::find(seen.begin(), seen.end(), set) != seen.end())
            continue;
        seen.push_back(set);
        // The search does not stop at a hit, so the last flagged set in breadth-first order wins.
        // If the runtime set is flagged and has parents A and B, of which B is flagged too, the
        // result is B.
        if (set->HasFlags(AgentRegistry::kFlaggedPropertiesFlag))
            found = handle;
        for (const PropertySet::ParentInfo& parent : set->GetParentList())
            queue.push_back(parent.mhParent);
    }
    return found;
}

Ptr<Node> Agent::FindBoneNode(Symbol name) {
    if (!mpNode)
        return nullptr;
    // The animation service is asked first. Without it, or when it finds no such bone, the nodes
    // below the agent are searched by name.
    if (AgentAnimationService* const animation = Service<AgentAnimationService>::Get()) {
        if (Node* const bone = animation->FindBoneNode(*this, name))
            return bone;
    }
    // Only the agent's own subtree: a search started at its node would go on
    // to the node's later siblings, which may be other agents.
    return mpNode->FindInSubtree(name);
}

// ---- Attachment ---------------------------------------------------------------------------

bool Agent::AttachToNode(Node* parent, bool bKeepWorld) {
    // The move is not made here. The new parent is written to the runtime set as the names of its
    // agent and node, and OnLocationInfoChanged moves the node in answer. A parent node without an
    // agent could not be named that way and is refused.
    Agent* const parentAgent = parent ? parent->GetAgent() : nullptr;
    if (parent && !parentAgent) {
        ConsolePrintf("ERROR: agent \"%s\" is not attached: the node belongs to no agent\n", mName.c_str());
        return false;
    }
    PropertySet* const runtime = GetRuntimeProperties();
    if (!runtime || !mpNode)
        return false;
    // The node tree refuses a cycle by leaving the node loose; the stored
    // location would then name a parent the agent does not hang below.
    for (const Node* above = parent; above; above = above->GetParent()) {
        if (above == mpNode.Get()) {
            ConsolePrintf("ERROR: agent \"%s\" is not attached below itself\n", mName.c_str());
            return false;
        }
    }

    LocationInfo info;
    // Starts from the stored info, so what is not changed below survives: without bKeepWorld the
    // old local transform is kept and now applies under the new parent.
    runtime->GetKeyValue(AgentRegistry::LocationInfoKey(), info);
    if (parent) {
        info.mAttachmentAgent = parentAgent->GetName();
        info.mAttachmentNode = parent->GetName();
    } else {
        info.mAttachmentAgent.clear();
        info.mAttachmentNode = Symbol("");
    }
    if (bKeepWorld) {
        const Transform world = mpNode->GetGlobalTransform();
        const Transform base = parent ? parent->GetGlobalTransform() : Transform();
        // Solves base * local = world for local. With an unrotated parent at x = 10 and the node
        // at x = 13, the stored local x is 3; without a parent the world transform itself is
        // stored.
        info.mInitialLocalTransform = base.Inverse() * world;
    }
    runtime->SetKeyValue(AgentRegistry::LocationInfoKey(), info);
    // Runs the callbacks now rather than at the next pass. DetachAll depends on this, since it
    // checks right after the call whether the node has moved.
    runtime->CallModifiedKeyCallbacks(true);
    return true;
}

void Agent::Detach(bool bKeepWorld) { AttachToNode(nullptr, bKeepWorld); }

void Agent::DetachAll(bool bThroughProperties) {
    Node* const node = mpNode.Get();
    if (!node)
        return;
    // Each round must take the first child away, or the loop would not end. With
    // bThroughProperties the child's agent is asked first, and the node is moved directly if it is
    // still there afterwards.
    while (Node* const child = node->GetFirstChild()) {
        Agent* const childAgent = child->GetAgent();
        const bool viaAgent = bThroughProperties && childAgent && childAgent != this;
        // Children that are not the agent's own nodes move up to this node's parent and keep their
        // place in the world. The agent's own sub-nodes are set loose, and so is every child when
        // there is no parent.
        if (Node* const parent = node->GetParent(); parent && childAgent != this) {
            if (viaAgent)
                childAgent->AttachToNode(parent, true);
            if (node->GetFirstChild() == child)
                AttachNode(child, parent, true);
        } else {
            if (viaAgent)
                childAgent->Detach(true);
            // The properties may not move the node (no runtime set, no
            // callback yet): free it directly then.
            if (node->GetFirstChild() == child)
                DetachNode(child, true);
        }
    }
    if (node->GetParent()) {
        if (bThroughProperties)
            Detach(true);
        if (node->GetParent())
            DetachNode(node, true);
    }
}

void Agent::OnLocationInfoChanged(const LocationInfo& info) {
    Node* const node = mpNode.Get();
    if (!node)
        return;
    const Ptr<Node> target = GetLocationNode(info);
    // The parent stays the same, which includes having none before and after. The transform is
    // then written only if it differs by more than the tolerances, so tiny differences do not
    // touch the node.
    if (target.Get() == node->GetParent()) {
        if (AgentRegistry::LocationDiffers(node->GetLocalTransform(), info.mInitialLocalTransform))
            node->SetLocalTransform(info.mInitialLocalTransform);
        return;
    }
    // The world position is not kept, because the stored local transform set below decides where
    // the node stands. An info that leads to no node leaves the agent's node loose.
    if (target)
        AttachNode(node, target, false);
    else
        DetachNode(node, false);
    node->SetLocalTransform(info.mInitialLocalTransform);
}

// ---- Visibility ---------------------------------------------------------------------------

void Agent::SetVisible(bool bVisible) {
    // mbHidden holds the opposite of bVisible, so equality here means nothing changes. This also
    // stops the repeated call that arrives when PropagateHidden writes the visible key after
    // calling SetVisible.
    if (mbHidden == !bVisible)
        return;
    mbHidden = !bVisible;
    if (WalkAnimator* const animator = WalkAnimator::Find(this))
        animator->PauseAnimations(mbHidden);
    // The scene's own agent stands for the whole scene, so its state is passed on to the scene.
    if (mpScene && mpScene->GetSceneAgent().Get() == this)
        mpScene->SetHidden(mbHidden);
}

// Walks down from this agent's node, or from one of its sub-nodes when fromNode is given. Own
// sub-nodes are searched with the same agent, and other agents carry on from their own node. A
// node without an agent is passed over together with what hangs below it.
void Agent::PropagateHidden(bool bHidden, Node* fromNode) {
    Node* const from = fromNode ? fromNode : mpNode.Get();
    if (!from)
        return;
    for (Node* child = from->GetFirstChild(); child;) {
        // Fetched before the child is handled: SetVisible and the key write can run callbacks that
        // link the child elsewhere.
        Node* const next = child->GetNextSibling();
        Agent* const childAgent = child->GetAgent();
        if (childAgent == this) {
            PropagateHidden(bHidden, child);
        } else if (childAgent) {
            if (childAgent->mbHidden != bHidden) {
                // The state is set before the key is written, so a callback on that key finds
                // nothing left to change.
                childAgent->SetVisible(!bHidden);
                if (PropertySet* const runtime = childAgent->GetRuntimeProperties())
                    runtime->SetKeyValue<bool>(AgentRegistry::VisibleKey(), !bHidden);
            }
            // Goes on even if this child already had the wanted state, since agents further down
            // may not.
            childAgent->PropagateHidden(bHidden, nullptr);
        }
        child = next;
    }
}

// ---- Names --------------------------------------------------------------------------------

void Agent::SetName(const String& newName) {
    // Only an agent without a scene is renamed directly. Otherwise the request goes to the scene:
    // the scene itself is renamed for its own agent, and the agent's record, found by the old
    // name, for another.
    if (!mpScene) {
        Rename(newName);
        return;
    }
    if (mpScene->GetSceneAgent().Get() == this)
        mpScene->Rename(newName);
    else
        mpScene->RenameAgentRecord(mNameSymbol, newName);
}

void Agent::Rename(const String& newName) {
    AgentRegistry& registry = AgentRegistry::Get();
    const Symbol oldName = mNameSymbol;
    // Taken out before the symbol changes and entered again afterwards. Changing the symbol of a
    // linked agent would break the order that look-ups by name rely on.
    registry.LeaveByName(this);
    mName = newName;
    mNameSymbol = Symbol(newName);
    if (mpNode)
        mpNode->SetName(mNameSymbol);
    registry.EnterByName(this);

    // Agents attached to this one, or to its bones, name it in their stored
    // locations: the runtime set's and the scene record's.
    for (Agent* const attached : GetAttachedAgents()) {
        const Handle<PropertySet> base = attached->GetBaseProperties();
        for (PropertySet* const set : {attached->GetRuntimeProperties(), base.Get()}) {
            LocationInfo* const info =
                set ? set->FindKeyValueAs<LocationInfo>(AgentRegistry::LocationInfoKey(), 0) : nullptr;
            if (!info || Symbol(info->mAttachmentAgent) != oldName)
                continue;
            LocationInfo renamed = *info;
            renamed.mAttachmentAgent = newName;
            // The agent's root node carries the agent's name. When Door becomes Gate, an agent
            // attached to Door's root has both names changed, while one attached to Door's bone
            // "hinge" keeps "hinge" as its node.
            if (renamed.mAttachmentNode == oldName)
                renamed.mAttachmentNode = mNameSymbol;
            set->SetKeyValue(AgentRegistry::LocationInfoKey(), renamed);
        }
    }
}

// Finds the agents attached directly to this one or to its sub-nodes. Agents that hang below those
// are not included.
std::vector<Agent*> Agent::GetAttachedAgents() {
    std::vector<Agent*> attached;
    std::vector<Node*> work{mpNode.Get()};
    // The work list grows while it is walked: the agent's own sub-nodes
    // (bones) are looked below, other agents' nodes are not.
    for (size_t i = 0; i < work.size(); ++i) {
        // Read by index, because push_back may move the list's storage. An agent without a node
        // puts a null entry here, which has no owner and so adds nothing.
        Node* const node = work[i];
        Agent* const owner = node ? node->GetAgent() : nullptr;
        if (owner == this) {
            for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                work.push_back(child);
        } else if (owner) {
            attached.push_back(owner);
        }
    }
    return attached;
}

// ---- Set-up -------------------------------------------------------------------------------

void Agent::EnsureRuntimeVisible() {
    PropertySet* const runtime = GetRuntimeProperties();
    // An existing value is left alone, so a state set earlier is not overwritten by the start
    // visibility.
    if (!runtime || runtime->ExistKey(AgentRegistry::VisibleKey(), true))
        return;
    // The value that counts when GetKeyBool supplies none: such an agent starts visible.
    bool bVisible = true;
    runtime->GetKeyBool(AgentRegistry::StartVisibilityKey(), bVisible);
    runtime->SetKeyValue<bool>(AgentRegistry::VisibleKey(), bVisible);
}

void Agent::Setup() {
    // The visible key has to exist before the callbacks are run below, since that run hands its
    // value to SetVisible.
    EnsureRuntimeVisible();
    if (PropertySet* const props = GetAgentProperties()) {
        props->AddKeyCallback(AgentRegistry::VisibleKey(), CreateMethodCallback(this, this, &Agent::SetVisible));
        props->CallAllCallbacks(this);
    }
    // Modules may run scripts that destroy the agent.
    const WeakPtr<Agent> self(this);
    AgentModules::AttachToAgent(this);
    if (!self.Get())
        return;

    // A callback may rebuild the state, whose references then mean nothing.
    const void* const state = ScriptManager::GetLuaState();
    if (!mpScene || !state)
        return;
    // A callback may register or remove others: walk a copy.
    const std::vector<int> hooks = ScriptManager::GetAgentSetupHooks();
    for (const int reference : hooks) {
        // Checked before each hook, as the previous one may have destroyed the agent or replaced
        // the Lua state.
        if (!self.Get() || ScriptManager::GetLuaState() != state)
            return;
        ScriptManager::PCallRef(reference, this, GetMetaClassDescription<Agent>());
    }
}

void Agent::ProcessPendingAgents() {
    AgentRegistry& registry = AgentRegistry::Get();
    if (registry.mbProcessingPending || registry.mPending.IsEmpty())
        return;
    registry.mbProcessingPending = true;

    // Set-up callbacks and drained calls may create, close or destroy
    // agents: walk weak references to the agents pending at the start.
    std::vector<WeakPtr<Agent>> pending;
    pending.reserve(registry.mPending.GetCount());
    for (Agent* agent : registry.mPending)
        pending.emplace_back(agent);

    // A round of its own, so that pending agents have their visible key before the first set-up
    // code runs and looks at another agent.
    for (const WeakPtr<Agent>& weak : pending)
        if (Agent* const agent = weak.Get())
            agent->EnsureRuntimeVisible();

    std::vector<WeakPtr<Agent>> setUp;
    AsyncCallQueue* const calls = AsyncCallQueue::Get();
    for (const WeakPtr<Agent>& weak : pending) {
        Agent* agent = weak.Get();
        // Set-up of an earlier agent, or a call drained after it, may have destroyed this one or
        // taken it off the list.
        if (!agent || !registry.IsPending(agent))
            continue;
        // An agent without a scene, or in an inactive one, stays pending for a later pass. If A
        // and B are in an active scene and C is not, A and B are set up now, while C only gets its
        // location callback below.
        if (agent->mpScene && agent->mpScene->IsActive()) {
            agent->Setup();
            // Fetched again through the weak pointer, because set-up may have destroyed the agent
            // and left the old pointer dangling.
            agent = weak.Get();
            if (agent && registry.IsPending(agent)) {
                registry.mPending.Remove(agent);
                setUp.push_back(weak);
            }
        }
        if (calls)
            calls->Drain(AsyncCallQueue::kMainQueue);
        agent = weak.Get();
        if (!agent)
            continue;
        if (PropertySet* const props = agent->GetAgentProperties()) {
            const MethodOptimizedImpl<Agent, void(const LocationInfo&)> pattern(agent, &Agent::OnLocationInfoChanged);
            // An agent that stays pending comes through here on every pass. Removing the old
            // callback first leaves it with one, not one for each pass.
            props->RemoveKeyCallback(AgentRegistry::LocationInfoKey(), &pattern);
            props->AddKeyCallback(AgentRegistry::LocationInfoKey(),
                                  CreateMethodCallback(agent, agent, &Agent::OnLocationInfoChanged));
        }
    }

    // Nodes are linked only after the whole round of set-ups, since the parent may be an agent
    // that came later in that round.
    for (const WeakPtr<Agent>& weak : setUp) {
        Agent* const agent = weak.Get();
        PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
        if (!runtime || !agent->mpNode)
            continue;
        const LocationInfo* const info = runtime->FindKeyValueAs<LocationInfo>(AgentRegistry::LocationInfoKey());
        if (!info)
            continue;
        if (const Ptr<Node> target = GetLocationNode(*info))
            AttachNode(agent->mpNode, target, false);
    }

    // This and the callbacks after it still run with mbProcessingPending set. A nested call to
    // ProcessPendingAgents returns at once, and agents created here wait for the next pass.
    if (SaveLoadManager* const saves = SaveLoadManager::Get())
        saves->ApplyPendingAgentInfo();
    PropertySet::ProcessPendingCallbacks();
    registry.mbProcessingPending = false;
}

// ---- Type description ---------------------------------------------------------------------

struct AgentDescription {
    // Counts the scripts' holds on the agent. DestroyAgent unbinds the script object only while
    // the count is above zero, so calls to this and RemoveScriptLock must balance.
    static int32_t AddScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        ++static_cast<Agent*>(object)->mScriptLockCount;
        return eMetaOp_Succeed;
    }
    static int32_t RemoveScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
        --static_cast<Agent*>(object)->mScriptLockCount;
        return eMetaOp_Succeed;
    }
    // Appends the agent's name to a fixed prefix in the String that userData points to, and fails
    // when there is none to write to.
    static int32_t GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        String* const out = static_cast<String*>(userData);
        if (!out)
            return eMetaOp_Fail;
        *out = "Agent: ";
        *out += static_cast<Agent*>(object)->mName;
        return eMetaOp_Succeed;
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Entry i here, in types and in names describes the same member. A member added to one must be
    // added to the others at the same place, and the count of 10 in sMembers and in the loop must
    // follow.
    static constexpr uint32_t kOffsets[] = {
        uint32_t(offsetof(Agent, mName)),          uint32_t(offsetof(Agent, mNameSymbol)),
        uint32_t(offsetof(Agent, mpNode)),         uint32_t(offsetof(Agent, mpScene)),
        uint32_t(offsetof(Agent, mhAgentProps)),   uint32_t(offsetof(Agent, mAgentTransientProps)),
        uint32_t(offsetof(Agent, mhRuntimeProps)), uint32_t(offsetof(Agent, mbHidden)),
        uint32_t(offsetof(Agent, mbReferenced)),   uint32_t(offsetof(Agent, mScriptLockCount)),
    };
#pragma GCC diagnostic pop

    // Static because the class description is given the addresses of these entries, which must
    // outlive the call to Build.
    static inline MetaMemberDescription sMembers[10]{};
    static inline MetaOperationDescription sOperations[3]{};

    static void Build(MetaClassDescription& description) {
        // The locked handles are described as plain handles: the lock is the agent's own.
        MetaClassDescription* const props = GetMetaClassDescription<Handle<PropertySet>>();
        // The node and scene pointers share one description, so the pointed-to type cannot be told
        // from it.
        MetaClassDescription* const pointer = GetSharedPtrDescription();
        MetaClassDescription* const types[] = {
            GetMetaClassDescription<String>(), GetMetaClassDescription<Symbol>(),
            pointer,                           pointer,
            props,                             GetMetaClassDescription<PropertySet>(),
            props,                             GetMetaClassDescription<bool>(),
            GetMetaClassDescription<bool>(),   GetMetaClassDescription<int32_t>(),
        };
        static const char* const names[] = {"mName",          "mNameSymbol",          "mpNode", "mpScene",
                                            "mhAgentProps",   "mAgentTransientProps", "mhRuntimeProps",
                                            "mbHidden",       "mbReferenced",         "mScriptLockCount"};
        for (size_t i = 0; i < 10; ++i) {
            ContainerMeta::SetMember(sMembers[i], names[i], kOffsets[i], 0, types[i]);
            description.AddMember(&sMembers[i]);
        }
        // Each operation takes an entry of its own in sOperations, so a fourth needs a larger
        // array.
        ContainerMeta::Install(description, sOperations[0], eMetaOpAddScriptReference, &AddScriptLock);
        ContainerMeta::Install(description, sOperations[1], eMetaOpRemoveScriptReference, &RemoveScriptLock);
        ContainerMeta::Install(description, sOperations[2], eMetaOpGetObjectName, &GetObjectName);
    }

    // Agents are made and destroyed only by Create and DestroyAgent.
    static constexpr MetaObjectOperations kOperations = {};
};

const MetaObjectOperations* MetaClassBuilder<Agent>::GetObjectOperations() { return &AgentDescription::kOperations; }

void MetaClassBuilder<Agent>::Build(MetaClassDescription& description) { AgentDescription::Build(description); }

// The calls are made for their effect, and the returned pointers are dropped.
void RegisterAgentTypeDescriptions() {
    GetMetaClassDescription<Agent>();
    GetMetaClassDescription<LocationInfo>();
}
