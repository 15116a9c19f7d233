#pragma once

// One named game object of a scene: its root scene-graph node, its property
// sets and the modules attached to its node. The scene creates and destroys
// its agents; every live agent is on the agent list, and the agent set finds
// agents by name (the first of a name wins). An agent has no reference count:
// Ptr<Agent> holders have no say in its lifetime, which lasts until
// DestroyAgent; weak pointers notice its death. Main thread only.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/containers/IntrusiveSet.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Node;
class Scene;
struct LocationInfo;
struct TagAgentSet;

class Agent : public WeakPointerID,
              public ListNode<Agent, 0>,
              public ListNode<Agent, 1>,
              public IntrusiveSetHook<TagAgentSet> {
public:
    ~Agent() override;

    // ---- Creation and teardown (called by the scene) ----
    static Ptr<Agent> Create(const String& name, Scene* scene);
    // The agent property set "\"<name>:<name>\" Agent Properties" in the
    // resource cache, made or reused and emptied.
    static Handle<PropertySet> CreateAgentProperties(const String& name);
    // Stores both sets, locking each, and redirects the agent set to the runtime set.
    void SetPropertySets(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps);
    // Tears the agent down and deletes it; the pointer becomes null.
    static void DestroyAgent(Ptr<Agent>& agent);

    // ---- Lookup ----
    static Ptr<Agent> FindAgent(Symbol name);
    // The length of the longest name FindAgent finds; 0 with none.
    static size_t GetLongestName();
    static uint32_t GetLiveCount();
    // The live agents in the order they were made.
    static std::vector<Agent*> GetAll();
    static uint32_t GetPendingCount();

    const String& GetName() const { return mName; }
    Symbol GetNameSymbol() const { return mNameSymbol; }
    Node* GetNode() const;
    Scene* GetScene() const { return mpScene; }
    PropertySet* GetAgentProperties() const;
    PropertySet* GetRuntimeProperties() const;
    const HandleLock<PropertySet>& GetAgentPropertiesHandle() const { return mhAgentProps; }
    const HandleLock<PropertySet>& GetRuntimePropertiesHandle() const { return mhRuntimeProps; }
    PropertySet& GetTransientProperties() { return mAgentTransientProps; }
    // Its destroy callbacks are running: a second destroy does nothing.
    bool IsBeingDestroyed() const { return mbDestroying; }
    bool IsHidden() const { return mbHidden; }
    bool IsReferenced() const { return mbReferenced; }
    void SetReferenced(bool bReferenced) { mbReferenced = bReferenced; }

    Vector3 GetWorldPosition();
    Quaternion GetWorldRotation();
    Transform GetWorldTransform();
    Handle<PropertySet> GetBaseProperties();
    Set<Handle<PropertySet>> GetClassProperties();
    Handle<PropertySet> FindFlaggedProperties();
    Ptr<Node> FindBoneNode(Symbol name);

    // ---- Attachment, visibility, names ----
    // Records the attachment in the runtime set's "Scene: Location Info";
    // the key's callback re-parents the node. A parent node that belongs to
    // no agent is refused (false).
    bool AttachToNode(Node* parent, bool bKeepWorld);
    void Detach(bool bKeepWorld);
    void DetachAll(bool bThroughProperties);
    void SetVisible(bool bVisible);
    void SetHidden(bool bHidden) { SetVisible(!bHidden); }
    void PropagateHidden(bool bHidden, Node* fromNode);
    // Asks the scene to rename the record (or the scene, for its scene agent).
    void SetName(const String& newName);
    // The scene's call back: the agent takes the new name.
    void Rename(const String& newName);
    // The agents attached to this one or below one of its own sub-nodes
    // (bones), breadth first; not those attached to them in turn.
    std::vector<Agent*> GetAttachedAgents();

    // ---- Per frame ----
    static void ProcessPendingAgents();
    void Setup();
    void OnLocationInfoChanged(const LocationInfo& info);

    // Callbacks called with every agent torn down.
    static CallbackList& GetAgentDestroyedCallbacks();
    CallbackList& GetDestroyCallbacks() { return mDestroyCallbacks; }

    // Script objects bound to the agent (meta operations 18 and 19).
    int32_t GetScriptLockCount() const { return mScriptLockCount; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    Agent() = default;
    void EnsureRuntimeVisible();

    CallbackList mDestroyCallbacks;
    String mName;
    Symbol mNameSymbol;
    Ptr<Node> mpNode;
    Scene* mpScene = nullptr;
    HandleLock<PropertySet> mhAgentProps;
    PropertySet mAgentTransientProps;
    HandleLock<PropertySet> mhRuntimeProps;
    bool mbHidden = false;
    bool mbReferenced = false;
    bool mbDestroying = false;
    int32_t mScriptLockCount = 0;

    friend struct AgentDescription;
    friend struct AgentRegistry;
};

// Agents are not counted: a Ptr only points.
inline void PtrModifyRefCount(Agent*, int32_t) {}

ENGINE_CLASS_TYPE_NAME(Agent);

// Members as the agent stores them; operations 18 and 19 count the script
// objects bound to the agent, 24 names it "Agent: <name>".
template <>
struct MetaClassBuilder<Agent> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Describes the agent and the value types its keys hold ("Scene: Location
// Info"), so that files holding them read before any code asked for them.
// The application calls it at start-up.
void RegisterAgentTypeDescriptions();

