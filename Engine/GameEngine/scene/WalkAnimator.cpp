/*
 * Keeps an agent's looping walk, idle, face, eye and talking animations in step with its motion
 * and with keys of its property set. SetAgent binds the keys and asks the WalkAnimationService for
 * the animations, then replays the keys so that settings and actions take their current values.
 * TakeUpAnimation fills a slot with a playback controller, on which the animator holds a counted
 * reference. UpdateAll walks a global list of animators once per call; Update turns the distance
 * moved since the last one into the forward controller's contribution and time. Flags and
 * priorities are shared by all animators.
 */
#include "GameEngine/scene/WalkAnimator.h"

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <iterator>
#include <new>

namespace {

uint32_t gGlobalFlags = 0;
// Priorities are read when TakeUpAnimation makes a controller, so a later SetPriorities or flag
// change leaves controllers already in a slot as they are.
int32_t gWalkPriority = WalkAnimator::kDefaultWalkPriority;
int32_t gEyesPriority = WalkAnimator::kDefaultEyesPriority;
// Ends of the intrusive list of living animators, linked through mpPrev and mpNext. Both are null
// when the list is empty. The constructor and destructor keep them up to date, so an animator must
// not be copied or moved in memory by hand.
WalkAnimator* gpFirst = nullptr;
WalkAnimator* gpLast = nullptr;
Random gIdleRandom;

// Below this speed an agent stands.
constexpr float kMinWalkSpeed = 0.0001f;
// Walk rates outside (kMinRate, kMaxRate) fall back to normal speed.
constexpr float kMinRate = 0.001f;
constexpr float kMaxRate = 1e30f;

// Any nonzero flag value counts as the mark; single bits are not told apart here.
bool HasPriorityMark() { return gGlobalFlags != 0; }

// The two priorities of a slot: one for the playback controller, one for the chore instance that
// plays on it. They differ only for the face idle and the eyes, and there the mark decides whether
// they do.
struct SlotPriorities {
    int32_t mController;
    int32_t mChore;
};

// The priority-choice mark raises the eyes' controller and lowers a face
// idle chore below the body idle.
SlotPriorities PrioritiesOf(WalkAnimator::Slot slot) {
    const bool bMark = HasPriorityMark();
    switch (slot) {
    case WalkAnimator::eForward:
        return {gWalkPriority, gWalkPriority};
    case WalkAnimator::eFaceIdle:
        return {WalkAnimator::kFaceIdlePriority, bMark ? WalkAnimator::kFaceIdlePriority : WalkAnimator::kIdlePriority};
    case WalkAnimator::eEyes:
        return {bMark ? gEyesPriority : WalkAnimator::kIdlePriority, gEyesPriority};
    case WalkAnimator::eTalkingIdle:
        return {WalkAnimator::kTalkingIdlePriority, WalkAnimator::kTalkingIdlePriority};
    case WalkAnimator::eIdle:
    case WalkAnimator::eSlotCount:
        break;
    }
    return {WalkAnimator::kIdlePriority, WalkAnimator::kIdlePriority};
}

// Slots are plain pointers with a hand-kept count, so the null check here lets SetController treat
// empty and filled slots alike.
void AdjustControllerRefCount(PlaybackController* controller, int32_t delta) {
    if (controller)
        PtrModifyRefCount(controller, delta);
}

// A callback of one key of the agent's set, on the walk animator's behalf:
// each delivered value goes on typed, null when missing or of another type.
template <class T>
class WalkAnimatorKey : public FunctionBase {
public:
    // The animator is the callback's owner. UnbindKeys and CallKeyCallbacks pass the same pointer
    // to the property set, so a different target here would leave the callbacks out of both.
    void* GetTarget() const override { return mpAnimator; }
    MetaClassDescription* GetArgType1() const override { return GetMetaClassDescription<T>(); }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        // Types are compared by description identity, with no conversion: an int stored under a
        // float key arrives as null, and a setting then takes its default instead of misread
        // bytes.
        const bool bTyped = value && type == GetMetaClassDescription<T>();
        Deliver(bTyped ? static_cast<const T*>(value) : nullptr);
    }

protected:
    explicit WalkAnimatorKey(WalkAnimator* animator) : mpAnimator(animator) {}
    virtual void Deliver(const T* value) = 0;

    WalkAnimator* mpAnimator;
};

// Copies the value into a setting; none gives the module's default.
template <class T>
class WalkAnimatorSetting final : public WalkAnimatorKey<T> {
public:
    WalkAnimatorSetting(WalkAnimator* animator, T* setting, const T& fallback)
        : WalkAnimatorKey<T>(animator), mpSetting(setting), mFallback(fallback) {}

    // Two followers are equal when they write the same field of the same animator. The fallback is
    // left out, so a different default does not make a different callback.
    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const WalkAnimatorSetting*>(other);
        return same && same->mpAnimator == this->mpAnimator && same->mpSetting == mpSetting;
    }

private:
    // Writes straight into the animator's field. The callback therefore must be off the property
    // set before the animator goes, which SetAgent sees to through UnbindKeys.
    void Deliver(const T* value) override { *mpSetting = value ? *value : mFallback; }

    T* mpSetting;
    T mFallback;
};

