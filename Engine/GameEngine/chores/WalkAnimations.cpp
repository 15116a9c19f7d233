#include "GameEngine/chores/WalkAnimations.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"

// One walk animator's animations, by slot.
class WalkAnimations {
public:
    WalkAnimations(WalkAnimator& animator, Agent& agent) : mAnimator(animator), mAgent(agent) {}
    WalkAnimations(const WalkAnimations&) = delete;
    WalkAnimations& operator=(const WalkAnimations&) = delete;
    ~WalkAnimations() {
        for (int32_t slot = 0; slot < WalkAnimator::eSlotCount; ++slot)
            Drop(WalkAnimator::Slot(slot));
    }

    // A new value of the slot's key (null: none, or one of another type).
    void TakeUp(WalkAnimator::Slot slot, const AnimOrChore* value);
    bool GetForwardVelocity(float time, Vector3& velocity) const;
    // The agent's "Talking Idle" (searching parents) on a new talk controller.
    void StartTalkingIdle();
    // Preload of the five values; each only answers.
    void PassPreload(float value) const;
    // The resource each value plays: its animation when usable, else its chore.
    void CollectResources(MetaCollectResourcesRecord& collector) const;
    // Takes the slot's animation off the agent and unlocks it.
    void Drop(WalkAnimator::Slot slot);
    // Forgets the talking idle; its controller keeps it on the agent until
    // it stops.
    void LetGoOfTalkingIdle();

private:
    // While talking, a new talking idle cross-fades from the old one.
    void SetTalkingIdleAnimation(const AnimOrChore& next);
    // The talking idle on a new controller at contribution 0, the old one
    // left to its caller; none when the value does not load.
    void StartTalkController(const AnimOrChore& next);
    // Kills the slot's controller and takes up the value in its place.
    void Replace(WalkAnimator::Slot slot, const AnimOrChore& next);
    // The chore's instance on the slot's new controller, with the slot's
    // chore priority and the walk animator's idle agent remap.
    void PlayChore(WalkAnimator::Slot slot, const Handle<Chore>& chore, PlaybackController& controller);
    // The forward animation's "relativeNode": the animation's own, or that
    // of the agent's instance of the forward chore on the forward controller.
    AnimationValueInterfaceBase* FindForwardVelocity() const;

    WalkAnimator& mAnimator;
    Agent& mAgent;
    AnimOrChore mValues[WalkAnimator::eSlotCount];
    Animation* mpApplied[WalkAnimator::eSlotCount] = {};
};

namespace {

// Hands each delivered value of one animation key to the walk animator's
// animations; targeted at the walk animator, which binds and unbinds it.
class AnimationKeyFollower final : public FunctionBase {
public:
    AnimationKeyFollower(WalkAnimator& animator, WalkAnimations& animations, WalkAnimator::Slot slot)
        : mAnimator(animator), mAnimations(animations), mSlot(slot) {}

    bool Equals(const FunctionBase* other) const override {
        const auto* const same = dynamic_cast<const AnimationKeyFollower*>(other);
        return same && &same->mAnimator == &mAnimator && same->mSlot == mSlot;
    }
    void* GetTarget() const override { return &mAnimator; }
    MetaClassDescription* GetArgType1() const override { return GetMetaClassDescription<AnimOrChore>(); }

    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        const bool bTyped = value && type == GetMetaClassDescription<AnimOrChore>();
        mAnimations.TakeUp(mSlot, bTyped ? static_cast<const AnimOrChore*>(value) : nullptr);
    }

private:
    WalkAnimator& mAnimator;
    WalkAnimations& mAnimations;
    WalkAnimator::Slot mSlot;
};

// The text of the animation's resource name, else the chore's, as its record
// knows it.
String NameOf(const AnimOrChore& value) {
    const bool bAnimation = value.mhAnim.GetObjectName() == value.GetName();
    const HandleObjectInfo* const record =
        bAnimation ? value.mhAnim.GetHandleObjectInfo() : value.mhChore.GetHandleObjectInfo();
    return record ? record->GetNameText() : SymbolTexts::Describe(value.GetName());
}

bool SameValue(const AnimOrChore& a, const AnimOrChore& b) { return a.mhAnim == b.mhAnim && a.mhChore == b.mhChore; }

