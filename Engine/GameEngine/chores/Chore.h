#pragma once

// The chore resource ("chore"): the engine's authored timeline. It owns its
// resources (animations, sounds, sub-chores, agents' own values, each placed
// by blocks) and its agents (scene objects by name, each listing the
// resources it plays by index). The stream holds the chore's members, then
// every resource, then every agent. Resources flagged as cuts embed a
// sub-chore whose base is this chore. Main thread.

#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/DependencyLoader.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/scene/WalkPath.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Animation;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class PlaybackController;
template <class T>
class Handle;

// The actor an agent of a chore was authored for; stored and copied only.
class ActorAgentBinding {
public:
    String mActorName;
};

// An agent the chore drives, by name, with the indices of its resources.
class ChoreAgent {
public:
    enum : uint32_t {
        eFlag_NoNodeTransforms = 0x1,
        eFlag_TakeOutsideGroups = 0x2,
        eFlag_OwnAgent = 0x4,
    };
    static constexpr uint32_t kRuleFlags = 0x40;

    // Where the agent is attached while the chore plays.
    struct Attachment {
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos{0.0f, 0.0f, 0.0f};
        Quaternion mAttachQuat{0.0f, 0.0f, 0.0f, 1.0f};
        bool mbAttachPreserveWorldPos = true;
        bool mbLeaveAttachedWhenComplete = false;
    };

    ChoreAgent() { mAgentEnabledRule.mFlags.mFlags |= kRuleFlags; }
    ChoreAgent(const ChoreAgent&) = delete;
    ChoreAgent& operator=(const ChoreAgent&) = delete;

    const String& GetAgentName() const { return mAgentName; }
    Chore* GetChore() const { return mpChore; }
    void SetChore(Chore* chore) { mpChore = chore; }
    int32_t GetNumResources() const { return mResources.GetSize(); }
    int32_t GetResourceIndex(int32_t position) const { return mResources[position]; }
    // Appends the index unless it is listed already.
    void AddResource(int32_t index);
    // Drops every occurrence of the index.
    void RemoveResourceIndex(int32_t index);
    // Drops the index and moves every larger one down by one.
    void OnResourceRemoved(int32_t index);
    void SetOwnAgent(bool bOwn);

    // The first resource of the chore named after the agent; null when none.
    ChoreResource* GetAgentResource() const;
    // The agent's blocking resource (its name + " blocking"), made with
    // priority 100000 when asked to and missing.
    ChoreResource* GetBlockingResource(bool bCreate);
    // The same with " path blocking" and priority 90000.
    ChoreResource* GetPathBlockingResource(bool bCreate);
    // Renames the agent; a named agent's own, blocking and path-blocking
    // resources take the new name first.
    void SetAgentName(const String& name);

    Chore* mpChore = nullptr;   // not stored
    String mAgentName;
    Flags mFlags;
    DCArray<int32_t> mResources;
    Attachment mAttachment;
    ActorAgentBinding mAABinding;
    Rule mAgentEnabledRule;
    // Values made in code for the agent (not stored).
    std::shared_ptr<Animation> mpAnimation;

private:
    ChoreResource* GetNamedResource(const char* suffix, int32_t priority, uint32_t flag, bool bCreate);
};

class Chore {
public:
    static constexpr const char* kExtension = "chore";
    enum : uint32_t {
        eFlag_ResetNavCamsOnExit = 0x1,
        eFlag_BackgroundFade = 0x2,
        kFlag_BackgroundLoop = 0x4,
        eFlag_EndPause = 0x8,
        eFlag_IsCut = 0x40,
    };
    // AddResource flags.
    enum : int32_t {
        eAdd_SubChoreAgents = 0x1,
        eAdd_AttachToAgents = 0x2,
        eAdd_Reuse = 0x8,
        eAdd_AgentResource = 0x10,
        eAdd_DefaultAgent = 0x20,
    };
    static constexpr float kDefaultFadeTime = 0.25f;
    // A SetLength argument that only lets the length grow.
    static constexpr float kGrowOnly = -2.0f;

