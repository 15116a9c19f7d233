// The walk animator and skeleton helpers of agents (globals).

#include "GameEngine/core/Vector.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// The controller's script object; nil without a controller.
void PushControllerOrNil(const ScriptCall& call, PlaybackController* controller) {
    if (controller)
        call.PushValue(controller, GetMetaClassDescription<PlaybackController>());
    else
        call.PushNil();
}

// Nothing at all when no agent matches; nil when it has no walk animator or
// no such controller.
int ReturnAnimatorController(ScriptCall& call, PlaybackController* (WalkAnimator::*get)() const) {
    Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.Return();
    const WalkAnimator* const animator = WalkAnimator::Find(agent);
    call.BeginResults();
    PushControllerOrNil(call, animator ? (animator->*get)() : nullptr);
    return call.Results();
}

void UsePriorityFlags() {
    WalkAnimator::SetGlobalFlags(WalkAnimator::GetGlobalFlags() | WalkAnimator::kFlagUseCurrentPriorities |
                                 WalkAnimator::kFlagUsePrioritiesVer2);
}

} // namespace

// A position that is no Vector3 is reported and changes nothing.
SCRIPT_FUNCTION(AgentSetWalkAnimatorPrevPos) {
    Agent* const agent = call.GetAgent(1);
    Vector3 position;
    if (!call.GetVector3(2, position))
        return call.Return();
    if (WalkAnimator* const animator = WalkAnimator::Find(agent))
        animator->SetPrevPos(position);
    return call.Return();
}

SCRIPT_FUNCTION(AgentGetWalkAnimatorIdleController) {
    return ReturnAnimatorController(call, &WalkAnimator::GetIdleController);
}

SCRIPT_FUNCTION(AgentGetWalkAnimatorForwardController) {
    return ReturnAnimatorController(call, &WalkAnimator::GetForwardController);
}

SCRIPT_FUNCTION(AgentGetForwardAnimVelocity) {
    const WalkAnimator* const animator = WalkAnimator::Find(call.GetAgent(1));
    return call.ReturnNumber(animator ? animator->GetForwardVelocity().Length() : 0.0f);
}

// The world position of the node look-ats aim at; nil without a skeleton
// instance or a "Look-at Target Node Name" key.
SCRIPT_FUNCTION(AgentGetLookAtPosition) {
    Agent* const agent = call.GetAgent(1);
    Node* const node = agent ? WalkAnimator::FindLookAtNode(*agent, true, true) : nullptr;
    if (!node)
        return call.ReturnNil();
    return call.ReturnVector3(node->GetGlobalTransform().mTrans);
}

// The arguments come back.
SCRIPT_FUNCTION(WalkAnimatorUseCurrentPriorities) {
    UsePriorityFlags();
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(WalkAnimatorUsePrioritiesVer2) {
    UsePriorityFlags();
    WalkAnimator::SetPriorities(WalkAnimator::kVer2WalkPriority, WalkAnimator::kVer2EyesPriority);
    return call.ReturnArguments();
}

SCRIPT_COLLECTION(WalkAnimator,
    SCRIPT_ENTRY(AgentSetWalkAnimatorPrevPos),
    SCRIPT_ENTRY(AgentGetWalkAnimatorIdleController),
    SCRIPT_ENTRY(AgentGetWalkAnimatorForwardController),
    SCRIPT_ENTRY(AgentGetForwardAnimVelocity),
    SCRIPT_ENTRY(AgentGetLookAtPosition),
    SCRIPT_ENTRY(WalkAnimatorUseCurrentPriorities),
    SCRIPT_ENTRY(WalkAnimatorUsePrioritiesVer2))
