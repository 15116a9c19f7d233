#pragma once

// Walk animators: the agent module (attached to the agent's node under the
// empty name) that plays a character's walk from its own movement. Each
// frame the forward controller's contribution fades in while the agent
// moves and out while it stands, and its time advances at the ratio of the
// agent's forward speed to the walk animation's own forward (z) velocity,
// so that the feet match the ground. The settings come from keys of the
// agent's property set through key callbacks.
// The walk animator owns the controllers of its five animations (forward,
// body idle, face idle, eyes, talking idle): `TakeUpAnimation` gives a slot
// a new controller with the slot's priority and start. Loading the key's
// animation or chore and playing it under the controller belongs to the
// chores above, through the WalkAnimationService they install; so does the
// skeleton node look-ats aim at ("Look-at Target Node Name", placed by
// "Look-at Target Node Position").
// A "Shadow Properties" set gives the agent a shadow agent attached below
// it, hidden and shown with it; an "Eye Look-At Properties" set a look-at
// target below it.
// Every walk animator is in one global list, in creation order. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class Node;
class PlaybackController;
class PropertySet;
class Random;
class SkeletonPose;
struct MetaCollectResourcesRecord;
class WalkAnimations;
class WalkAnimator;
class WalkBoxes;

// What the walk animator asks of the chores: the animations its keys name,
// each taken up on the animator's controller of its slot and applied to the
// agent, and the forward animation's own velocity.
class WalkAnimationService {
public:
    static constexpr const char* kServiceName = "WalkAnimationService";

    // Binds a callback per animation key (`WalkAnimator::GetAnimationKey`)
    // on the set, each targeted at the animator; null when nothing could be
    // made. The animator calls them all once bound.
    virtual WalkAnimations* Bind(WalkAnimator& animator, Agent& agent, PropertySet& properties) = 0;
    // Frees what Bind made (the callbacks are removed by the animator).
    virtual void Release(WalkAnimations* animations) = 0;
    // The translation of the forward animation's "relativeNode" at `time`;
    // false without such a value.
    virtual bool GetForwardVelocity(const WalkAnimations& animations, float time, Vector3& velocity) = 0;
    // Takes up the agent's "Talking Idle" (searching parents).
    virtual void StartTalkingIdle(WalkAnimations& animations) = 0;
    // Forgets the talking idle without taking it off the agent: its
    // controller, fading out, takes it off when it stops.
    virtual void LetGoOfTalkingIdle(WalkAnimations& animations) = 0;
    // Whether the agent's "Talking Idle" (searching parents) holds an
    // animation or chore that loads.
    virtual bool EnsureTalkingIdleLoaded(Agent& agent) = 0;
    // Hands a preload to the five animations (forward, idles, eyes, talking
    // idle); nothing is loaded.
    virtual void PassPreload(const WalkAnimations& animations, float value) = 0;
    // Adds the resource of each of the five animations: the animation when it
    // is set and loaded or loadable, else the chore.
    virtual void CollectResources(const WalkAnimations& animations, MetaCollectResourcesRecord& collector) = 0;
    // The node of that name in the agent's skeleton instance: a bone, else
    // an extra node, added (under the agent's node) when `bAdd` is set.
    // Null without a skeleton instance.
    virtual Node* FindLookAtNode(Agent& agent, Symbol name, bool bAdd) = 0;
    // Appends the agent names of the chores the set's slot keys name.
    virtual void CollectSlotChoreAgentNames(PropertySet& properties, std::vector<String>& names) = 0;
};

class WalkAnimator {
public:
    // Bits of the global flag word: the priority-choice mark, set by either
    // script choice of priorities.
    static constexpr uint32_t kFlagUseCurrentPriorities = 1u << 0;
    static constexpr uint32_t kFlagUsePrioritiesVer2 = 1u << 1;
    static constexpr int32_t kDefaultWalkPriority = -599;
    static constexpr int32_t kDefaultEyesPriority = -598;
    static constexpr int32_t kVer2WalkPriority = -549;
    static constexpr int32_t kVer2EyesPriority = -548;
    static constexpr int32_t kIdlePriority = -1000;
    static constexpr int32_t kFaceIdlePriority = -1001;
    static constexpr int32_t kTalkingIdlePriority = 10000;

    // The replaceable animations, each with its key and controller.
    enum Slot : int32_t { eForward, eIdle, eFaceIdle, eEyes, eTalkingIdle, eSlotCount };

    // Where and how fast a new idle controller starts.
    struct Start {
        float mTime = 0.0f;
        float mTimeScale = 1.0f;
    };

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    ~WalkAnimator();

    // The frame's pass over every walk animator, in list order; `frameTime`
    // is the game frame's time (already scaled by the global time scale).
    static void UpdateAll(float frameTime);

