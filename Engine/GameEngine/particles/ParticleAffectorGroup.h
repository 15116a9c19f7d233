#pragma once

// An affector group: the affectors of a scene that share a group name, and
// what they add up to, which the emitters of the group apply to their
// particles. The combined data is recomputed in the particle set's update
// when some affector of the group changed. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <vector>

class ParticleAffector;
class SceneParticleSet;

class ParticleAffectorGroup : public ListNode<ParticleAffectorGroup, 0> {
public:
    struct Attractor {
        Vector3 mPosition;
        float mStrength = 0.0f;
    };
    // The points with n . p + d = 0; the particles' side is where it is positive.
    struct Plane {
        Vector3 mNormal;
        float mDistance = 0.0f;
    };
    struct Box {
        Transform mWorld;
        Vector3 mExtents;
    };

    ParticleAffectorGroup(SceneParticleSet* set, Symbol name);
    // Tells its affectors nothing: they leave their groups themselves.
    ~ParticleAffectorGroup() = default;
    ParticleAffectorGroup(const ParticleAffectorGroup&) = delete;
    ParticleAffectorGroup& operator=(const ParticleAffectorGroup&) = delete;

    Symbol GetName() const { return mName; }
    SceneParticleSet* GetParticleSet() const { return mpSet; }

    // Each affector once; both mark the group changed.
    void AddAffector(ParticleAffector* affector);
    void RemoveAffector(ParticleAffector* affector);
    const std::vector<ParticleAffector*>& GetAffectors() const { return mAffectors; }

    void MarkChanged() { mbChanged = true; }
    bool IsChanged() const { return mbChanged; }
    // Rebuilds the combined data from the enabled affectors and clears the mark.
    void Recompute();

    // The summed pushes: each push's world direction times its strength.
    const Vector3& GetPush() const { return mPush; }
    const std::vector<Attractor>& GetAttractors() const { return mAttractors; }
    const std::vector<Plane>& GetKillPlanes() const { return mKillPlanes; }
    const std::vector<Box>& GetKillBoxes() const { return mKillBoxes; }
    const std::vector<Plane>& GetCollisionPlanes() const { return mCollisionPlanes; }

private:
    SceneParticleSet* mpSet;
    Symbol mName;
    bool mbChanged = true;
    std::vector<ParticleAffector*> mAffectors;
    Vector3 mPush;
    std::vector<Attractor> mAttractors;
    std::vector<Plane> mKillPlanes;
    std::vector<Box> mKillBoxes;
    std::vector<Plane> mCollisionPlanes;
};
