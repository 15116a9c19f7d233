/*
 * Turns the two weights of a look-at into playback times on two paused child controllers and mixes
 * what those controllers drive into the host's pose. Construction creates the controllers and then
 * hooks an animation or a chore to each, whose values enter this object's own mixer at full
 * weight. Each evaluation sets the two times, scales the caller's bone weights by the fade and
 * leaves the blending to the base mixer. When a controller stops, the stop callback takes out what
 * it contributed and drops the reference; the destructor relies on the same path.
 */
#include "GameEngine/animation/procedural/ProceduralAnimatedLookAt.h"

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"

#include <algorithm>

namespace {

// Gives 0 when neither handle resolves.
float AxisLength(const AnimOrChore& axis) {
    if (const Animation* const animation = axis.mhAnim.Get())
        return animation->mLength;
    if (const Chore* const chore = axis.mhChore.Get())
        return chore->mLength;
    return 0.0f;
}

// The host's name in the axis chore: the chore agent it plays, through the
// resource's alias map and the playing chore's names.
String AxisAgentName(Procedural_LookAt_InstanceData& inst, Chore& chore, Map<String, String>& remap) {
    // Without a host the search goes on under "default", the name SetupAxis also falls back to.
    Agent* const host = inst.GetHost();
    String hostName = host ? host->GetName() : String("default");
    const Map<String, String, std::less<String>>* aliases = nullptr;
    if (inst.mpChoreResource)
        aliases = inst.mpChoreResource->mResourceProperties.GetMapValue(Symbol("Chore- Agent Name Remap"), true);
    // The map's key is the name in the playing chore, its value the axis chore's own name. An
    // agent "A" aliased to "B" gives remap["B"] = "A". The alias comes first and the playing
    // chore's remap works on its result. Names that differ only in case are left out, and if two
    // agents end on one name the later one stays.
    if (inst.mpChoreInst || aliases) {
        for (int32_t i = 0; i < chore.GetNumAgents(); ++i) {
            const String& agentName = chore.GetAgent(i)->GetAgentName();
            String mapped = agentName;
            if (aliases) {
                const auto alias = aliases->find(agentName);
                if (alias != aliases->end())
                    mapped = alias->second;
            }
            if (inst.mpChoreInst)
                mapped = inst.mpChoreInst->RemapAgentName(mapped, true);
            if (!mapped.EqualsNoCase(agentName))
                remap[mapped] = agentName;
        }
    }
    // With the entry above, a host called "B" is returned as "A"; a host without an entry keeps
    // its name. The map itself goes back to the caller, which needs it for AddAgentInst.
    const auto played = remap.find(hostName);
    if (played != remap.end() && played->second != hostName)
        hostName = played->second;
    return hostName;
}

} // namespace

void* Procedural_AnimatedLookAt_Value::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size, so a larger request is refused. Because this operator is
    // noexcept, a null result makes the new expression yield null without running the constructor.
    return size <= UINT32_MAX ? EngineHeap::Alloc(uint32_t(size), 16) : nullptr;
}

void Procedural_AnimatedLookAt_Value::operator delete(void* block) noexcept { EngineHeap::Free(block); }

Procedural_AnimatedLookAt_Value::Procedural_AnimatedLookAt_Value(Procedural_LookAt* lookAt,
                                                                 Procedural_LookAt_InstanceData* inst)
    : mpLookAt(lookAt) {
    if (!lookAt || !inst)
        return;
    mpXController = CreateAxisController(inst, lookAt->mhXAxisChore);
    mpYController = CreateAxisController(inst, lookAt->mhYAxisChore);
    SetupAxis(inst, lookAt->mhXAxisChore, mpXController.Get(), true);
    SetupAxis(inst, lookAt->mhYAxisChore, mpYController.Get(), false);
}

Procedural_AnimatedLookAt_Value::~Procedural_AnimatedLookAt_Value() {
    mpLookAt = nullptr;
    for (Ptr<PlaybackController>* slot : {&mpXController, &mpYController}) {
        // The local reference keeps the controller alive through Kill, during which the callback
        // may clear the slot, so that the comparison below still has a valid object.
        if (Ptr<PlaybackController> controller = *slot) {
            controller->Kill();
            // Killing told OnAxisControllerEnded; a controller that was
            // already stopped is let go here.
            if (*slot == controller) {
                // The callback has to go as well, or the controller would keep a pointer to a
                // destroyed value if something else still holds it.
                controller->RemoveStopCallback(this);
                RemoveValues(controller.Get());
                *slot = nullptr;
            }
        }
    }
    mpXAgentInst = nullptr;
    mpYAgentInst = nullptr;
}