    // The agent's walk animator, or null.
    static WalkAnimator* Find(Agent* agent);
    // Attaches a new walk animator to the agent's node (or answers the one it
    // has), bound to the agent; null without a node.
    static WalkAnimator* AttachToAgent(Agent* agent);
    // The module's attach step: a walk animator for every agent whose
    // property set inherits `module`.
    static void CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);

    // The key naming the slot's animation ("Walk Animation - Forward").
    static Symbol GetAnimationKey(Slot slot);
    // The node look-ats aim at: the agent's skeleton node named by its
    // "Look-at Target Node Name" ("LookHere" when the key holds no text),
    // made when `bAdd` is set; null when the agent has no skeleton instance
    // or, with `bRequireKey`, its set has no such key.
    static Node* FindLookAtNode(Agent& agent, bool bAdd, bool bRequireKey);
    // For the slot keys (idle, face idle, forward, eyes, talking idle, in
    // this order, searching the set's parents), the names of the agents of
    // each chore that loads, appended; animations add nothing.
    static void CollectSlotChoreAgentNames(const Handle<PropertySet>& properties, std::vector<String>& names);

    // The global flag word and playback priorities.
    static uint32_t GetGlobalFlags();
    static void SetGlobalFlags(uint32_t flags);
    static int32_t GetWalkPriority();
    static int32_t GetEyesPriority();
    static void SetPriorities(int32_t walk, int32_t eyes);
    // Back to no flags and the default priorities.
    static void ResetGlobals();
    // The slot's controller priority and the priority of a chore instance
    // played on it; both follow the priority-choice mark.
    static int32_t GetControllerPriority(Slot slot);
    static int32_t GetChoreInstancePriority(Slot slot);

    // The start of a new body idle: a random time in [0, length) and a random
    // scale in the range when `forceStart` is negative and the range is not
    // empty, else `forceStart` (not below 0) at scale 1.
    static Start ChooseIdleStart(float forceStart, const TRange<float>& scaleRange, float length, Random& random);
    // The start of a new face idle or eyes controller: scale 0.85 to 1.15,
    // time anywhere in the length.
    static Start ChooseFaceStart(float length, Random& random);

    // Unbinds the key callbacks from the old agent's property set and binds
    // them on the new one's, each called at once with the current value.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent; }

    // One frame of the walk for this animator.
    void Update(float frameTime);
    // The next update treats the agent as standing (a teleport).
    void ResetPosition() { mbResetPosition = true; }
    // The forward animation's own velocity times "Walk Speed Scale", sampled
    // with the forward controller active at full contribution (then given
    // back what it had).
    Vector3 GetForwardVelocity() const;
    // The forward animation's own velocity at its controller's time, or at
    // `time`; false without a forward animation or controller.
    bool SampleForwardAnimVelocity(Vector3& velocity) const;
    bool SampleForwardAnimVelocity(float time, Vector3& velocity) const;
    // While a path mover plays the walk: on, the forward controller is
    // active with contribution 1 until switched off, which gives back its
    // activity and contribution. The teleport mark is left as it is.
    void SetExternalForwardControl(bool bOn);
    // Told by the agent when its hidden state changes: hidden stops the idle,
    // face idle and eyes controllers, shown calls the key callbacks again and
    // plays them.
    void PauseAnimations(bool bHidden);

    // A new controller for the slot, looping, with the slot's priority,
    // length and start; the idles are played, the forward controller waits
    // at time 0 with contribution 0 for the frame's pass, the talking idle
    // plays at contribution 0 for its caller to fade in. The old controller
    // is killed, except the talking idle's, which its caller fades out.
    // Nothing while the agent is hidden, except for the talking idle. The
    // new controller, named `name`, or null.
    PlaybackController* TakeUpAnimation(Slot slot, float length, Symbol name);
    // Kills and lets go of the slot's controller.
    void ReleaseAnimation(Slot slot);

    const Vector3& GetPrevPos() const { return mPrevPos; }
    void SetPrevPos(const Vector3& position) { mPrevPos = position; }
    PlaybackController* GetController(Slot slot) const { return mpControllers[slot]; }
    PlaybackController* GetIdleController() const { return mpControllers[eIdle]; }
    PlaybackController* GetForwardController() const { return mpControllers[eForward]; }
    // Each controller is referenced while it is held.
    void SetIdleController(PlaybackController* controller);
    void SetForwardController(PlaybackController* controller);
    // The forward animation's own velocity (its root's motion per second).
    const Vector3& GetForwardAnimVelocity() const { return mForwardAnimVelocity; }
    void SetForwardAnimVelocity(const Vector3& velocity) { mForwardAnimVelocity = velocity; }
    float GetTurnDampen() const { return mTurnDampen; }
    // "Talking": the talking idle fades in over the preference "Talking Idle
    // Transition Time" (0.1 s without it) and out again when talking ends;
    // a new talking idle while talking cross-fades from the old one.
    bool IsTalking() const { return mbTalking; }
    // Whether the agent's "Talking Idle" gives an animation or chore.
    bool IsTalkingIdleValid() const;
    // Whether the agent's "Talking Idle" (searching parents) names an
    // animation or chore that loads; false without the chores.
    static bool EnsureTalkingIdleLoaded(Agent& agent);
    // The talking idle's controller, which the slot no longer holds: the
    // caller fades it out.
    Ptr<PlaybackController> LetGoOfTalkController();
    // Fades the outgoing controller out and the talking idle's in to 1 over
    // the talking transition time.
    void CrossFadeTalkingIdle(PlaybackController* outgoing);
    // "Idle Agent Remap" with "default" mapped to the agent's name: the
    // agent remap of chores played on the walk animator's controllers.
    const Map<String, String>& GetIdleAgentRemap() const { return mIdleAgentRemap; }
    // Called after every change of the forward animation with a pointer to
    // the animation pointer (null without one), described as Ptr<PtrBase>;
    // the path mover follows the walk's speed through it.
    CallbackList& GetForwardAnimCallbacks() { return mForwardAnimCallbacks; }

    // The look-at pose of this frame, for the procedural look-ats: holding
    // copies the pose's absolute and additive halves (their coverage and
    // pass-through too) into the animator's own pose, made on first use and
    // remade for another skeleton, and marks it held.
    void HoldLookAtPose(const SkeletonPose& pose);
    // The held pose; null when none is held.
    const SkeletonPose* GetHeldLookAtPose() const;
    // Marks the pose not held; its storage stays for the next hold.
    void ReleaseLookAtPose() { mbLookAtPoseValid = false; }

