#pragma once

// A particle affector: a force or a boundary that follows its agent's node
// and acts on the particles of the affector groups it names (a push, an
// attractor, a kill plane, a kill box or a collision plane). While attached
// it stands in its scene's particle set and in each of its groups. Main
// thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleSetMember.h"

#include <cstdint>
#include <vector>

class ParticleAffector : public ParticleSetMember, public ListNode<ParticleAffector, 0> {
public:
    enum Kind : int32_t {
        eKind_Push = 0,
        eKind_Attractor = 1,
        eKind_KillPlane = 2,
        eKind_KillBox = 3,
        eKind_CollisionPlane = 4,
    };

    ParticleAffector() = default;
    // Detaches.
    ~ParticleAffector() override;

    // The node moved.
    void NodeInvalidated() override { mbTransformChanged = true; }

    // Refreshes the world placement when the node moved; a changed affector
    // marks its groups for recomputation.
    void Update();

    Kind GetKind() const { return mKind; }
    void SetKind(Kind kind);
    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool bEnabled);
    float GetStrength() const { return mStrength; }
    void SetStrength(float strength);
    // The box of a kill box, in the affector's frame.
    const Vector3& GetExtents() const { return mExtents; }
    void SetExtents(const Vector3& extents);

    // The groups it acts on; a repeated name counts once.
    const std::vector<Symbol>& GetGroupNames() const { return mGroupNames; }
    void SetGroupNames(const std::vector<Symbol>& names);

    const Vector3& GetWorldPosition() const { return mWorldPosition; }
    // The node's +Z in world space.
    const Vector3& GetWorldDirection() const { return mWorldDirection; }
    const Transform& GetWorldTransform() const { return mWorldTransform; }

private:
    // Also the set's groups of its names, made when missing.
    void JoinSet(SceneParticleSet& set) override;
    void LeaveSet(SceneParticleSet& set) override;
    void JoinGroups(SceneParticleSet& set);
    void LeaveGroups(SceneParticleSet& set);
    void MarkChanged() { mbChanged = true; }

    Kind mKind = eKind_Push;
    bool mbEnabled = true;
    bool mbTransformChanged = true;
    bool mbChanged = true;
    float mStrength = 1.0f;
    Vector3 mExtents{1.0f, 1.0f, 1.0f};
    std::vector<Symbol> mGroupNames;
    Vector3 mWorldPosition;
    Vector3 mWorldDirection{0.0f, 0.0f, 1.0f};
    Transform mWorldTransform;
};

ENGINE_CLASS_TYPE_NAME(ParticleAffector);
