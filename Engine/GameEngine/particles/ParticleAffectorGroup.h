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

#include <cstdint>
#include <vector>

class ParticleAffector;
class SceneParticleSet;

// The records a bucket's simulation step reads. A point p is on a plane's
// tested side when normal . p + offset >= 0.
struct ParticleAttractorParams {
    Vector3 mPosition;
    // 1 / the max distance, which counts as at least 0.000001.
    float mInverseReach = 0.0f;
    float mStrength = 0.0f;
    float mLifeDrain = 0.0f;
};

struct ParticleKillPlaneParams {
    Vector3 mNormal;
    float mOffset = 0.0f;
    // The kill counter the plane uses up.
    int32_t mKillCounterIndex = 0;
};

struct ParticleCollisionPlaneParams {
    Vector3 mNormal;
    float mOffset = 0.0f;
    float mBounce = 0.0f;  // 0 or more
    float mLifeDrain = 0.0f;
};

// What a bucket reads of its group: the summed force and views of the
// arrays. An empty array gives a null pointer and a count of 0; a bucket
// without a group uses a cleared block.
struct ParticleAffectorParams {
    Vector3 mForce;
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    // Per counter, how many planes holding a particle on their tested side
    // it lets pass before the next one kills it. Each step copies it.
    const int32_t* mpKillCounters = nullptr;
    int32_t mAttractorCount = 0;
    int32_t mKillPlaneCount = 0;
    int32_t mCollisionPlaneCount = 0;
    int32_t mKillCounterCount = 0;
};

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

// The records as described types, members in field order, each with its
// array type.
ENGINE_STRUCT_TYPE_NAME(ParticleAttractorParams);
ENGINE_STRUCT_TYPE_NAME(ParticleKillPlaneParams);
ENGINE_STRUCT_TYPE_NAME(ParticleCollisionPlaneParams);

template <>
struct MetaClassBuilder<ParticleAttractorParams> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ParticleKillPlaneParams> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ParticleCollisionPlaneParams> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<ParticleAttractorParams>;
extern template class DCArray<ParticleKillPlaneParams>;
extern template class DCArray<ParticleCollisionPlaneParams>;
