#pragma once

// What scene code asks of the animation layers above it (the chores'
// animation managers, movers and skeletons; see core/Service.h). The chores
// install it at start-up. Without it no pose is applied, no pose is brought
// up to date, bones are found only as nodes below the agent's node and no
// agent gets a skeleton.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/Symbol.h"

class Agent;
class AgentPose;
class Node;
class PlaybackController;
class PropertySet;
struct Transform;
template <class T>
class Handle;

class AgentAnimationService {
public:
    static constexpr const char* kServiceName = "AgentAnimationService";

    // A pose driven into the agent under the controller: a world transform
    // for the agent's node and a field of view for its camera, mixed by the
    // agent's animation manager (made, with the agent's mover, when
    // missing) with whatever else animates the agent, by the controllers'
    // priorities. The transform starts at the identity with full weight; the
    // field of view starts without effect. Null when the agent has no node.
    // The caller destroys the pose before it drops the controller.
    virtual AgentPose* CreatePose(Agent& agent, const Ptr<PlaybackController>& controller) = 0;
    virtual void DestroyPose(AgentPose* pose) = 0;
    virtual void SetPoseTransform(AgentPose& pose, const Transform& world) = 0;
    // A contribution of 0 leaves the camera's field of view alone.
    virtual void SetPoseFieldOfView(AgentPose& pose, float fieldOfView, float contribution) = 0;

    // Brings the agent's skeleton pose up to date (its animation manager's
    // skeleton-only update, its mover with no time); nothing for an agent
    // that has neither.
    virtual void UpdateSkeletonPose(Agent& agent) = 0;
    // Mixes everything applied to the agent at once (its animation
    // manager's full update, its mover with no time), so that a pose just
    // set shows in this frame.
    virtual void UpdateWholePose(Agent& agent) = 0;
    // The node of the agent's skeleton bone of that name, or null.
    virtual Node* FindBoneNode(const Agent& agent, Symbol bone) = 0;
    // The agent module registry's skeleton step: gives an agent that has the
    // skeleton module (`module`) its skeleton instance.
    virtual void AttachSkeleton(const Ptr<Agent>& agent, const Handle<PropertySet>& module) = 0;

protected:
    ~AgentAnimationService() = default;
};
