#include "GameEngine/chores/ChoreAgentInst.h"

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/SkeletonPoseCompoundValue.h"
#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreBlockingFactory.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/objects/MoviePlayer.h"
#include "GameEngine/scene/Agent.h"

#include <algorithm>

namespace {

const Symbol& AbsoluteNodeName() {
    static const Symbol name("absoluteNode");
    return name;
}

} // namespace

ChoreAgentInst::ChoreAgentInst(ChoreInst& owner, Agent* agent, int32_t choreAgentIndex)
    : mpChoreInst(&owner), mpAgent(agent), mChoreAgentIndex(choreAgentIndex) {}

ChoreAgentInst::~ChoreAgentInst() {
    RemoveFromAgent();
    SetController(nullptr);
    for (const Ptr<PlaybackController>& controller : mResourceControllers)
        controller->RemoveStopCallback(this);
}

void ChoreAgentInst::OnKeyDriven(Agent& agent, Symbol key, PlaybackController& controller) {
    static const Symbol kMovieName(MoviePlayer::kMovieNameKey);
    static const Symbol kMoviePlaying(MoviePlayer::kPlayingKey);
    if (key != kMovieName && key != kMoviePlaying)
        return;
    if (MoviePlayer* const player = FindAgentObject<MoviePlayer>(&agent))
        player->SetController(controller.GetRootController().Get());
}

Agent* ChoreAgentInst::GetAgent() const { return mpAgent.Get(); }

void ChoreAgentInst::SetController(PlaybackController* controller) {
    if (mpController.Get() == controller)
        return;
    RemoveFromAgent();
    if (mpController)
        mpController->RemoveStopCallback(this);
    mpController = controller;
    if (mpController)
        mpController->AddStopCallback(this);
}

void ChoreAgentInst::Listen(PlaybackController& controller) {
    if (&controller == mpController.Get())
        return;
    const bool bHeard = std::any_of(mResourceControllers.begin(), mResourceControllers.end(),
                                    [&controller](const auto& heard) { return heard.Get() == &controller; });
    if (bHeard)
        return;
    controller.AddStopCallback(this);
    mResourceControllers.emplace_back(&controller);
}

void ChoreAgentInst::OnPlaybackStopped(PlaybackController* controller) {
    for (uint32_t i = 0; i < mAnimation.GetValueCount(); ++i) {
        if (AnimationMixerBase* const mixer = mAnimation.GetValue(i)->GetMixer())
            mixer->RemoveValues(controller);
    }
    if (controller == mpController.Get()) {
        SetController(nullptr);
        return;
    }
    controller->RemoveStopCallback(this);
    std::erase_if(mResourceControllers, [controller](const auto& heard) { return heard.Get() == controller; });
}

bool ChoreAgentInst::AddAnimatedValue(const AnimationInstancing& record, AnimationValueInterfaceBase& value) {
    using Value = AnimationValueInterfaceBase;
    static const Symbol kTime("time");
    static const Symbol kContribution("contribution");
    static const Symbol kAdditive("additive");
    constexpr uint32_t kKindNeverTaken = 7;
    PlaybackController* const controller = record.mpController;
    const Symbol name = value.GetName();
    MetaClassDescription* const type = value.GetValueType();
    if (!controller || !type || name == kTime || name == kContribution || name == kAdditive ||
        value.GetKind() == kKindNeverTaken)
        return false;
    if (Agent* const agent = GetAgent())
        OnKeyDriven(*agent, name, *controller);
    std::unique_ptr<Value> blocked = MakeBlocked(record, value);
    Value& mixed = blocked ? *blocked : value;

    // One mixer per name and value type (and value class).
    Value* const found = mAnimation.FindAnimatedValue(name, type, 0, value.GetFlags() & Value::kFlagValueClassMask);
    AnimationMixerBase* mixer = found ? found->GetMixer() : nullptr;
    const bool bNewMixer = !mixer;
    if (bNewMixer) {
        mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(type, nullptr));
        if (!mixer)
            return false;
        // The animation owns the mixer, whatever the value's ownership.
        mixer->SetKind(value.GetKind());
        mixer->SetFlagBits(value.GetFlags() & ~(Value::kFlagRuntime | Value::kFlagNotOwned));
        mixer->SetName(name);
        if (!mAnimation.AddAnimatedValue(std::unique_ptr<Value>(mixer)))
            return false;
    }
    const uint32_t before = mixer->GetValueCount();
    mixer->AddValue(controller, &mixed, nullptr, nullptr);
    const bool bTaken = mixer->GetValueCount() != before;
    if (bTaken) {
        // The mixer entry owns the blocking value now.
        blocked.release();
        Listen(*controller);
    }
    // The manager instanced the animation before this mixer was in it.
    if (bNewMixer && mpAppliedTo.Get()) {
        RemoveFromAgent();
        ApplyToAgent();
    }
    return bTaken;
}