private:
    friend struct MetaClassBuilder<WalkAnimator>;

    void BindKeys(PropertySet& properties);
    void UnbindKeys(PropertySet& properties);
    void SetController(Slot slot, PlaybackController* controller);
    // The agent named after this one plus "_shadow", made in the agent's
    // scene with the given set, at its "Shadow Offset" under the agent.
    // Calls every key callback of this walk animator with the key's value,
    // unless such a pass is running already.
    void CallKeyCallbacks();
    // Takes the remap, then calls the key callbacks again.
    void SetIdleAgentRemap(const Map<String, String>* remap);
    void SetTalking(const bool* talking);
    void StopTalking();
    // "Walk Animator - Walk Boxes": the lock moves from the old walk boxes to
    // the new ones, so the agent's floor stays loaded while it is named.
    void SetWalkBoxes(const Handle<WalkBoxes>* walkBoxes);
    void MakeShadow(const Handle<PropertySet>* properties);
    // "Look-at Target Node Position": the look-at node (made when missing)
    // takes it as its position under the agent's node.
    void SetLookAtTargetNodePosition(const Vector3* position);
    // "Eye Look-At Properties": the game's "GenerateLookAtTargets" makes the
    // targets when the project says so, else the agent "obj_lookAt<name>" at
    // the agent's "Eye Look-At Position" under the agent.
    void MakeLookAtTarget(const Handle<PropertySet>* properties);
    Ptr<Agent> FindShadow() const;
    // The forward animation's velocity at the forward controller's time,
    // else the last one known.
    Vector3 GetOwnVelocity() const;
    void StandStill(PlaybackController& forward, float dt);
    void Walk(PlaybackController& forward, float dt, float forwardSpeed);

    CallbackList mForwardAnimCallbacks;
    WalkAnimator* mpPrev = nullptr;
    WalkAnimator* mpNext = nullptr;
    Agent* mpAgent = nullptr;
    WalkAnimationService* mpAnimationService = nullptr;
    WalkAnimations* mpAnimations = nullptr;
    PlaybackController* mpControllers[eSlotCount] = {};
    Vector3 mForwardAnimVelocity;
    bool mbResetPosition = false;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    bool mbEnabled = true;
    float mMaxWalkSpeed = 1000000.0f;
    bool mbBlendAnimations = true;
    bool mbSavedActive = false;
    float mSavedContribution = 0.0f;
    bool mbUseForwardScaleMinClamp = false;
    float mForwardScaleMinClamp = 1.0f;
    float mWalkSpeedScale = 1.0f;
    float mTurnDampen = 12.5f;
    bool mbLookAtActive = true;
    float mLookAtBufferAngle = 0.0f;
    float mLookAtFadeTime = 1.0f;
    TRange<float> mIdleScaleRange;
    float mFadeInTime = 0.1f;
    float mFadeOutTime = 0.1f;
    bool mbTalking = false;
    HandleLock<WalkBoxes> mhWalkBoxes;
    Map<String, String> mIdleAgentRemap;
    bool mbProcessingCallbacks = false;
    float mIdleForceStart = -1.0f;
    struct HeldPose;
    std::unique_ptr<HeldPose> mpLookAtPose;
    bool mbLookAtPoseValid = false;
};

ENGINE_CLASS_TYPE_NAME(WalkAnimator);

// Members: mpAgent, the controllers of the idle, face idle, eyes, talking
// idle and forward animations (pointers, not stored), mPrevPos, mPrevQuat,
// mIdleScaleRange, mIdleForceStart. Preload (54) and resource collection
// (62) go to the five animations; both answer 1.
template <>
struct MetaClassBuilder<WalkAnimator> {
    static void Build(MetaClassDescription& description);
    static int32_t Preload(void* object, MetaClassDescription*, MetaMemberDescription*, void* value);
    static int32_t CollectResources(void* object, MetaClassDescription*, MetaMemberDescription*, void* collector);
};
