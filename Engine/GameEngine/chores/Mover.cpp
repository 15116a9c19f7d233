#include "GameEngine/chores/Mover.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

Mover* Mover::Find(const Agent* agent) {
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<Mover>() : nullptr;
}

Mover* Mover::GetOrCreate(Agent& agent) {
    Node* const node = agent.GetNode();
    Mover* const mover = node ? node->GetOrCreateObjData<Mover>() : nullptr;
    if (mover)
        mover->SetAgent(&agent);
    return mover;
}

void Mover::SetAgent(Agent* agent) {
    mpAgent = agent;
    mbCamera = agent && Camera::FindForAgent(agent) != nullptr;
}

void Mover::SetEnabled(bool bEnabled) {
    if (bEnabled)
        mFlags &= ~kFlagDisabled;
    else
        mFlags |= kFlagDisabled;
}

void Mover::Update(float timeStep) {
    // No movement can be requested yet: nothing to advance.
    (void)timeStep;
}