// Hands the value to a member of the walk animator.
template <class T>
class WalkAnimatorKeyAction final : public WalkAnimatorKey<T> {
public:
    using Action = void (WalkAnimator::*)(const T*);
    WalkAnimatorKeyAction(WalkAnimator* animator, Action action) : WalkAnimatorKey<T>(animator), mpAction(action) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const WalkAnimatorKeyAction*>(other);
        return same && same->mpAnimator == this->mpAnimator && same->mpAction == mpAction;
    }

private:
    // The member gets null for a missing or mistyped value, so each function bound this way has to
    // accept a null pointer. The explicit this-> is needed because mpAnimator lives in a base that
    // depends on T.
    void Deliver(const T* value) override { (this->mpAnimator->*mpAction)(value); }

    Action mpAction;
};

template <class T>
void BindSetting(PropertySet& properties, WalkAnimator* animator, const char* key, T* setting, const T& fallback) {
    if (FunctionBase* const follower = new WalkAnimatorSetting<T>(animator, setting, fallback))
        properties.AddKeyCallback(Symbol(key), follower);
}

// The keys of the settings, in the order they are bound.
constexpr const char* kSettingKeys[] = {
    "Walk Animation - Blend Animations",
    "Walk Animation - Fade In Time",
    "Walk Animation - Fade Out Time",
    "Idle Scale Range",
    "Idle Force Start",
    "Walk Animator - Enabled",
    "Walk Animator - Max Walk Speed",
    "Use Forward Scale Min Clamp",
    "Forward Scale Min Clamp",
    "Walk Speed Scale",
    "Turn Dampen",
    "Look-at Active",
    "Look-at Buffer Angle",
    "Look-at Fade Time",
    "Shadow Properties",
    "Eye Look-At Properties",
    "Idle Agent Remap",
    "Talking",
    "Walk Animator - Walk Boxes",
    "Look-at Target Node Position",
};

// Seconds of the talking idle's fades without the preference.
constexpr float kDefaultTalkingTransition = 0.1f;

float TalkingTransitionTime() {
    float seconds = kDefaultTalkingTransition;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue(Symbol("Talking Idle Transition Time"), seconds);
    return seconds;
}

// MakeShadow creates the agent under this name and FindShadow looks it up by the same one, as no
// pointer to the shadow is kept. An agent "Guard" gets "Guard_shadow".
String ShadowName(const Agent& agent) {
    String name = agent.GetName();
    name += "_shadow";
    return name;
}

String LookAtTargetName(const Agent& agent) {
    String name("obj_lookAt");
    name += agent.GetName();
    return name;
}

// A run-time agent of the agent's scene attached below the agent at a local
// position; null when one of that name exists or none could be made.
Ptr<Agent> MakeAttachedAgent(Agent& agent, const String& name, const Handle<PropertySet>& properties,
                             const Vector3& position) {
    // The name check makes this repeatable. CallKeyCallbacks delivers the shadow and look-at keys
    // again, for example each time the agent is shown, and without the check every replay would
    // ask the scene for another agent.
    Scene* const scene = agent.GetScene();
    if (!scene || Agent::FindAgent(Symbol(name)))
        return Ptr<Agent>();
    const Ptr<Agent> made =
        scene->CreateRuntimeAgent(name, properties, position, Quaternion(), false, false, Map<String, String>());
    if (made)
        made->AttachToNode(agent.GetNode(), false);
    return made;
}
// Where the shadow sits under its agent when its set names no offset.
const Vector3 kDefaultShadowOffset(0.0f, 0.001f, 0.0f);

// Indexed by slot.
constexpr const char* kAnimationKeys[WalkAnimator::eSlotCount] = {
    "Walk Animation - Forward",
    "Walk Animation - Idle",
    "Walk Animation - Idle Face",
    "Walk Animation - Eyes",
    "Talking Idle",
};

} // namespace

// Joins the tail of the list. An animator made during UpdateAll is thus reached in the same pass,
// unless the last one was already being updated, since its null successor had been read by then.
WalkAnimator::WalkAnimator() {
    mpPrev = gpLast;
    if (gpLast)
        gpLast->mpNext = this;
    else
        gpFirst = this;
    gpLast = this;
}

// The held look-at pose in a block of its own.
struct WalkAnimator::HeldPose {
    // The true given here and the true given to AllocateIn must agree: both cover the additive
    // half, so the block has room for what is laid out in it. The block is freed with the
    // alignment it was allocated with.
    explicit HeldPose(Skeleton& skeleton) : mPose(skeleton) {
        const uint32_t bytes = SkeletonPose::GetBlockBytes(mPose.GetSlotCount(), true);
        mpBlock = static_cast<float*>(::operator new(bytes, std::align_val_t(SkeletonPose::kAlignment)));
    }
    ~HeldPose() { ::operator delete(mpBlock, std::align_val_t(SkeletonPose::kAlignment)); }
    HeldPose(const HeldPose&) = delete;
    HeldPose& operator=(const HeldPose&) = delete;

    SkeletonPose mPose;
    float* mpBlock;
};