std::unique_ptr<AnimationValueInterfaceBase> ChoreAgentInst::MakeBlocked(const AnimationInstancing& record,
                                                                         AnimationValueInterfaceBase& value) const {
    ChoreBlockingFactory* const factory = Service<ChoreBlockingFactory>::Get();
    if (!factory || !mbBlockingEnabled || !record.mpBlockingTransform || !record.mpController ||
        value.GetName() != AbsoluteNodeName() || value.GetValueType() != GetMetaClassDescription<Transform>() ||
        value.TestFlags(AnimationValueInterfaceBase::kFlagRuntime))
        return nullptr;
    const Agent* const agent = GetAgent();
    return factory->CreateBlockingValue(agent ? agent->GetName() : String(), value, *record.mpBlockingTransform,
                                        record.mpAttachment, *record.mpController);
}

void ChoreAgentInst::SetTime(float time, int32_t) {
    if (mpController)
        mpController->SetTime(time);
}

void ChoreAgentInst::Start(void* object, MetaClassDescription* type, const AnimationInstancing& record) {
    const Ptr<PlaybackController> hold(record.mpController);
    const AnimationInstancing* const outer = mpStarting;
    mpStarting = &record;
    PerformMetaOperation(object, type, nullptr, eMetaOpChoreValue, &MetaOpSucceedNoOp,
                         const_cast<AnimationInstancing*>(&record));
    mpStarting = outer;
}

void ChoreAgentInst::StartResource(ChoreResource& resource, void* object, MetaClassDescription* type,
                                   PlaybackController* resourceController) {
    if (!object || !type || !resourceController)
        return;
    AnimationInstancing record;
    record.mpTarget = this;
    record.mpResource = &resource;
    record.mpController = resourceController;
    record.mpBlockingTransform =
        resource.GetControlAnimation().FindAnimatedValue(AbsoluteNodeName(), GetMetaClassDescription<Transform>());
    Start(object, type, record);
}

void ChoreAgentInst::ApplyToAgent() {
    Agent* const agent = GetAgent();
    AnimationManager* const manager = agent && mpController ? AnimationManager::GetOrCreate(*agent) : nullptr;
    if (!manager)
        return;
    mpAppliedTo = manager;
    manager->ApplyAnimation(mpController, &mAnimation, AnimationManager::kPartsAll);
}

void ChoreAgentInst::RemoveFromAgent() {
    if (AnimationManager* const manager = mpAppliedTo.Get())
        manager->RemoveAnimation(&mAnimation);
    mpAppliedTo = nullptr;
}

bool ChoreAgentInst::TakeValue(AnimationValueInterfaceBase& value, PlaybackController& controller) {
    if (mpStarting && mpStarting->mpController == &controller)
        return AddAnimatedValue(*mpStarting, value);
    AnimationInstancing record;
    record.mpTarget = this;
    record.mpController = &controller;
    return AddAnimatedValue(record, value);
}

bool ChoreAgentInst::TakeOwnedValue(std::unique_ptr<AnimationValueInterfaceBase>& value,
                                    PlaybackController& controller) {
    if (!value)
        return false;
    // The mixer's entry deletes a value that carries the run-time flag.
    value->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
    if (!TakeValue(*value, controller))
        return false;
    value.release();
    return true;
}

String ChoreAgentInst::MapAgentName(const String& name) const { return mpChoreInst->MapAgentName(name, true); }

std::unique_ptr<AnimationValueInterfaceBase> ChoreAgentInst::NewSkeletonPoseCompound() {
    return std::unique_ptr<AnimationValueInterfaceBase>(SkeletonPoseCompoundValue::Create());
}

bool ChoreAgentInst::AddToSkeletonPoseCompound(AnimationValueInterfaceBase& compound,
                                               AnimationValueInterfaceBase& bone, float weight) {
    return static_cast<SkeletonPoseCompoundValue&>(compound).AddValue(&bone, weight);
}