class ChoresWalkAnimationService final : public WalkAnimationService {
public:
    WalkAnimations* Bind(WalkAnimator& animator, Agent& agent, PropertySet& properties) override {
        auto* const animations = new WalkAnimations(animator, agent);
        for (int32_t slot = 0; slot < WalkAnimator::eSlotCount; ++slot) {
            const WalkAnimator::Slot typed = WalkAnimator::Slot(slot);
            if (FunctionBase* const follower = new AnimationKeyFollower(animator, *animations, typed))
                properties.AddKeyCallback(WalkAnimator::GetAnimationKey(typed), follower);
        }
        return animations;
    }

    void Release(WalkAnimations* animations) override { delete animations; }

    bool GetForwardVelocity(const WalkAnimations& animations, float time, Vector3& velocity) override {
        return animations.GetForwardVelocity(time, velocity);
    }

    void StartTalkingIdle(WalkAnimations& animations) override { animations.StartTalkingIdle(); }

    void LetGoOfTalkingIdle(WalkAnimations& animations) override { animations.LetGoOfTalkingIdle(); }

    bool EnsureTalkingIdleLoaded(Agent& agent) override {
        AnimOrChore value;
        if (PropertySet* const properties = agent.GetAgentProperties())
            properties->GetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle), value);
        return value.EnsureLoaded();
    }

    void PassPreload(const WalkAnimations& animations, float value) override { animations.PassPreload(value); }

    void CollectResources(const WalkAnimations& animations, MetaCollectResourcesRecord& collector) override {
        animations.CollectResources(collector);
    }

    Node* FindLookAtNode(Agent& agent, Symbol name, bool bAdd) override {
        SkeletonInstance* const skeleton = SkeletonInstance::Find(&agent);
        if (!skeleton)
            return nullptr;
        if (SklNodeData* const bone = skeleton->FindNodeEntry(name))
            return &bone->mNode;
        SkeletonExtraNode* const extra = skeleton->FindOrAddExtraNode(name, bAdd);
        if (!extra)
            return nullptr;
        if (!extra->mNode.GetParent() && agent.GetNode())
            extra->mNode.Attach(agent.GetNode(), false);
        return &extra->mNode;
    }

    void CollectSlotChoreAgentNames(PropertySet& properties, std::vector<String>& names) override {
        constexpr WalkAnimator::Slot kOrder[] = {WalkAnimator::eIdle, WalkAnimator::eFaceIdle,
                                                 WalkAnimator::eForward, WalkAnimator::eEyes,
                                                 WalkAnimator::eTalkingIdle};
        for (const WalkAnimator::Slot slot : kOrder) {
            AnimOrChore value;
            if (!properties.GetKeyValue(WalkAnimator::GetAnimationKey(slot), value))
                continue;
            if (const Chore* const chore = value.mhChore.Get())
                chore->GetAgentNames(names);
        }
    }
};

ChoresWalkAnimationService gService;

} // namespace

void WalkAnimations::TakeUp(WalkAnimator::Slot slot, const AnimOrChore* value) {
    static const AnimOrChore kNone;
    const AnimOrChore& next = value ? *value : kNone;
    if (mAnimator.GetController(slot) && SameValue(next, mValues[slot]))
        return;
    if (slot == WalkAnimator::eTalkingIdle) {
        SetTalkingIdleAnimation(next);
        return;
    }
    Replace(slot, next);
    if (slot == WalkAnimator::eForward) {
        Animation* forward = mpApplied[slot];
        mAnimator.GetForwardAnimCallbacks().Call(&forward, GetSharedPtrDescription());
    }
}

void WalkAnimations::Replace(WalkAnimator::Slot slot, const AnimOrChore& next) {
    mAnimator.ReleaseAnimation(slot);
    Drop(slot);
    // A hidden agent takes its animations up when it is shown again; the
    // talking idle is not held back.
    if (slot != WalkAnimator::eTalkingIdle && mAgent.IsHidden())
        return;
    Animation* const animation = next.mhAnim.Get();
    Chore* const chore = animation ? nullptr : next.mhChore.Get();
    if (!animation && !chore) {
        // Only the key-driven slots report; a missing talking idle is quiet.
        const bool bNamed = !next.mhAnim.IsEmpty() || !next.mhChore.IsEmpty();
        if (bNamed && slot != WalkAnimator::eTalkingIdle)
            ConsolePrintf("%s\n", NameOf(next).c_str());
        return;
    }
    mValues[slot] = next;
    mValues[slot].Lock();
    const float length = animation ? animation->mLength : chore->mLength;
    PlaybackController* const controller = mAnimator.TakeUpAnimation(slot, length, next.GetName());
    if (!controller)
        return;
    if (chore) {
        PlayChore(slot, next.mhChore, *controller);
        return;
    }
    AnimationManager* const manager = AnimationManager::GetOrCreate(mAgent);
    if (!manager)
        return;
    // The forward walk's root motion is the walk animator's to apply.
    const int32_t parts =
        slot == WalkAnimator::eForward ? AnimationManager::kPartsAllButMover : AnimationManager::kPartsAll;
    manager->ApplyAnimation(Ptr<PlaybackController>(controller), animation, parts);
    mpApplied[slot] = animation;
}