void WalkAnimator::HoldLookAtPose(const SkeletonPose& pose) {
    // The block is kept from call to call and replaced only when the skeleton or its slot count
    // differs, because its size follows from the slot count.
    if (!mpLookAtPose || &mpLookAtPose->mPose.GetSkeleton() != &pose.GetSkeleton() ||
        mpLookAtPose->mPose.GetSlotCount() != pose.GetSlotCount())
        mpLookAtPose = std::make_unique<HeldPose>(pose.GetSkeleton());
    SkeletonPose& held = mpLookAtPose->mPose;
    // Zero pose and coverage, identity additive half, full pass-through.
    held.AllocateIn(mpLookAtPose->mpBlock, true);
    const size_t slots = size_t(pose.GetSlotCount());
    // Pose halves hold kRows floats per slot, while coverage and pass-through hold one float per
    // slot: 50 slots take 200 bytes of coverage. A half the source lacks keeps the neutral values
    // AllocateIn has just written, so nothing of the previously held pose shows through.
    const size_t poseBytes = slots * SkeletonPose::kRows * sizeof(float);
    if (pose.GetAbsolutePose()) {
        std::memcpy(held.GetAbsolutePose(), pose.GetAbsolutePose(), poseBytes);
        std::memcpy(held.GetCoverage(), pose.GetCoverage(), slots * sizeof(float));
        held.SetCoverageState(pose.GetCoverageState());
    }
    if (pose.GetAdditivePose()) {
        std::memcpy(held.GetAdditivePose(), pose.GetAdditivePose(), poseBytes);
        std::memcpy(held.GetPassThrough(), pose.GetPassThrough(), slots * sizeof(float));
        held.SetPassThroughState(pose.GetPassThroughState());
    }
    mbLookAtPoseValid = true;
}

// Null until a pose has been held. The animator keeps ownership: the next HoldLookAtPose
// overwrites the pose, or frees it when the skeleton changes, so callers should not keep the
// pointer across that call.
const SkeletonPose* WalkAnimator::GetHeldLookAtPose() const {
    return mbLookAtPoseValid && mpLookAtPose ? &mpLookAtPose->mPose : nullptr;
}

// Leaves the list first, then stops the controllers and gives up their references.
// SetAgent(nullptr) comes last and takes the key callbacks off the agent's set and releases the
// service's animations while the members they refer to still exist.
WalkAnimator::~WalkAnimator() {
    (mpPrev ? mpPrev->mpNext : gpFirst) = mpNext;
    (mpNext ? mpNext->mpPrev : gpLast) = mpPrev;
    for (int32_t slot = 0; slot < eSlotCount; ++slot) {
        if (PlaybackController* const controller = mpControllers[slot])
            controller->Stop();
        SetController(Slot(slot), nullptr);
    }
    SetAgent(nullptr);
}

void WalkAnimator::UpdateAll(float frameTime) {
    for (WalkAnimator* animator = gpFirst; animator;) {
        // An update may run callbacks that destroy the animator.
        WalkAnimator* const next = animator->mpNext;
        animator->Update(frameTime);
        animator = next;
    }
}

WalkAnimator* WalkAnimator::Find(Agent* agent) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<WalkAnimator>() : nullptr;
}

// Calling it again for the same agent gives back the existing animator. Null comes back for an
// agent without a node, as the node is what carries the object.
WalkAnimator* WalkAnimator::AttachToAgent(Agent* agent) {
    if (WalkAnimator* existing = Find(agent))
        return existing;
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return nullptr;
    MetaClassDescription* const type = GetMetaClassDescription<WalkAnimator>();
    auto* const animator = static_cast<WalkAnimator*>(type->New());
    if (animator) {
        // Added to the node before SetAgent, because SetAgent runs key callbacks and by then Find
        // should already lead to this animator.
        node->AddObjData(animator, Symbol(), type);
        animator->SetAgent(agent);
    }
    return animator;
}

void WalkAnimator::CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<WalkAnimator>());
    if (object)
        static_cast<WalkAnimator*>(object)->SetAgent(agent.Get());
}

// Out-of-range slots give the empty symbol instead of reading past the table. The table's order
// has to follow the Slot enumeration.
Symbol WalkAnimator::GetAnimationKey(Slot slot) {
    return slot >= 0 && slot < eSlotCount ? Symbol(kAnimationKeys[slot]) : Symbol();
}

uint32_t WalkAnimator::GetGlobalFlags() { return gGlobalFlags; }
void WalkAnimator::SetGlobalFlags(uint32_t flags) { gGlobalFlags = flags; }
int32_t WalkAnimator::GetWalkPriority() { return gWalkPriority; }
int32_t WalkAnimator::GetEyesPriority() { return gEyesPriority; }

void WalkAnimator::SetPriorities(int32_t walk, int32_t eyes) {
    gWalkPriority = walk;
    gEyesPriority = eyes;
}

void WalkAnimator::ResetGlobals() {
    gGlobalFlags = 0;
    SetPriorities(kDefaultWalkPriority, kDefaultEyesPriority);
}

int32_t WalkAnimator::GetControllerPriority(Slot slot) { return PrioritiesOf(slot).mController; }

int32_t WalkAnimator::GetChoreInstancePriority(Slot slot) { return PrioritiesOf(slot).mChore; }

WalkAnimator::Start WalkAnimator::ChooseIdleStart(float forceStart, const TRange<float>& scaleRange, float length,
                                                  Random& random) {
    Start start;
    // Both draws happen only with a negative force start and a range that is not a single value.
    // With force -1, range 0.85 to 1.15 and length 4, the scale falls in that range and the time
    // in 0 to 4. Force 2 starts at 2; force -1 with range 1 to 1 starts at 0. Those two keep
    // Start's own time scale.
    if (forceStart < 0.0f && scaleRange.min != scaleRange.max) {
        start.mTimeScale = random.NextFloat(scaleRange.min, scaleRange.max);
        start.mTime = random.NextFloat(0.0f, length);
    } else {
        start.mTime = std::max(forceStart, 0.0f);
    }
    return start;
}

