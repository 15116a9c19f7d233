#pragma once

// An affector group: the affectors of a scene that share a group name, and
// what their current settings come to in world space, as plain arrays the
// particle buckets of the group read at every simulation update: a summed
// constant force, attractor points, kill planes with their plane groups and
// collision planes. The arrays are rebuilt in the particle set's update when
// the group is dirty; rebuilding keeps their storage, so a steady scene
// rebuilds without allocating. A summary points into the arrays and stays
// valid until the next rebuild. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

class ParticleAffector;
class SceneParticleSet;

struct ParticleAttractorParams {
    Vector3 mPosition;
    // 1 / the max distance, which counts as at least 0.000001.
    float mInvMaxDistance = 0.0f;
    float mStrength = 0.0f;
    float mLifeDrain = 0.0f;
};

// A plane (normal x, y, z, distance d): a point p is on its positive side
// when n . p + d >= 0.
struct ParticleKillPlaneParams {
    float mPlane[4] = {};
    // Index into the kill-plane groups.
    int32_t mGroupIndex = 0;
};

struct ParticleCollisionPlaneParams {
    float mPlane[4] = {};
    float mBounce = 0.0f;
    float mLifeDrain = 0.0f;
};

// What a bucket reads of its group; the caller clears it first. An empty
// array leaves its pointer and count as they were.
struct ParticleAffectorSummary {
    float mForce[3] = {};
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    // Per kill-plane group, how many further planes of the group, beyond
    // one, must also hold a particle on their positive side to kill it.
    const uint32_t* mpKillPlaneGroups = nullptr;
    uint32_t mAttractorCount = 0;
    uint32_t mKillPlaneCount = 0;
    uint32_t mCollisionPlaneCount = 0;
    uint32_t mKillPlaneGroupCount = 0;
};

// The kill-plane walk of a bucket's simulation for a particle at `point`:
// each plane holding it on its positive side kills it when its group's count
// is used up, and uses one up otherwise. `groupScratch` is the caller's,
// reused across particles so the walk does not allocate.
bool IsParticleKilled(const ParticleAffectorSummary& summary, const Vector3& point,
                      std::vector<uint32_t>& groupScratch);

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
    void GetSummary(ParticleAffectorSummary& summary) const;

    const Vector3& GetForce() const { return mForce; }
    const std::vector<ParticleAttractorParams>& GetAttractors() const { return mAttractors; }
    const std::vector<ParticleKillPlaneParams>& GetKillPlanes() const { return mKillPlanes; }
    const std::vector<ParticleCollisionPlaneParams>& GetCollisionPlanes() const { return mCollisionPlanes; }
    const std::vector<uint32_t>& GetKillPlaneGroups() const { return mKillPlaneGroups; }

private:
    void AddKillPlane(const Vector3& normal, float distance, int32_t groupIndex);
    // The six faces the affector keeps of its box.
    void AddKillBox(const ParticleAffector& affector);

    SceneParticleSet* mpSet;
    Symbol mName;
    std::vector<ParticleAffector*> mAffectors;
    std::vector<ParticleAttractorParams> mAttractors;
    std::vector<ParticleKillPlaneParams> mKillPlanes;
    std::vector<ParticleCollisionPlaneParams> mCollisionPlanes;
    std::vector<uint32_t> mKillPlaneGroups;
    Vector3 mForce;
    bool mbDirty = true;
};
