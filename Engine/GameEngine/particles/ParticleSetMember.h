#pragma once

// What particle emitters, affectors and VFX groups share: they follow their
// agent's node and stand in their scene's particle set while attached. Each
// kind says how it joins and leaves the set; a kind's destructor detaches,
// since the base's cannot reach the kind's leaving any more. Main thread
// only.

#include "GameEngine/render/core/Node.h"

class SceneParticleSet;

class ParticleSetMember : public NodeListener {
public:
    // Follows the node (none: no node) and joins the set (none: no set),
    // leaving a previous set first.
    void Attach(Node* node, SceneParticleSet* set);
    // Leaves the set and the node; nothing when not attached.
    void Detach();
    SceneParticleSet* GetParticleSet() const { return mpSet; }

protected:
    ParticleSetMember() = default;
    ~ParticleSetMember() override = default;

    virtual void JoinSet(SceneParticleSet& set) = 0;
    virtual void LeaveSet(SceneParticleSet& set) = 0;

private:
    SceneParticleSet* mpSet = nullptr;
};