WalkAnimator::Start WalkAnimator::ChooseFaceStart(float length, Random& random) {
    Start start;
    // Scale and time come from separate draws, so faces sharing one animation drift apart in both.
    // A draw of 0.5 gives a scale of about 1.0, and the ends are 0.85 and just under 1.15.
    start.mTimeScale = 0.85f + 0.29999995f * random.NextFloat(0.0f, 1.0f);
    start.mTime = random.NextFloat(0.0f, 1.0f) * length;
    return start;
}

void WalkAnimator::SetAgent(Agent* agent) {
    // The old agent's callbacks go while mpAgent still leads to its property set; after the
    // assignment below there would be no way back to it.
    if (PropertySet* const old = mpAgent ? mpAgent->GetAgentProperties() : nullptr)
        UnbindKeys(*old);
    // mpAnimations and mpAnimationService are set together or are both null, which is why the
    // service is used here without a check of its own. The assignment after Bind keeps that rule
    // when Bind gives nothing.
    if (mpAnimations)
        mpAnimationService->Release(mpAnimations);
    mpAnimations = nullptr;
    mpAnimationService = nullptr;
    mpAgent = agent;
    // Chores on the walk animator's controllers play "default" on the agent,
    // whether or not its set names a remap.
    mIdleAgentRemap.clear();
    if (agent)
        mIdleAgentRemap[String("default")] = agent->GetName();
    if (PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr) {
        // The order matters: callbacks are bound, then the service supplies the animations, then
        // the keys are replayed. SetTalking returns early without mpAnimations, so replaying
        // before Bind would lose a "Talking" key that is already true.
        BindKeys(*properties);
        if (WalkAnimationService* const service = Service<WalkAnimationService>::Get()) {
            mpAnimations = service->Bind(*this, *agent, *properties);
            mpAnimationService = mpAnimations ? service : nullptr;
        }
        CallKeyCallbacks();
    }
    // The first update measures from where the agent is now.
    if (agent && agent->GetNode()) {
        // Without this the first update would take the distance from the old or default position
        // as one frame's walk.
        mPrevPos = agent->GetWorldPosition();
        mPrevQuat = agent->GetWorldRotation();
    }
}

// Binds settings and actions but calls none of them; the values arrive with CallKeyCallbacks. The
// last argument of a setting is its default. A new key must also go into kSettingKeys, since
// UnbindKeys removes callbacks by that table.
void WalkAnimator::BindKeys(PropertySet& properties) {
    // Same order as kSettingKeys.
    BindSetting(properties, this, kSettingKeys[0], &mbBlendAnimations, true);
    BindSetting(properties, this, kSettingKeys[1], &mFadeInTime, 0.1f);
    BindSetting(properties, this, kSettingKeys[2], &mFadeOutTime, 0.1f);
    BindSetting(properties, this, kSettingKeys[3], &mIdleScaleRange, TRange<float>{0.85f, 1.15f});
    // The negative default is what lets ChooseIdleStart pick a random start; zero or more pins the
    // start time.
    BindSetting(properties, this, kSettingKeys[4], &mIdleForceStart, -1.0f);
    BindSetting(properties, this, kSettingKeys[5], &mbEnabled, true);
    // The huge default leaves the speed limit in Update practically without effect until a set
    // names a smaller one.
    BindSetting(properties, this, kSettingKeys[6], &mMaxWalkSpeed, 1e9f);
    BindSetting(properties, this, kSettingKeys[7], &mbUseForwardScaleMinClamp, false);
    BindSetting(properties, this, kSettingKeys[8], &mForwardScaleMinClamp, 1.0f);
    BindSetting(properties, this, kSettingKeys[9], &mWalkSpeedScale, 1.0f);
    BindSetting(properties, this, kSettingKeys[10], &mTurnDampen, 12.5f);
    BindSetting(properties, this, kSettingKeys[11], &mbLookAtActive, true);
    BindSetting(properties, this, kSettingKeys[12], &mLookAtBufferAngle, 0.0f);
    BindSetting(properties, this, kSettingKeys[13], &mLookAtFadeTime, 1.0f);
    using SetAction = WalkAnimatorKeyAction<Handle<PropertySet>>;
    if (FunctionBase* const shadow = new SetAction(this, &WalkAnimator::MakeShadow))
        properties.AddKeyCallback(Symbol(kSettingKeys[14]), shadow);
    if (FunctionBase* const lookAt = new SetAction(this, &WalkAnimator::MakeLookAtTarget))
        properties.AddKeyCallback(Symbol(kSettingKeys[15]), lookAt);
    using RemapAction = WalkAnimatorKeyAction<Map<String, String>>;
    if (FunctionBase* const remap = new RemapAction(this, &WalkAnimator::SetIdleAgentRemap))
        properties.AddKeyCallback(Symbol(kSettingKeys[16]), remap);
    if (FunctionBase* const talking = new WalkAnimatorKeyAction<bool>(this, &WalkAnimator::SetTalking))
        properties.AddKeyCallback(Symbol(kSettingKeys[17]), talking);
    using WalkBoxesAction = WalkAnimatorKeyAction<Handle<WalkBoxes>>;
    if (FunctionBase* const walkBoxes = new WalkBoxesAction(this, &WalkAnimator::SetWalkBoxes))
        properties.AddKeyCallback(Symbol(kSettingKeys[18]), walkBoxes);
    using PositionAction = WalkAnimatorKeyAction<Vector3>;
    if (FunctionBase* const lookAtNode = new PositionAction(this, &WalkAnimator::SetLookAtTargetNodePosition))
        properties.AddKeyCallback(Symbol(kSettingKeys[19]), lookAtNode);
}