    Chore();
    ~Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;

    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    // How a chore's extents are found: from its language resources or
    // spilling past them.
    class EnumExtentsMode : public EnumBase {
    public:
        enum : int32_t { eLangRes = 1, eSpillout = 2 };
        int32_t mVal = eLangRes;
    };
    using ChoreAgent = ::ChoreAgent;

    // The values made in code for the first agent of that name; null when none.
    const Animation* FindAgentAnimation(Symbol agentName) const;

    // ---- Resources -----------------------------------------------------------------------
    int32_t GetNumResources() const { return int32_t(mPtrResources.size()); }
    bool IsValidResourceIndex(int32_t index) const {
        return index >= 0 && index < GetNumResources() && mPtrResources[size_t(index)];
    }
    // Null outside the resources.
    ChoreResource* GetResource(int32_t index) const {
        return IsValidResourceIndex(index) ? mPtrResources[size_t(index)].get() : nullptr;
    }
    // Every index whose resource has the name, in order; true when any.
    bool FindResourcesByName(Symbol name, std::vector<int32_t>& out) const;
    // Adds (or with eAdd_Reuse finds) a resource of that name and type; see
    // the eAdd_ flags for sub-chores. The resource's index.
    int32_t AddResource(Symbol name, MetaClassDescription* type, int32_t flags);
    // Removes the resource; agents' indices follow.
    void RemoveResource(int32_t index);

    // ---- Agents --------------------------------------------------------------------------
    int32_t GetNumAgents() const { return int32_t(mPtrAgents.size()); }
    // The chore agent at the index; null outside the agents.
    ChoreAgent* GetAgent(int32_t index) const;
    // The index of the first chore agent of that name; -1 when none.
    int32_t GetAgentIndex(Symbol agentName) const;
    void GetAgentNames(std::vector<String>& out) const;
    // The index of the agent of that name, made when missing.
    int32_t AddAgent(const String& name);
    int32_t GetOwnAgentIndex() const;
    int32_t AddOwnAgent();
    // Removes the agent; its resources stay.
    void RemoveAgent(int32_t index);

    // Empties the chore, cuts first.
    void Clear();

    // ---- Length --------------------------------------------------------------------------
    // The end of every enabled resource's last block and control values; at least 0.
    float ComputeLength() const;
    // A positive length is taken; otherwise the computed one, which -2 only
    // lets grow.
    void SetLength(float length);
    bool IsLongerThan(const Chore& other) const { return other.mLength > mLength; }

    // ---- Sound ---------------------------------------------------------------------------
    // Every resource is silent (only enabled resources other than cuts, when
    // asked). A chore reached again through its sub-chores counts as silent.
    bool IsSilent(bool bEnabledNonCutsOnly = false);
    // The loaded voice-line resource with the block starting nearest at or
    // after `time` (the later resource on ties); `time` moves to that start.
    // Null, and `time` kept, when none.
    ChoreResource* FindNextLanguageResource(float& time);

    // ---- Cuts ----------------------------------------------------------------------------
    // The chore this one is a cut of, else itself.
    Chore* GetBaseChore();
    String GetBaseChoreName() { return GetBaseChore()->mName; }
    // The base chore's first loaded master cut; the chore itself when none.
    Chore* GetMasterCut();
    const std::vector<ChoreResource*>& GetCutResources() const { return mCutResources; }

