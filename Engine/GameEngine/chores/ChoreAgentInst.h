#pragma once

// One chore agent of a playing chore, bound to an agent (or to none). Its
// animation holds one mixer per value name and value type; every resource
// started on it adds its values to those mixers under the resource's
// controller, and the animation reaches the agent as one animation under
// the chore's controller (ApplyToAgent). Bone values a resource's animation
// hands over are gathered into one skeleton-pose compound, which joins the
// "SkeletonPose" mixer. When the chore's controller stops, the instance
// lets it go, and every contribution under it leaves the mixers. Owned by
// its ChoreInst. Main thread only.
//
// Control values: each resource started by its chore plays under a child
// controller of the chore's; the resource's "time", "contribution" and
// "additive" control values set that controller's time (a fraction of its
// length), contribution and additive mix (1 - value) at the chore's time
// every frame (UpdateControlValues). Only values with keys count: without
// "time" keys the resource follows the chore's time, without
// "contribution" or "additive" keys its own values stay. A resource with
// resource groups mixes only the bones of those groups, by their
// membership weights.
//
// Blocking: a resource whose control animation has an "absoluteNode"
// Transform value places the agent's node by it. The resource's own
// "absoluteNode" Transform value is then mixed inside a blocking value (see
// ChoreBlockingFactory) that the mixer entry owns, unless blocking is
// switched off for the instance, no factory is installed, the value is one
// the mixer would own itself (the wrapper does not own what it wraps), or
// the agent is attached: with the preference "Legacy- Enable Targeted
// Blocking on Attachments" off, a chore agent (this one, or the embedded
// chore's agent whose values are forwarded) that attaches to something.
//
// Embedded chores: a chore played as a resource gets an instance of its own
// on the resource's controller (see Chore::AddToChoreInst); its agent
// instance's mixers join this instance's mixers as values under that
// controller.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class AnimationManager;
class ChoreAgent;
class ChoreInst;
class ChoreResource;
class Scene;
class String;
class MetaClassDescription;

class ChoreAgentInst final : public AnimationInstancingTarget,
                             private PlaybackStopCallback,
                             private PlaybackActiveCallback {
public:
    ChoreAgentInst(ChoreInst& owner, Agent* agent, int32_t choreAgentIndex);
    ~ChoreAgentInst();
    ChoreAgentInst(const ChoreAgentInst&) = delete;
    ChoreAgentInst& operator=(const ChoreAgentInst&) = delete;

    // A chore playing under `controller` drives `key` of the agent. The
    // movie keys ("Movie name", "Movie playing") hand the top-most
    // controller above it to the agent's movie player; other keys, and
    // agents without a player, take nothing.
    static void OnKeyDriven(Agent& agent, Symbol key, PlaybackController& controller);

    ChoreInst* GetChoreInst() const { return mpChoreInst; }
    // The chore agent played; null when the chore has none at the index.
    ChoreAgent* GetChoreAgent() const;
    Agent* GetAgent() const;
    int32_t GetChoreAgentIndex() const { return mChoreAgentIndex; }
    // The chore's controller, until it stops.
    PlaybackController* GetController() const { return mpController.Get(); }
    // Moves the instance to another controller; the instance leaves the
    // old one's stop list and joins the new one's.
    void SetController(PlaybackController* controller);
    Animation& GetAnimation() { return mAnimation; }

    // Routes a resource's value into the mixer of its name and value type
    // (made when missing) under the record's controller; an "absoluteNode"
    // value of a record with a blocking transform goes in blocked. Values named
    // "time", "contribution" or "additive" and values of kind 7 are
    // refused. Whether the value was taken: a refused value stays its
    // maker's.
    bool AddAnimatedValue(const AnimationInstancing& record, AnimationValueInterfaceBase& value);
    // Sets the controller's time (the second argument is not read).
    void SetTime(float time, int32_t);
    // Starts a resource object on the instance: its type's operation 3 with
    // the resource's start record (MakeStartRecord). Types without it add
    // nothing.
    void StartResource(ChoreResource& resource, void* object, MetaClassDescription* type,
                       PlaybackController* resourceController);
    // The record that starts the resource on this instance under the
    // controller: its "time" control value, its blocking transform (the
    // "absoluteNode" Transform value of its control animation) and its
    // targeted blocking agent names. A key of those names that the resource
    // inherits is made its own first.
    AnimationInstancing MakeStartRecord(ChoreResource& resource, PlaybackController* resourceController);

    // A resource whose object is added later, once the chore reaches its
    // start (ProcessResourceLoads); the values are those of its start
    // record. An entry without resource is empty.
    struct ResourceLoadEntry {
        ChoreResource* mpResource = nullptr;
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpAbsoluteNodeValue = nullptr;
        AnimationValueInterfaceBase* mpTimeValue = nullptr;
        AnimationValueInterfaceBase* mpBlockingAgentNames = nullptr;
        float mStartTime = 0.0f;   // chore seconds
    };
    void AddResourceLoad(ResourceLoadEntry entry);
    // Each entry whose start is at or before the time is taken (emptied, its
    // controller let go) and its resource's object, when the handle gives
    // one, is started with the entry's values. Entries added meanwhile wait
    // for the next call.
    void ProcessResourceLoads(float time);
    // Links the resource's control values to its controller (see the
    // header comment). Whether the resource has "time" keys.
    bool AddControlValues(ChoreResource& resource, PlaybackController& resourceController);
    // Sets every linked resource controller from its control values at the time.
    void UpdateControlValues(float time);
    // UpdateControlValues at the chore controller's time (0 without one).
    void Update();
    // Every resource controller weighted by "contribution" takes it.
    void SetAllContributions(float contribution);
    // The controller is one of the linked resource controllers.
    bool OwnsController(const PlaybackController* controller) const;
    // A chore played on its scene's own agent gets a camera layer of its
    // own in that scene until its controller stops.
    void Init();
    // On by default.
    void SetBlockingEnabled(bool bEnabled) { mbBlockingEnabled = bEnabled; }
    bool IsBlockingEnabled() const { return mbBlockingEnabled; }
    // The controllers under which some agent instance mixes values of the
    // animation (a resource it started), each once: they hold them until
    // they stop.
    static std::vector<Ptr<PlaybackController>> FindControllersOf(const Animation* animation);
    // Hands the animation to the agent's animation manager (made when
    // missing) under the controller. Nothing without an agent or
    // controller; a mixer made later reaches the manager too.
    void ApplyToAgent();

    // The instancing target: values reach AddAnimatedValue with the record
    // being started (the controller alone outside a start).
    bool TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) override;
    bool TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value, PlaybackController& controller) override;
    String MapAgentName(const String& name) const override;
    std::unique_ptr<AnimationValueInterfaceBase> NewSkeletonPoseCompound() override;
    bool AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound, AnimationValueInterfaceBase& bone,
                                   float weight) override;
    Agent* GetInstancingAgent() const override { return GetAgent(); }
    ChoreAgentInst* GetChoreAgentInst() override { return this; }

