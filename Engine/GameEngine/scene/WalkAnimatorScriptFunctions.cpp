// The walk animator and skeleton helpers of agents (globals).

#include "GameEngine/core/Vector.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/SceneScriptFunctions.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

SCRIPT_COLLECTION(WalkAnimator)

namespace {

using SceneScript::AgentArgument;

// The controller's script object; nil without a controller.
void PushControllerOrNil(lua_State* L, PlaybackController* controller) {
    if (controller)
        ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
    else
        lua_pushnil(L);
}

// Nothing at all when no agent matches; nil when it has no walk animator or
// no such controller.
int PushAnimatorController(lua_State* L, PlaybackController* (WalkAnimator::*get)() const) {
    Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (!agent)
        return 0;
    const WalkAnimator* const animator = WalkAnimator::Find(agent);
    PushControllerOrNil(L, animator ? (animator->*get)() : nullptr);
    return 1;
}

void UsePriorityFlags() {
    WalkAnimator::SetGlobalFlags(WalkAnimator::GetGlobalFlags() | WalkAnimator::kFlagUseCurrentPriorities |
                                 WalkAnimator::kFlagUsePrioritiesVer2);
}

} // namespace

SCRIPT_FUNCTION(WalkAnimator, AgentSetWalkAnimatorPrevPos) {
    Agent* const agent = AgentArgument(L, 1);
    const Vector3* const position = ScriptManager::GetVector3(L, 2);
    const Vector3 value = position ? *position : Vector3();
    lua_settop(L, 0);
    if (WalkAnimator* const animator = position ? WalkAnimator::Find(agent) : nullptr)
        animator->SetPrevPos(value);
    return 0;
}

SCRIPT_FUNCTION(WalkAnimator, AgentGetWalkAnimatorIdleController) {
    return PushAnimatorController(L, &WalkAnimator::GetIdleController);
}

SCRIPT_FUNCTION(WalkAnimator, AgentGetWalkAnimatorForwardController) {
    return PushAnimatorController(L, &WalkAnimator::GetForwardController);
}

SCRIPT_FUNCTION(WalkAnimator, AgentGetForwardAnimVelocity) {
    const WalkAnimator* const animator = WalkAnimator::Find(AgentArgument(L, 1));
    lua_settop(L, 0);
    lua_pushnumber(L, animator ? animator->GetForwardAnimVelocity().Length() : 0.0f);
    return 1;
}

// The look-at node lives in the agent's skeleton instance, which arrives
// with the animation subsystem; until then no agent has one, so the answer
// is nil.
SCRIPT_FUNCTION(WalkAnimator, AgentGetLookAtPosition) {
    AgentArgument(L, 1);
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// The arguments come back.
SCRIPT_FUNCTION(WalkAnimator, WalkAnimatorUseCurrentPriorities) {
    UsePriorityFlags();
    return lua_gettop(L);
}

SCRIPT_FUNCTION(WalkAnimator, WalkAnimatorUsePrioritiesVer2) {
    UsePriorityFlags();
    WalkAnimator::SetPriorities(WalkAnimator::kVer2IdlePriority, WalkAnimator::kVer2ForwardPriority);
    return lua_gettop(L);
}
