#pragma once

// What path blocking values ask of the scenes above them: the agents of the
// top scene, their nodes' transforms, their movers' rotations and the nodes
// of their skeletons. The scene and chores layer installs it at start-up.
// Not installed: a path blocking value finds no agent and leaves its output
// as it was. Main thread only.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/Symbol.h"

class Agent;
class Node;

class PathBlockingSceneService {
public:
    static constexpr const char* kServiceName = "PathBlockingSceneService";

    // The agent of that name in the top scene; null when there is no top
    // scene or it has no such agent.
    virtual Agent* FindTopSceneAgent(Symbol name) = 0;
    // The agent's node, or null.
    virtual Node* GetAgentNode(Agent* agent) = 0;
    virtual Transform GetLocalTransform(Node* node) = 0;
    // Brought up to date first.
    virtual Transform GetGlobalTransform(Node* node) = 0;
    // The rotation of the mover filed on the agent's node under the empty
    // name; false when there is none.
    virtual bool GetMoverRotation(Agent* agent, Quaternion& rotation) = 0;
    // The extra node or else the bone of that name of the agent's skeleton
    // instance; the agent's own node when it has no skeleton instance or the
    // skeleton has no such node; null without a node.
    virtual Node* FindFocusNode(Agent* agent, Symbol boneName) = 0;

protected:
    ~PathBlockingSceneService() = default;
};
