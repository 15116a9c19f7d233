// The PathAgent script functions: agents walk over their walk boxes through
// their path movers (made on first use, so even a query gives the agent
// one), wait for their walks, turn and report on their paths. An argument
// that names no agent gives nil, false, 0 or the zero vector.

#include "GameEngine/chores/PathMover.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/PathTo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// The path mover of the agent argument, made when missing; null without an agent.
PathMover* MoverOf(const ScriptCall& call, int arg) {
    Agent* const agent = call.ToAgent(arg);
    PathMover* const mover = agent ? PathMover::GetOrCreate(*agent) : nullptr;
    if (mover && !mover->GetAgent())
        mover->SetAgent(agent);
    return mover;
}

const WalkPath* PathOf(const ScriptCall& call, int arg) {
    const PathMover* const mover = MoverOf(call, arg);
    return mover ? mover->GetPath() : nullptr;
}

// The calling thread waits for the controller; at once without one, or
// outside a script thread.
int WaitFor(ScriptCall& call, PlaybackController* controller) {
    if (!controller || !controller->IsPlaying() || !call.GetRunningThread())
        return call.Return();
    call.WaitOnController(controller);
    return call.Yield();
}

// Turns the agent about its own up axis towards the point; a point straight
// above or below leaves it as it is.
void FacePoint(Agent& agent, const Vector3& target) {
    Node* const node = agent.GetNode();
    if (!node)
        return;
    const Quaternion rotation = agent.GetWorldRotation();
    const Vector3 position = agent.GetWorldPosition();
    Vector3 local = rotation.Conjugate().Rotate(target - position);
    local.y = 0.0f;
    if (local.LengthSquared() < kMathNormalizeEpsilon)
        return;
    node->LookAt(position + rotation.Rotate(local));
}

} // namespace

// PathAgentTo(agent, position): the walk's controller, or nil when none started
SCRIPT_FUNCTION(PathAgentTo) {
    PathMover* const mover = MoverOf(call, 1);
    if (!mover)
        return call.ReturnNil();
    const Ptr<PlaybackController> controller = mover->StartPath(call.IsNone(2) ? Vector3() : call.GetVector3(2));
    if (!controller)
        return call.ReturnNil();
    call.BeginResults();
    call.PushValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
    return call.Results();
}

// PathAgentToAndWait(agent, position): as PathAgentTo, then waits for the walk
SCRIPT_FUNCTION(PathAgentToAndWait) {
    PathMover* const mover = MoverOf(call, 1);
    if (!mover)
        return call.Return();
    // The mover holds the walk's controller. Yielding leaves this function
    // without unwinding it, so no reference may be held at the yield.
    PlaybackController* controller = nullptr;
    {
        const Ptr<PlaybackController> walk = mover->StartPath(call.IsNone(2) ? Vector3() : call.GetVector3(2));
        controller = walk.Get();
    }
    return WaitFor(call, controller);
}

// PathAgentWait(agent): waits for the current walk
SCRIPT_FUNCTION(PathAgentWait) {
    PathMover* const mover = MoverOf(call, 1);
    return WaitFor(call, mover ? mover->GetController().Get() : nullptr);
}

// PathAgentFacePos(agent, position)
SCRIPT_FUNCTION(PathAgentFacePos) {
    if (Agent* const agent = call.ToAgent(1))
        FacePoint(*agent, call.IsNone(2) ? Vector3() : call.GetVector3(2));
    return call.Return();
}

// PathAgentFaceAgent(agent, other agent)
SCRIPT_FUNCTION(PathAgentFaceAgent) {
    Agent* const agent = call.ToAgent(1);
    Agent* const other = call.ToAgent(2);
    if (agent && other)
        FacePoint(*agent, other->GetWorldPosition());
    return call.Return();
}

// PathAgentFaceCamera(agent): faces the camera agent of the agent's scene
SCRIPT_FUNCTION(PathAgentFaceCamera) {
    Agent* const agent = call.ToAgent(1);
    Scene* const scene = agent ? agent->GetScene() : nullptr;
    Camera* const camera = scene ? scene->GetCamera() : nullptr;
    if (Agent* const cameraAgent = camera ? camera->GetAgent().Get() : nullptr)
        FacePoint(*agent, cameraAgent->GetWorldPosition());
    return call.Return();
}

// PathAgentMatchAgent(agent, other agent): the agent takes the other's world transform
SCRIPT_FUNCTION(PathAgentMatchAgent) {
    Agent* const agent = call.ToAgent(1);
    Agent* const other = call.ToAgent(2);
    if (Node* const node = agent && other ? agent->GetNode() : nullptr)
        node->SetWorldTransform(other->GetWorldTransform());
    return call.Return();
}

// PathAgentIsPathing(agent)
SCRIPT_FUNCTION(PathAgentIsPathing) {
    const PathMover* const mover = MoverOf(call, 1);
    return call.ReturnBool(mover && mover->IsPathing());
}

// PathAgentStop(agent): the walk ends where the agent stands
SCRIPT_FUNCTION(PathAgentStop) {
    if (PathMover* const mover = MoverOf(call, 1))
        mover->SetPath(nullptr);
    return call.Return();
}

