#pragma once

// A VFX group: the agent module that plays a group of effects together. It
// follows its agent's node and stands in its scene's particle set, which
// advances its clock each frame. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleSetMember.h"

class PropertySet;

class VfxGroup : public ParticleSetMember, public ListNode<VfxGroup, 0> {
public:
    // Every key of the module with its default, in the default set's order.
    // The settings that stand in for their emitters' start at -1: left to
    // each emitter.
    static void BuildModuleProperties(PropertySet& set);

    VfxGroup() = default;
    // Detaches.
    ~VfxGroup() override;

    void Update(float frameTime) { mTime += frameTime; }
    float GetTime() const { return mTime; }

private:
    void JoinSet(SceneParticleSet& set) override;
    void LeaveSet(SceneParticleSet& set) override;

    float mTime = 0.0f;
};

ENGINE_CLASS_TYPE_NAME(VfxGroup);
