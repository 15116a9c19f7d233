// The Agent script functions that reach an agent's animation: the playback
// controllers of its animation manager, its mover, and the skeleton its
// mesh binds to. They stand with the chores, which own those objects, and
// join the Agent family from here. An argument that names no agent gives
// the neutral answer without a report, except for AgentEnableMover.

#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Mover.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <climits>

// AgentResetSkeletonHomogenousInfo(agent, skeleton): the agent's skeleton
// instance takes the skeleton's bind data again (its bones' rest placements,
// flags and translation scales, which clears their translation bindings),
// and the agent's mesh is set to nothing and back so that it binds afresh;
// nothing unless the skeleton loads
SCRIPT_FUNCTION(AgentResetSkeletonHomogenousInfo) {
    Agent* const agent = call.ToAgent(1);
    const Handle<Skeleton> skeleton = call.GetHandleOf<Skeleton>(2);
    if (!agent || !skeleton.Get())
        return call.Return();
    if (SkeletonInstance* const instance = SkeletonInstance::Find(agent))
        instance->ResetHomogenousInfo(skeleton);
    const Node* const node = agent->GetNode();
    if (RenderObject_Mesh* const mesh = node ? node->GetObjData<RenderObject_Mesh>() : nullptr) {
        const Handle<D3DMesh> current = mesh->GetMesh();
        mesh->SetD3DMesh(Handle<D3DMesh>());
        mesh->SetD3DMesh(current);
    }
    return call.Return();
}

// AgentGetControllers(agent) -> the controllers animating the agent, in
// its animation manager's order; an empty table without any
SCRIPT_FUNCTION(AgentGetControllers) {
    const AnimationManager* const manager = AnimationManager::Find(call.ToAgent(1));
    const int32_t count = manager ? int32_t(manager->GetControllerCount()) : 0;
    return call.ReturnArray(count, [&](int32_t i) {
        call.PushValue(manager->GetController(uint32_t(i)), GetMetaClassDescription<PlaybackController>());
    });
}

// AgentGetPriorityOfHighestPriorityContoller(agent) -> the highest priority
// of the agent's controllers; the lowest 32-bit integer without any
SCRIPT_FUNCTION(AgentGetPriorityOfHighestPriorityContoller) {
    const AnimationManager* const manager = AnimationManager::Find(call.ToAgent(1));
    return call.ReturnInteger(manager ? manager->GetHighestPriority() : INT32_MIN);
}

// AgentEnableMover(agent, enable): the agent's mover, made when missing,
// switched on or off
SCRIPT_FUNCTION(AgentEnableMover) {
    Agent* const agent = call.GetAgent(1);
    const bool bEnable = call.ToBool(2);
    if (!agent)
        return call.Return();
    if (Mover* const mover = Mover::GetOrCreate(*agent))
        mover->SetEnabled(bEnable);
    return call.Return();
}

SCRIPT_COLLECTION(AgentAnimation,
    SCRIPT_ENTRY(AgentResetSkeletonHomogenousInfo),
    SCRIPT_ENTRY(AgentGetControllers),
    SCRIPT_ENTRY(AgentGetPriorityOfHighestPriorityContoller),
    SCRIPT_ENTRY(AgentEnableMover))