private:
    friend class Chore;
    friend class ChoreInst;

    // Runs operation 3 of the object with the record, which stands as the
    // one being started meanwhile.
    void Start(void* object, MetaClassDescription* type, const AnimationInstancing& record);
    // Hears the stop of a controller values were added under.
    void Listen(PlaybackController& controller);
    // A controller stopped: every contribution under it leaves the mixers,
    // and the instance lets it go (the chore's controller also takes the
    // animation off the agent).
    void OnPlaybackStopped(PlaybackController* controller) override;
    // The chore's controller became active or inactive: on activation an
    // agent whose node the chore places ("absoluteNode") has its walk
    // animator measure no movement on its next step; the chore agent's
    // attachment is made or undone.
    void OnPlaybackActiveChanged(PlaybackController* controller) override;
    void Attach();
    void Detach();
    void PopCameraLayer();
    void RemoveFromAgent();
    // Whether a resource with resource groups mixes the value, and the
    // per-bone or single weight it mixes with (null: all of it).
    bool FilterByResourceGroups(const ChoreResource& resource, const AnimationValueInterfaceBase& value,
                                const float*& mask);
    // The chore agent attaches to something, so blocking leaves it alone.
    static bool AttachesElsewhere(const ChoreAgent* choreAgent);
    // The blocking value that stands for `value` in the mix, or null when
    // the value goes in as it is.
    std::unique_ptr<AnimationValueInterfaceBase> MakeBlocked(const AnimationInstancing& record,
                                                             AnimationValueInterfaceBase& value) const;

    // A resource controller and the control value that drives it.
    struct SyncValue {
        Ptr<PlaybackController> mpController;
        AnimationValueInterfaceBase* mpValue;   // the resource's control animation owns it
    };
    struct ResourceGroupEntry;

    ChoreInst* mpChoreInst;
    Ptr<Agent> mpAgent;
    int32_t mChoreAgentIndex;
    Ptr<PlaybackController> mpController;
    // The other controllers values were added under, until they stop.
    std::vector<Ptr<PlaybackController>> mResourceControllers;
    // The agent's manager while the animation is applied to it.
    WeakPtr<AnimationManager> mpAppliedTo;
    // The record being started, while one is.
    const AnimationInstancing* mpStarting = nullptr;
    bool mbBlockingEnabled = true;
    std::vector<SyncValue> mTimeSyncValues;
    std::vector<SyncValue> mContributionSyncValues;
    std::vector<SyncValue> mAdditiveSyncValues;
    // The masks mixer entries read, kept while the instance lives.
    std::vector<std::unique_ptr<ResourceGroupEntry>> mResourceGroupEntries;
    std::vector<ResourceLoadEntry> mResourceLoadEntries;
    // The scene whose camera layer the chore pushed, until popped.
    WeakPtr<Scene> mpCameraLayerScene;
    // Last: its mixers go first, while the agent and manager links stand.
    Animation mAnimation;
};
