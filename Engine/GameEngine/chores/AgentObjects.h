#pragma once

// The chores' objects that live among the objects of an agent's node under
// the empty name (animation manager, mover, skeleton instance), each bound
// to its agent. T has GetAgent and SetAgent.

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

// The agent's object of type T, or null.
template <class T>
T* FindAgentObject(const Agent* agent) {
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<T>() : nullptr;
}

// The agent's object of type T, made and filed when missing and bound to the
// agent when it is bound to none; null without a node.
template <class T>
T* GetOrCreateAgentObject(Agent& agent) {
    Node* const node = agent.GetNode();
    T* const object = node ? node->GetOrCreateObjData<T>() : nullptr;
    if (object && !object->GetAgent())
        object->SetAgent(&agent);
    return object;
}