void WalkAnimator::CallKeyCallbacks() {
    PropertySet* const properties = mpAgent ? mpAgent->GetAgentProperties() : nullptr;
    // The flag stops recursion: SetIdleAgentRemap is itself one of the callbacks and calls this
    // method again. The inner call returns at once, and the outer one goes on through the
    // remaining keys.
    if (!properties || mbProcessingCallbacks)
        return;
    mbProcessingCallbacks = true;
    properties->CallAllCallbacks(this);
    mbProcessingCallbacks = false;
}

void WalkAnimator::SetIdleAgentRemap(const Map<String, String>* remap) {
    mIdleAgentRemap = remap ? *remap : Map<String, String>();
    // The "default" entry is written after the copy, so the agent's own name replaces whatever the
    // set gave for it.
    if (mpAgent)
        mIdleAgentRemap[String("default")] = mpAgent->GetName();
    CallKeyCallbacks();
}

void WalkAnimator::SetTalking(const bool* talking) {
    // A missing value counts as not talking.
    mbTalking = talking && *talking;
    if (!mbTalking) {
        StopTalking();
        return;
    }
    // A slot already filled means the talking idle is running, so a repeated true neither restarts
    // it nor its fade.
    if (mpControllers[eTalkingIdle] || !mpAnimations)
        return;
    mpAnimationService->StartTalkingIdle(*mpAnimations);
    // The service may have filled no slot, hence the second look. TakeUpAnimation gives this slot
    // a contribution of 0, so it is raised to 1 here before the fade brings it in.
    if (PlaybackController* const talk = mpControllers[eTalkingIdle]) {
        talk->SetContribution(1.0f);
        talk->FadeIn(TalkingTransitionTime(), PlaybackController::kFadeLinear);
    }
}

void WalkAnimator::StopTalking() {
    if (!mpControllers[eTalkingIdle])
        return;
    // The service lets go first, while the slot still holds the controller. The returned Ptr then
    // keeps the controller alive after the slot is empty, so that it can be faded out instead of
    // cut.
    if (mpAnimations)
        mpAnimationService->LetGoOfTalkingIdle(*mpAnimations);
    const Ptr<PlaybackController> talk = LetGoOfTalkController();
    talk->FadeOut(TalkingTransitionTime(), PlaybackController::kFadeLinear);
}

bool WalkAnimator::IsTalkingIdleValid() const {
    return mpAgent && EnsureTalkingIdleLoaded(*mpAgent);
}

bool WalkAnimator::EnsureTalkingIdleLoaded(Agent& agent) {
    WalkAnimationService* const service = Service<WalkAnimationService>::Get();
    return service && service->EnsureTalkingIdleLoaded(agent);
}

Ptr<PlaybackController> WalkAnimator::LetGoOfTalkController() {
    // Takes its own reference before the slot gives up the slot's; the other way round the count
    // could reach zero and the caller would get a dead object.
    const Ptr<PlaybackController> talk(mpControllers[eTalkingIdle]);
    SetController(eTalkingIdle, nullptr);
    return talk;
}

void WalkAnimator::CrossFadeTalkingIdle(PlaybackController* outgoing) {
    // The incoming side is whatever the talking slot holds now, so the new controller has to be in
    // the slot before this is called.
    PlaybackController::CrossFade(outgoing, mpControllers[eTalkingIdle], TalkingTransitionTime(), 1.0f,
                                  PlaybackController::kFadeLinear);
}

void WalkAnimator::SetWalkBoxes(const Handle<WalkBoxes>* walkBoxes) {
    if (walkBoxes)
        mhWalkBoxes = *walkBoxes;
    else
        mhWalkBoxes.Clear();
}

Node* WalkAnimator::FindLookAtNode(Agent& agent, bool bAdd, bool bRequireKey) {
    static const Symbol key("Look-at Target Node Name");
    WalkAnimationService* const service = Service<WalkAnimationService>::Get();
    PropertySet* const properties = agent.GetAgentProperties();
    // With bRequireKey an agent whose set lacks the key yields null. Otherwise the name starts as
    // "LookHere" and the key's value, if there is one, replaces it.
    if (!service || (bRequireKey && !(properties && properties->ExistKey(key, true))))
        return nullptr;
    String name("LookHere");
    if (properties)
        properties->GetKeyValue(key, name);
    return service->FindLookAtNode(agent, Symbol(name), bAdd);
}

void WalkAnimator::CollectSlotChoreAgentNames(const Handle<PropertySet>& properties, std::vector<String>& names) {
    WalkAnimationService* const service = Service<WalkAnimationService>::Get();
    if (PropertySet* const set = service ? properties.Get() : nullptr)
        service->CollectSlotChoreAgentNames(*set, names);
}