void WalkAnimations::PlayChore(WalkAnimator::Slot slot, const Handle<Chore>& chore, PlaybackController& controller) {
    // The instance renames the controller and gives it the slot's chore
    // priority and the chore's length; the slot keeps its loop and start.
    const float time = controller.GetTime();
    Chore::InstanceParams params;
    params.mPriority = WalkAnimator::GetChoreInstancePriority(slot);
    params.mpController = &controller;
    params.mpAgentRemap = &mAnimator.GetIdleAgentRemap();
    if (!Chore::CreateInstance(chore, params))
        return;
    controller.SetLooping(true);
    controller.SetTime(time);
}

AnimationValueInterfaceBase* WalkAnimations::FindForwardVelocity() const {
    static const Symbol name("relativeNode");
    MetaClassDescription* const type = GetMetaClassDescription<Transform>();
    if (const Animation* const animation = mpApplied[WalkAnimator::eForward])
        return animation->FindAnimatedValue(name, type);
    PlaybackController* const controller = mAnimator.GetController(WalkAnimator::eForward);
    const ChoreInst* const instance = controller ? controller->FindChoreInst<ChoreInst>() : nullptr;
    for (uint32_t i = 0; instance && i < instance->GetAgentInstCount(); ++i) {
        ChoreAgentInst* const agentInst = instance->GetAgentInst(i);
        if (agentInst && agentInst->GetAgent() == &mAgent)
            return agentInst->GetAnimation().FindAnimatedValue(name, type);
    }
    return nullptr;
}

void WalkAnimations::SetTalkingIdleAnimation(const AnimOrChore& next) {
    // Taken up only while talking.
    if (!mAnimator.IsTalking())
        return;
    const Ptr<PlaybackController> outgoing = mAnimator.LetGoOfTalkController();
    LetGoOfTalkingIdle();
    StartTalkController(next);
    mAnimator.CrossFadeTalkingIdle(outgoing.Get());
}

void WalkAnimations::StartTalkController(const AnimOrChore& next) {
    // The talk slot's old controller is its caller's to fade out.
    LetGoOfTalkingIdle();
    mAnimator.LetGoOfTalkController();
    Replace(WalkAnimator::eTalkingIdle, next);
}

void WalkAnimations::StartTalkingIdle() {
    AnimOrChore value;
    if (PropertySet* const properties = mAgent.GetAgentProperties())
        properties->GetKeyValue(WalkAnimator::GetAnimationKey(WalkAnimator::eTalkingIdle), value);
    StartTalkController(value);
}

void WalkAnimations::LetGoOfTalkingIdle() {
    mpApplied[WalkAnimator::eTalkingIdle] = nullptr;
    mValues[WalkAnimator::eTalkingIdle].Clear();
}

bool WalkAnimations::GetForwardVelocity(float time, Vector3& velocity) const {
    AnimationValueInterfaceBase* const value = FindForwardVelocity();
    if (!value)
        return false;
    velocity = ComputeValueAt<Transform>(*value, time, 1.0f).mValue.mTrans;
    return true;
}

void WalkAnimations::PassPreload(float value) const {
    for (const AnimOrChore& held : mValues)
        held.PassFloat(value);
}

void WalkAnimations::CollectResources(MetaCollectResourcesRecord& collector) const {
    for (const AnimOrChore& held : mValues) {
        if (const HandleBase* const chosen = held.ChooseHandle()) {
            if (HandleObjectInfo* const info = chosen->GetHandleObjectInfo())
                collector.mInfos.insert(info);
        }
    }
}

void WalkAnimations::Drop(WalkAnimator::Slot slot) {
    if (Animation* const applied = mpApplied[slot]) {
        if (AnimationManager* const manager = AnimationManager::Find(&mAgent))
            manager->RemoveAnimation(applied);
        mpApplied[slot] = nullptr;
    }
    mValues[slot].Clear();
}

void InstallWalkAnimationService() { Service<WalkAnimationService>::Install(gService); }

void RemoveWalkAnimationService() { Service<WalkAnimationService>::Remove(gService); }
