#include "GameEngine/chores/Mover.h"

#include "GameEngine/chores/AgentObjects.h"
#include "GameEngine/scene/Camera.h"

Mover* Mover::Find(const Agent* agent) { return FindAgentObject<Mover>(agent); }

Mover* Mover::GetOrCreate(Agent& agent) { return GetOrCreateAgentObject<Mover>(agent); }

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