void WalkAnimator::SetLookAtTargetNodePosition(const Vector3* position) {
    // Asks for the node to be added and does not insist on the name key, so a position alone is
    // enough to get a "LookHere" node. A missing position leaves the node where it is.
    Node* const node = position && mpAgent ? FindLookAtNode(*mpAgent, true, false) : nullptr;
    if (node)
        node->SetLocalPosition(*position);
}

Ptr<Agent> WalkAnimator::FindShadow() const {
    return mpAgent ? Agent::FindAgent(Symbol(ShadowName(*mpAgent))) : Ptr<Agent>();
}

void WalkAnimator::MakeShadow(const Handle<PropertySet>* properties) {
    PropertySet* const shadowProperties = properties ? properties->Get() : nullptr;
    if (!shadowProperties || !mpAgent)
        return;
    Vector3 offset = kDefaultShadowOffset;
    shadowProperties->GetKeyValue(Symbol("Shadow Offset"), offset);
    const Ptr<Agent> shadow = MakeAttachedAgent(*mpAgent, ShadowName(*mpAgent), *properties, offset);
    PropertySet* const runtime = shadow ? shadow->GetRuntimeProperties() : nullptr;
    // A shadow made while its agent is hidden starts hidden too; later changes come through
    // PauseAnimations.
    if (runtime)
        runtime->SetKeyValue<bool>(Symbol("Runtime: Visible"), !mpAgent->IsHidden());
}

void WalkAnimator::MakeLookAtTarget(const Handle<PropertySet>* properties) {
    if (!properties || !properties->Get() || !mpAgent)
        return;
    bool bProcedural = false;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyBool(Symbol("Project Generates Procedural Look At Targets"), bProcedural);
    // The script takes over only when the preference is on and the call succeeds. If either fails,
    // the plain attached agent below is made instead.
    if (bProcedural &&
        ScriptManager::TryCallGlobalInThread(String("GenerateLookAtTargets"),
                                             {{mpAgent, GetMetaClassDescription<Agent>()},
                                              {properties, GetMetaClassDescription<Handle<PropertySet>>()}}))
        return;
    Vector3 position;
    if (PropertySet* const agentProperties = mpAgent->GetAgentProperties())
        agentProperties->GetKeyValue(Symbol("Eye Look-At Position"), position);
    MakeAttachedAgent(*mpAgent, LookAtTargetName(*mpAgent), *properties, position);
}

void WalkAnimator::UnbindKeys(PropertySet& properties) {
    // Goes through both tables: BindKeys uses only the first, but callbacks registered for this
    // animator under the animation keys must not outlive the binding either.
    for (const char* key : kSettingKeys)
        properties.RemoveCallbacksOf(this, Symbol(key));
    for (const char* key : kAnimationKeys)
        properties.RemoveCallbacksOf(this, Symbol(key));
}

void WalkAnimator::Update(float frameTime) {
    Agent* const agent = mpAgent;
    if (!agent || !agent->GetNode())
        return;
    const Scene* const scene = agent->GetScene();
    // Scene time, not frame time: at a time scale of 0.5 a frame of 0.04 s counts as 0.02 s, so a
    // slowed scene does not make the agent seem to walk slower.
    const float dt = frameTime * (scene ? scene->GetTimeScale() : 1.0f);
    // A frozen scene (or a frame without time) leaves everything as it was.
    if (!(dt > 0.0f))
        return;

    const Vector3 position = agent->GetWorldPosition();
    // The step is previous minus current, turned into the agent's own space, hence the minus sign
    // below. Moving 0.05 along local +Z in 0.05 s gives motion.z = -0.05 and a forward speed of 1;
    // walking backwards gives a negative speed.
    const Vector3 motion = agent->GetWorldRotation().Conjugate().Rotate(mPrevPos - position);
    const float forwardSpeed = -motion.z / dt;
    const float speed = motion.Length() / dt;
    // A step faster than the limit counts as a jump, not a walk. The negated comparison also takes
    // a speed that is not a number as standing.
    const bool bStanding = mbResetPosition || !mbEnabled || speed > mMaxWalkSpeed || !(speed > kMinWalkSpeed);

    if (PlaybackController* const forward = mpControllers[eForward]) {
        if (bStanding)
            StandStill(*forward, dt);
        else
            Walk(*forward, dt, forwardSpeed);
    }
    // Cleared only after an update with time in it, so a reset asked for in a frozen scene still
    // takes effect when time runs again.
    mbResetPosition = false;
    mPrevPos = position;
}

void WalkAnimator::StandStill(PlaybackController& forward, float dt) {
    const float contribution = forward.GetContribution();
    // Fades out over several updates, then rewinds and stops on the first one that finds the
    // contribution at 0. From 0.6 with dt 0.02 and a fade of 0.1 s, one step gives 0.4. A position
    // reset skips the fade. A fade time of 0 ends it in one step, as the quotient is capped at 1.
    if (contribution > 0.0f && !mbResetPosition) {
        const float faded = mbBlendAnimations ? contribution - std::min(dt / mFadeOutTime, 1.0f) : 0.0f;
        forward.SetContribution(std::max(faded, 0.0f));
        return;
    }
    forward.SetTime(0.0f);
    forward.Stop();
}