    // What CreateInstance takes, and the instance it made. A remap (chore
    // agent name to agent name) that is null or empty means the default one.
    struct InstanceParams {
        ChoreInst* mpChoreInst = nullptr;
        int32_t mPriority = 0;
        PlaybackController* mpController = nullptr;
        const Map<String, String>* mpAgentRemap = nullptr;
        // Chore agents without a scene agent play too (on nothing).
        bool mbBindMissingAgents = false;
        // This chore plays rather than its master cut.
        bool mbPlayItself = false;
    };
    // The process-wide remap CreateInstance uses when given none; starts empty.
    static void SetDefaultAgentRemap(const Map<String, String>& remap);
    static const Map<String, String>& GetDefaultAgentRemap();
    // Plays the chore (or its master cut) on the controller: a new
    // instance, object data of the controller; the controller takes the
    // chore's name, the priority, the chore's length and its end pause; the
    // instance binds its chore agents (ChoreInst::CreateAgentInstances).
    // False, and nothing made, without a loaded chore or a controller, or
    // when the heap is exhausted.
    static bool CreateInstance(const Handle<Chore>& chore, InstanceParams& params);
    // A new agent instance of the chore agent at that index for the agent
    // (or none), owned by `owner`, with its animation as long as the chore
    // and its resources started under `controller`. Null for an index
    // outside the agents.
    std::unique_ptr<ChoreAgentInst> CreateAgentInst(int32_t choreAgentIndex, Agent* agent,
                                                    PlaybackController* controller, ChoreInst& owner);
    // Starts every enabled resource of the chore agent (its enabled rule
    // holding, the owner's clip filter accepting it) on the agent instance:
    // each gets a held child controller of `controller` that follows it,
    // timed by its "time" keys or by the parent, weighted by its
    // "contribution" and "additive" keys. Indices that name no resource are
    // passed over.
    void AddAgentResources(ChoreAgentInst& agentInst, int32_t choreAgentIndex, PlaybackController* controller);

    // Operation 3: the chore played as a resource of another chore's agent
    // instance (the record's target) under the resource's controller. The
    // chore gets an instance of its own on that controller, below the
    // receiving chore's instance, with the resource's clip filter when the
    // resource has one; of its agents, the one named as the receiving chore
    // agent (through the resource's "Chore- Agent Name Remap"), else its
    // "default" agent, plays on the receiving agent, and its mixed values
    // join the receiving instance's mix under the resource's controller. A
    // chore already playing above the receiving instance (one that would
    // embed itself) is refused with a message. Fails without a chore agent
    // instance as the target or without a controller.
    static int32_t AddToChoreInst(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* record);
    // Operation 74: the members, the resources, then the agents. A read
    // refuses agents that list resources the chore does not hold.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    String mName;
    Flags mFlags;
    float mLength = 1.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    PropertySet mEditorProps;
    String mChoreSceneFile;
    int32_t mRenderDelay = 0;
    LocalizeInfo mSynchronizedToLocalization;
    DependencyLoader<1> mDependencies;
    ToolProps mToolProps;
    Map<Symbol, WalkPath> mWalkPaths;

    std::vector<std::unique_ptr<ChoreResource>> mPtrResources;
    std::vector<std::unique_ptr<ChoreAgent>> mPtrAgents;
    HandleObjectInfo* mpHandleInfo = nullptr;
    Chore* mpBaseChore = nullptr;
    // Set while a walk over the resources (operation 13, IsSilent) is under
    // way, so a chore that reaches itself through its sub-chores ends it.
    bool mbWalking = false;

private:
    std::vector<ChoreResource*> mCutResources;
};

ENGINE_CLASS_TYPE_NAME(Chore);
ENGINE_CLASS_TYPE_NAME(ChoreAgent);
ENGINE_CLASS_TYPE_NAME(ActorAgentBinding);
ENGINE_TYPE_NAME(ChoreAgent::Attachment, "struct ChoreAgent::Attachment");
ENGINE_TYPE_NAME(Chore::EnumExtentsMode, "class Chore::EnumExtentsMode");
extern template class Map<Symbol, WalkPath>;

template <>
struct MetaClassBuilder<Chore::EnumExtentsMode> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ActorAgentBinding> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ChoreAgent::Attachment> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ChoreAgent> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<Chore> {
    static void Build(MetaClassDescription& description);
};