// PathAgentGetSpeedScale(agent)
SCRIPT_FUNCTION(PathAgentGetSpeedScale) {
    const PathMover* const mover = MoverOf(call, 1);
    return call.ReturnNumber(mover ? mover->GetScale() : 0.0f);
}

// PathAgentSetSpeedScale(agent, scale): 0 is ignored, NaN reported
SCRIPT_FUNCTION(PathAgentSetSpeedScale) {
    PathMover* const mover = MoverOf(call, 1);
    const float scale = call.ToNumber(2);
    const bool bScale = !call.ReportNaN(2, scale, "speed scale");
    if (mover && bScale)
        mover->SetScale(scale);
    return call.Return();
}

// PathAgentGetUsePosition(agent, target): where the agent stands to use the
// target, the radii of both apart along the target's use direction
SCRIPT_FUNCTION(PathAgentGetUsePosition) {
    Agent* const agent = call.ToAgent(1);
    Agent* const target = call.ToAgent(2);
    if (!agent || !target)
        return call.ReturnVector3(Vector3());
    const PathTo* const own = PathTo::FindForAgent(agent);
    const PathTo* const targets = PathTo::FindForAgent(target);
    float radius = own ? own->mRadius : 0.0f;
    Vector3 direction(0, 0, 1);
    if (targets) {
        radius += targets->mRadius;
        direction = targets->mUseDir;
    }
    direction = target->GetWorldRotation().Rotate(direction);
    if (direction.LengthSquared() >= kMathNormalizeEpsilon)
        direction.Normalize();
    return call.ReturnVector3(target->GetWorldPosition() + direction * radius);
}

// PathAgentSetMaxPathLength(agent, length): the agent's "Max Path Length"
SCRIPT_FUNCTION(PathAgentSetMaxPathLength) {
    Agent* const agent = call.ToAgent(1);
    if (PropertySet* const props = agent ? agent->GetAgentProperties() : nullptr)
        props->SetKeyValue<float>(PathTo::MaxPathLengthKey(), call.ToNumber(2));
    return call.Return();
}

// PathAgentGetWalkBoxes(agent): the walk boxes the agent walks on, or nil
SCRIPT_FUNCTION(PathAgentGetWalkBoxes) {
    Agent* const agent = call.ToAgent(1);
    if (!agent)
        return call.ReturnNil();
    MoverOf(call, 1);
    return call.ReturnHandle(PathMover::FindWalkBoxes(*agent));
}

// PathAgentDoesPathReachDestination(agent)
SCRIPT_FUNCTION(PathAgentDoesPathReachDestination) {
    const WalkPath* const path = PathOf(call, 1);
    return call.ReturnBool(path && path->DoesReachDestination());
}

// PathAgentIsBlocked(agent): whether a triangle the current path crosses is
// switched off; false without a path or when its walk boxes cannot be had
SCRIPT_FUNCTION(PathAgentIsBlocked) {
    const WalkPath* const path = PathOf(call, 1);
    const WalkBoxes* const walkBoxes = path ? path->GetWalkBoxes().Get() : nullptr;
    if (!walkBoxes)
        return call.ReturnBool(false);
    for (const int32_t tri : path->GetWalkBoxTris()) {
        if (tri >= 0 && tri < walkBoxes->GetNumTris() && walkBoxes->mTris[tri].IsDisabled())
            return call.ReturnBool(true);
    }
    return call.ReturnBool(false);
}

// PathAgentGetPathDistanceRemaining(agent)
SCRIPT_FUNCTION(PathAgentGetPathDistanceRemaining) {
    const PathMover* const mover = MoverOf(call, 1);
    return call.ReturnNumber(mover ? mover->GetDistanceRemaining() : 0.0f);
}

// PathAgentSamplePath(agent, distance): the current path's point at that distance
SCRIPT_FUNCTION(PathAgentSamplePath) {
    const WalkPath* const path = PathOf(call, 1);
    return call.ReturnVector3(path ? path->GetPositionAtDistance(call.ToNumber(2)) : Vector3());
}

SCRIPT_COLLECTION(PathAgent,
    SCRIPT_ENTRY(PathAgentTo),
    SCRIPT_ENTRY(PathAgentToAndWait),
    SCRIPT_ENTRY(PathAgentWait),
    SCRIPT_ENTRY(PathAgentFacePos),
    SCRIPT_ENTRY(PathAgentFaceAgent),
    SCRIPT_ENTRY(PathAgentFaceCamera),
    SCRIPT_ENTRY(PathAgentMatchAgent),
    SCRIPT_ENTRY(PathAgentIsPathing),
    SCRIPT_ENTRY(PathAgentStop),
    SCRIPT_ENTRY(PathAgentGetSpeedScale),
    SCRIPT_ENTRY(PathAgentSetSpeedScale),
    SCRIPT_ENTRY(PathAgentGetUsePosition),
    SCRIPT_ENTRY(PathAgentSetMaxPathLength),
    SCRIPT_ENTRY(PathAgentGetWalkBoxes),
    SCRIPT_ENTRY(PathAgentDoesPathReachDestination),
    SCRIPT_ENTRY(PathAgentIsBlocked),
    SCRIPT_ENTRY(PathAgentGetPathDistanceRemaining),
    SCRIPT_ENTRY(PathAgentSamplePath))