void WalkAnimator::Walk(PlaybackController& forward, float dt, float forwardSpeed) {
    // The forward controller's own clock never runs: its time is set here.
    forward.Pause();
    // The next contribution is worked out before the sampling below overwrites the current one,
    // and is set at the end. With dt 0.02 and a fade of 0.1 s, 0.5 becomes 0.7; 0.95 would pass 1
    // and so becomes exactly 1.
    const float contribution = forward.GetContribution();
    float next = 1.0f;
    if (contribution >= 1.0f)
        next = contribution;
    else if (mbBlendAnimations && contribution + dt / mFadeInTime <= 1.0f)
        next = contribution + dt / mFadeInTime;

    // The walk's time goes at the ratio of the agent's forward speed to the
    // animation's own.
    // Sampled at full contribution: a chore's mixer weighs it by it.
    Vector3 velocity;
    forward.SetContribution(1.0f);
    // A failed sample falls back on the last velocity that could be read.
    if (SampleForwardAnimVelocity(velocity)) {
        mForwardAnimVelocity = velocity;
    } else {
        velocity = mForwardAnimVelocity;
    }
    // An agent moving at 1.5 with an animation made for 1.2 plays at 1.25. A velocity.z of 0 gives
    // an infinite or undefined rate, which the test below turns into 1. The clamp comes first and
    // also lifts negative rates; without it, backward motion runs the animation backwards.
    float rate = forwardSpeed / velocity.z;
    if (mbUseForwardScaleMinClamp && rate < mForwardScaleMinClamp)
        rate = mForwardScaleMinClamp;
    const bool bUsable = std::isfinite(rate) && std::fabs(rate) < kMaxRate && std::fabs(rate) > kMinRate;
    forward.SetTime(forward.GetTime() + (bUsable ? rate : 1.0f) * dt);
    forward.SetContribution(next);
}

bool WalkAnimator::SampleForwardAnimVelocity(Vector3& velocity) const {
    const PlaybackController* const forward = mpControllers[eForward];
    return forward && SampleForwardAnimVelocity(forward->GetTime(), velocity);
}

bool WalkAnimator::SampleForwardAnimVelocity(float time, Vector3& velocity) const {
    return mpControllers[eForward] && mpAnimations && mpAnimationService &&
           mpAnimationService->GetForwardVelocity(*mpAnimations, time, velocity);
}

Vector3 WalkAnimator::GetOwnVelocity() const {
    // A failed sample gives the velocity that Walk stored last, which ReleaseAnimation resets
    // along with the forward slot.
    Vector3 velocity;
    return SampleForwardAnimVelocity(velocity) ? velocity : mForwardAnimVelocity;
}

Vector3 WalkAnimator::GetForwardVelocity() const {
    PlaybackController* const forward = mpControllers[eForward];
    if (!forward)
        return GetOwnVelocity() * mWalkSpeedScale;
    // Sampled at full contribution and active; then given back.
    const bool bActive = forward->IsEffectivelyActive();
    // The controller is changed only for the length of the sample, although the method is const;
    // both values have to be read before the first setter. The speed scale is applied here but not
    // in Walk, so an agent moved at this velocity with a scale of 2 plays its walk at rate 2.
    const float contribution = forward->GetContribution();
    forward->SetContribution(1.0f);
    forward->SetActiveIfChanged(true);
    const Vector3 velocity = GetOwnVelocity() * mWalkSpeedScale;
    forward->SetActiveIfChanged(bActive);
    forward->SetContribution(contribution);
    return velocity;
}

void WalkAnimator::SetExternalForwardControl(bool bOn) {
    PlaybackController* const forward = mpControllers[eForward];
    if (!forward)
        return;
    // Calls come in pairs: on saves the controller's state and forces it active at full
    // contribution, off puts the saved state back. A second on before the off would save the
    // forced values in place of the real ones.
    if (bOn) {
        mbSavedActive = forward->IsEffectivelyActive();
        mSavedContribution = forward->GetContribution();
        forward->SetActiveIfChanged(true);
        forward->SetContribution(1.0f);
        return;
    }
    forward->SetActiveIfChanged(mbSavedActive);
    forward->SetContribution(mSavedContribution);
}

void WalkAnimator::PauseAnimations(bool bHidden) {
    constexpr Slot kPausedSlots[] = {eEyes, eIdle, eFaceIdle};
    if (const Ptr<Agent> shadow = FindShadow())
        shadow->SetVisible(!bHidden);
    // When the agent is shown again, the keys are replayed before the loop, because
    // TakeUpAnimation leaves slots other than talking empty while the agent is hidden. The forward
    // slot is not in the list, as Walk sets its time and contribution by itself.
    if (!bHidden)
        CallKeyCallbacks();
    for (const Slot slot : kPausedSlots) {
        PlaybackController* const controller = mpControllers[slot];
        if (!controller)
            continue;
        if (bHidden)
            controller->Stop();
        else
            controller->Play();
    }
}