Ptr<PlaybackController> Procedural_AnimatedLookAt_Value::CreateAxisController(Procedural_LookAt_InstanceData* inst,
                                                                              const AnimOrChore& axis) {
    // Null is an ordinary result: SetupAxis and ComputeValue both skip an axis that has no
    // controller.
    if (!inst || axis.IsEmpty())
        return nullptr;
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return nullptr;
    controller->SetParent(inst->mpController);
    controller->SetLength(AxisLength(axis));
    if (const ChoreResource* const resource = inst->mpChoreResource) {
        controller->SetPriority(resource->mPriority);
        controller->SetNoPose(resource->mbNoPose);
    }
    // Constant values never play under an axis.
    controller->AddFlags(PlaybackController::kFlagNoPose);
    controller->SetName(axis.GetName());
    controller->FollowParent();
    // The look-at sets its time every frame; it never runs on its own.
    controller->Play();
    controller->Pause();
    return controller;
}

void Procedural_AnimatedLookAt_Value::SetupAxis(Procedural_LookAt_InstanceData* inst, const AnimOrChore& axis,
                                                PlaybackController* controller, bool bX) {
    if (!inst || !controller || axis.IsEmpty())
        return;
    // Values join at full weight because ComputeValue applies the caller's weights and the fade to
    // the whole mix; scaling here too would count them twice.
    const float* const full = AnimationFullWeights::Get();
    ChoreAgentInst*& agentInst = bX ? mpXAgentInst : mpYAgentInst;
    agentInst = nullptr;
    if (Chore* const chore = axis.mhChore.Get()) {
        ChoreInst* const choreInst = ChoreInst::CreateOnController(axis.mhChore, *controller);
        if (!choreInst)
            return;
        Map<String, String> remap;
        const String hostName = AxisAgentName(*inst, *chore, remap);
        // -1 means the chore has no such agent. If "default" is missing too, no agent instance is
        // made and ComputeValue scrubs the controller by fraction instead.
        int32_t index = chore->GetAgentIndex(Symbol(hostName));
        if (index == -1 && hostName != "default")
            index = chore->GetAgentIndex(Symbol("default"));
        if (index != -1)
            agentInst = choreInst->AddAgentInst(inst->GetHost(), index, &remap);
        if (agentInst) {
            Animation& animation = agentInst->GetAnimation();
            // Only whole-pose values are taken from the agent instance; its other values do not
            // enter this mixer.
            for (uint32_t i = 0; i < animation.GetValueCount(); ++i) {
                AnimationValueInterfaceBase* const value = animation.GetValue(i);
                if (value && value->GetKind() == eKindSkeletonPose)
                    AddValue(controller, value, nullptr, full);
            }
        }
    } else if (Animation* const animation = axis.mhAnim.Get()) {
        // Bone values join this mixer's compound for the controller.
        for (uint32_t i = 0; i < animation->GetValueCount(); ++i) {
            AnimationValueInterfaceBase* const value = animation->GetValue(i);
            if (!value)
                continue;
            // A bone value that already has a mixer is passed over, while pose values are taken
            // either way.
            const uint32_t kind = value->GetKind();
            if ((kind == eKindSkeletonBone && !value->GetMixer()) || kind == eKindSkeletonPose)
                AddValue(controller, value, nullptr, full);
        }
    }
    // From here on a stop of this controller, whoever causes it, ends in OnAxisControllerEnded.
    controller->AddStopCallback(this);
}

void Procedural_AnimatedLookAt_Value::OnAxisControllerEnded(PlaybackController* controller) {
    // Clearing the member below may drop the last counted reference, and the controller is still
    // used afterwards.
    const Ptr<PlaybackController> hold(controller);
    // The emptied slot also tells the destructor that this cleanup has already run. The agent
    // instance pointer goes with it, so ComputeValue cannot set a time on an instance whose
    // controller has ended.
    if (controller == mpXController.Get()) {
        mpXController = nullptr;
        mpXAgentInst = nullptr;
    } else if (controller == mpYController.Get()) {
        mpYController = nullptr;
        mpYAgentInst = nullptr;
    }
    RemoveValues(controller);
    controller->RemoveStopCallback(this);
}

