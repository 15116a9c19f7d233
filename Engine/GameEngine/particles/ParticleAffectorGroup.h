#pragma once

// An affector group: the affectors of a scene that share a group name, and
// what their current settings come to in world space, as plain arrays the
// particle buckets of the group read at every simulation update: a summed
// constant force, attractor points, kill planes with their kill counters and
// collision planes. The arrays are rebuilt in the particle set's update when
// the group is dirty; rebuilding keeps their storage, so a steady scene
// rebuilds without allocating. A summary points into the arrays and stays
// valid until the next rebuild. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/particles/ParticleAffectorParams.h"

#include <cstdint>
#include <vector>

class ParticleAffector;
class SceneParticleSet;

// The kill-plane walk for a particle at `point`: each plane holding it on
// its tested side kills it when its counter is used up and uses one up
// otherwise. `counters` is the caller's work copy of the counter template
// (mKillCounterCount entries), refilled here; a plane naming a counter
// outside it kills on its own.
bool IsParticleKilled(const ParticleAffectorParams& params, const Vector3& point, int32_t* counters);

class ParticleAffectorGroup : public ListNode<ParticleAffectorGroup, 0> {
public:
    // The smallest max distance an attractor counts with.
    static constexpr float kMinAttractorDistance = 0.000001f;

    // Only the particle set makes groups (by name, on request).
    ParticleAffectorGroup(SceneParticleSet* set, Symbol name);
    // Tells its affectors nothing: they leave their groups themselves.
    ~ParticleAffectorGroup() = default;
    ParticleAffectorGroup(const ParticleAffectorGroup&) = delete;
    ParticleAffectorGroup& operator=(const ParticleAffectorGroup&) = delete;

    Symbol GetName() const { return mName; }
    SceneParticleSet* GetParticleSet() const { return mpSet; }

    // Appends the affector and marks the group dirty.
    void AddAffector(ParticleAffector* affector);
    // Removes every entry of a member and marks the group dirty; a
    // non-member changes nothing.
    void RemoveAffector(ParticleAffector* affector);
    const std::vector<ParticleAffector*>& GetAffectors() const { return mAffectors; }

    void MarkDirty() { mbDirty = true; }
    bool IsDirty() const { return mbDirty; }
    // When dirty, turns the enabled members' settings, in joining order,
    // into the arrays and clears the mark.
    void Rebuild();
    ParticleAffectorParams GetParams() const;

    const Vector3& GetForce() const { return mForce; }
    const std::vector<ParticleAttractorParams>& GetAttractors() const { return mAttractors; }
    const std::vector<ParticleKillPlaneParams>& GetKillPlanes() const { return mKillPlanes; }
    const std::vector<ParticleCollisionPlaneParams>& GetCollisionPlanes() const { return mCollisionPlanes; }
    const std::vector<int32_t>& GetKillCounters() const { return mKillCounters; }

private:
    void AddKillPlane(const Vector3& normal, float offset, int32_t counterIndex);
    // The six faces the affector keeps of its box.
    void AddKillBox(const ParticleAffector& affector);

    SceneParticleSet* mpSet;
    Symbol mName;
    std::vector<ParticleAffector*> mAffectors;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<int32_t> mKillCounters;
    Vector3 mForce;
    bool mbDirty = true;
};