PlaybackController* WalkAnimator::TakeUpAnimation(Slot slot, float length, Symbol name) {
    if (slot < 0 || slot >= eSlotCount)
        return nullptr;
    // The outgoing talking controller is only let go, not killed, so that it can still be faded
    // against the new one through CrossFadeTalkingIdle. Other slots kill theirs.
    if (slot == eTalkingIdle)
        SetController(slot, nullptr);
    else
        ReleaseAnimation(slot);
    // Comes after the release, so a hidden agent ends up with an empty slot and not with its
    // former animation.
    if (slot != eTalkingIdle && mpAgent && mpAgent->IsHidden())
        return nullptr;
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return nullptr;
    controller->SetPriority(GetControllerPriority(slot));
    controller->SetLooping(true);
    controller->SetLength(length);
    controller->SetName(name);
    Start start;
    if (slot == eIdle)
        start = ChooseIdleStart(mIdleForceStart, mIdleScaleRange, length, gIdleRandom);
    else if (slot == eFaceIdle || slot == eEyes || slot == eTalkingIdle)
        start = ChooseFaceStart(length, gIdleRandom);
    controller->SetTimeScale(start.mTimeScale);
    controller->SetTime(start.mTime);
    // Both start silent: StandStill and Walk govern the forward contribution, SetTalking or a
    // cross-fade the talking one. The forward controller is not played either, since Walk advances
    // its time by hand.
    if (slot == eForward || slot == eTalkingIdle)
        controller->SetContribution(0.0f);
    if (slot != eForward)
        controller->Play();
    // The slot takes its reference before the local Ptr drops its own, which keeps the returned
    // plain pointer valid for as long as the slot holds the controller.
    SetController(slot, controller.Get());
    return controller.Get();
}

void WalkAnimator::ReleaseAnimation(Slot slot) {
    if (slot < 0 || slot >= eSlotCount)
        return;
    if (PlaybackController* const old = mpControllers[slot])
        old->Kill();
    SetController(slot, nullptr);
    // The stored velocity belongs to the animation being released and must not serve as the
    // fallback for the next one.
    if (slot == eForward)
        mForwardAnimVelocity = Vector3();
}

void WalkAnimator::SetController(Slot slot, PlaybackController* controller) {
    PlaybackController*& held = mpControllers[slot];
    // Counted up before counted down: setting the controller the slot already holds would
    // otherwise let the count touch zero in between.
    AdjustControllerRefCount(controller, 1);
    AdjustControllerRefCount(held, -1);
    held = controller;
}

void WalkAnimator::SetIdleController(PlaybackController* controller) { SetController(eIdle, controller); }

void WalkAnimator::SetForwardController(PlaybackController* controller) { SetController(eForward, controller); }

int32_t MetaClassBuilder<WalkAnimator>::Preload(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* value) {
    const auto* const animator = static_cast<const WalkAnimator*>(object);
    // An animator without bound animations has nothing to pass on and still reports success. The
    // value is read as a float.
    if (animator && value && animator->mpAnimationService && animator->mpAnimations)
        animator->mpAnimationService->PassPreload(*animator->mpAnimations, *static_cast<const float*>(value));
    return eMetaOp_Succeed;
}

int32_t MetaClassBuilder<WalkAnimator>::CollectResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                         void* collector) {
    const auto* const animator = static_cast<const WalkAnimator*>(object);
    if (animator && collector && animator->mpAnimationService && animator->mpAnimations)
        animator->mpAnimationService->CollectResources(*animator->mpAnimations,
                                                       *static_cast<MetaCollectResourcesRecord*>(collector));
    return eMetaOp_Succeed;
}

void MetaClassBuilder<WalkAnimator>::Build(MetaClassDescription& description) {
    // Static, like the member array below, so that the descriptions outlive this call.
    static MetaOperationDescription preload{};
    static MetaOperationDescription collect{};
    ContainerMeta::Install(description, preload, eMetaOpFloatPass, &Preload);
    ContainerMeta::Install(description, collect, eMetaOpCollectResources, &CollectResources);
    static MetaMemberDescription members[10];
    MetaClassDescription* const pointer = GetSharedPtrDescription();
    // Not standard layout; both compilers place the members at fixed
    // offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const auto controller = [](WalkAnimator::Slot slot) {
        // The controllers are described as separate members though they sit in one array. The
        // offset is the array's plus the slot's share: with 8-byte pointers, eIdle, slot 1, lies 8
        // bytes in.
        return META_MEMBER_OFFSET(WalkAnimator, mpControllers) + uint32_t(slot * sizeof(PlaybackController*));
    };
    const ContainerMeta::MemberLayout layout[] = {
        {"mpAgent", META_MEMBER_OFFSET(WalkAnimator, mpAgent), 0, pointer},
        {"mpIdleController", controller(WalkAnimator::eIdle), 0, pointer},
        {"mpFaceIdleController", controller(WalkAnimator::eFaceIdle), 0, pointer},
        {"mpEyeController", controller(WalkAnimator::eEyes), 0, pointer},
        {"mpTalkController", controller(WalkAnimator::eTalkingIdle), 0, pointer},
        {"mpForwardController", controller(WalkAnimator::eForward), 0, pointer},
        {"mPrevPos", META_MEMBER_OFFSET(WalkAnimator, mPrevPos), 0, GetMetaClassDescription<Vector3>()},
        {"mPrevQuat", META_MEMBER_OFFSET(WalkAnimator, mPrevQuat), 0, GetMetaClassDescription<Quaternion>()},
        {"mIdleScaleRange", META_MEMBER_OFFSET(WalkAnimator, mIdleScaleRange), 0,
         GetMetaClassDescription<TRange<float>>()},
        {"mIdleForceStart", META_MEMBER_OFFSET(WalkAnimator, mIdleForceStart), 0, GetMetaClassDescription<float>()},
    };
#pragma GCC diagnostic pop
    // Stops the build when an entry is added to the layout without room for it in the member
    // array, or the reverse.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