void Procedural_AnimatedLookAt_Value::ComputeValue(void* out, PlaybackController* controller, float time,
                                                   const float* contribution) {
    // The instance data hangs on the controller this value plays under, not on the axis
    // controllers.
    auto* const inst =
        controller ? controller->GetObjData().GetObjData<Procedural_LookAt_InstanceData>() : nullptr;
    if (!out || !inst)
        return;
    auto& pose = *static_cast<SkeletonPose*>(out);
    Agent* const host = inst->GetHost();
    if (!host) {
        // Gone: the pose counts for nothing.
        pose.SetCoverageState(SkeletonPose::eStateNone);
        return;
    }
    // A finished fade marks the pose as uncovered and returns before the axes are scrubbed or
    // mixed.
    if (inst->IsFadedOut()) {
        if (WalkAnimator* const walker = WalkAnimator::Find(host))
            walker->ReleaseLookAtPose();
        if (pose.GetSlotCount() > 0)
            pose.GetCoverage()[0] = 0.0f;
        pose.SetCoverageState(SkeletonPose::eStateNone);
        return;
    }
    if (!mpXController && !mpYController)
        return;
    const float blend = inst->StepFade();

    float wLR = 0.0f, wUD = 0.0f;
    // When no weights can be computed the axes stay at their last times and are still mixed below.
    if (mpLookAt && mpLookAt->ComputeLookWeights(inst, wLR, wUD)) {
        const struct {
            PlaybackController* controller;
            ChoreAgentInst* agentInst;
            float weight;
        } axes[] = {{mpXController.Get(), mpXAgentInst, wLR}, {mpYController.Get(), mpYAgentInst, wUD}};
        for (const auto& axis : axes) {
            if (!axis.controller)
                continue;
            // Maps -1..1 onto 0..1: a weight of 0.5 gives 0.75, which is time 1.5 on an axis of
            // length 2. An agent instance is set by time, a bare controller by fraction.
            const float t = (axis.weight + 1.0f) * 0.5f;
            if (axis.agentInst)
                axis.agentInst->SetTime(t * axis.controller->GetLength(), 0);
            else
                axis.controller->SetTimePercent(t);
        }
    }

    // The caller's weights times the fade, four bones at a time.
    const int32_t slots = (pose.GetSlotCount() + 3) & ~3;
    // Five slots round up to eight, so the caller's array must be readable up to the next multiple
    // of four. The scope has to stay open until the base mixer has read the weights.
    TempHeapScope scope;
    auto* const weights = static_cast<float*>(scope.Alloc(uint32_t(slots) * sizeof(float), 16));
    if (!weights)
        return;
    // No caller weights count as 1. A caller weight of 0.5 at a fade of 0.5 gives 0.125 less than
    // half of 0.375, that is 0.25.
    for (int32_t b = 0; b < slots; b += 4) {
        for (int32_t lane = 0; lane < 4; ++lane)
            weights[b + lane] = (contribution ? contribution[b + lane] : 1.0f) * blend;
    }
    // The qualified call reaches the base mixer; a plain one would re-enter this override.
    AnimationMixer<SkeletonPose>::ComputeValue(out, controller, time, weights);

    // Comes after the mix because it is handed the finished pose.
    if (mpLookAt)
        mpLookAt->ShareIdlePose(*host, *controller, pose);
}

MetaClassDescription* Procedural_AnimatedLookAt_Value::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<Procedural_AnimatedLookAt_Value>();
}

namespace {

// Deleting goes through the virtual destructor and the class's own operator delete, whereas the
// function below only runs the destructor and leaves the storage to the caller.
void DeleteAnimatedLookAt(void* object) { delete static_cast<Procedural_AnimatedLookAt_Value*>(object); }
void DestroyAnimatedLookAt(void* object) {
    static_cast<Procedural_AnimatedLookAt_Value*>(object)->~Procedural_AnimatedLookAt_Value();
}

} // namespace

void MetaClassBuilder<Procedural_AnimatedLookAt_Value>::Build(MetaClassDescription& description) {
    // Static, because the description is given its address and outlives this call.
    static MetaMemberDescription base{};
    ContainerMeta::SetMember(base, "Baseclass_AnimationValueInterfaceBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<AnimationValueInterfaceBase>());
    description.AddMember(&base);
}

const MetaObjectOperations* MetaClassBuilder<Procedural_AnimatedLookAt_Value>::GetObjectOperations() {
    // Supplies deletion, in-place destruction and the concrete cast. The class has no default
    // constructor and its copy constructor is deleted.
    static constexpr MetaObjectOperations operations{nullptr,       &DeleteAnimatedLookAt,  nullptr,
                                                     nullptr,       &DestroyAnimatedLookAt, &CastAnimatedValueToConcrete};
    return &operations;
}
