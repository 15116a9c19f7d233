/*
 * Attach drops old ties before making new ones; Detach clears mpSet before LeaveSet, so nested
 * calls cannot leave twice.
 */
#include "GameEngine/particles/ParticleSetMember.h"

void ParticleSetMember::Attach(Node* node, SceneParticleSet* set) {
    Detach();
    if (node)
        node->AddListener(this);
    mpSet = set;
    if (mpSet)
        JoinSet(*mpSet);
}

void ParticleSetMember::Detach() {
    if (SceneParticleSet* const set = mpSet) {
        mpSet = nullptr;
        LeaveSet(*set);
    }
    DetachFromNode();
}
