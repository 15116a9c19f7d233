/*
 * Boils the affectors of a group down to flat arrays and tests particles against the kill planes
 * among them. Joining, leaving and MarkDirty only set a flag; Rebuild then reads each enabled
 * affector's settings and last world placement and fills the arrays, and GetParams hands out
 * pointers to them. Kill planes and kill counters belong together: a plane names its counter by
 * index, and IsParticleKilled counts down in a work copy, so one template serves many particles.
 */
#include "GameEngine/particles/ParticleAffectorGroup.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/particles/ParticleAffector.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Inside-killing boxes kill only a particle inside all six faces: one
// plane, then five more.
constexpr int32_t kInsideBoxFurtherPlanes = ParticleAffector::kKillBoxFaceCount - 1;

} // namespace

bool IsParticleKilled(const ParticleAffectorParams& params, const Vector3& point, int32_t* counters) {
    if (params.mKillPlaneCount <= 0)
        return false;
    // The walk uses counters up, so each particle has to start from a fresh copy.
    std::copy(params.mpKillCounters, params.mpKillCounters + std::max(params.mKillCounterCount, 0), counters);
    for (int32_t i = 0; i < params.mKillPlaneCount; ++i) {
        const ParticleKillPlaneParams& plane = params.mpKillPlanes[i];
        if (plane.mNormal.Dot(point) + plane.mOffset < 0.0f)
            continue;
        if (plane.mCounterIndex < 0 || plane.mCounterIndex >= params.mKillCounterCount)
            return true;
        // A box that kills inside gives its six faces one counter of 5. A particle inside is on
        // the tested side of all six: five planes take the counter to 0 and the sixth kills. One
        // outside a single face meets five planes, ends at 0 and lives.
        int32_t& left = counters[plane.mCounterIndex];
        if (left <= 0)
            return true;
        --left;
    }
    return false;
}

ParticleAffectorGroup::ParticleAffectorGroup(SceneParticleSet* set, Symbol name) : mpSet(set), mName(name) {}

void ParticleAffectorGroup::AddAffector(ParticleAffector* affector) {
    mAffectors.push_back(affector);
    MarkDirty();
}

void ParticleAffectorGroup::RemoveAffector(ParticleAffector* affector) {
    const auto removed = std::remove(mAffectors.begin(), mAffectors.end(), affector);
    // Nothing found means nothing changed, so the group is not made dirty for a rebuild.
    if (removed == mAffectors.end())
        return;
    mAffectors.erase(removed, mAffectors.end());
    MarkDirty();
}

void ParticleAffectorGroup::AddKillPlane(const Vector3& normal, float offset, int32_t counterIndex) {
    mKillPlanes.push_back({normal, offset, counterIndex});
}

void ParticleAffectorGroup::AddKillBox(const ParticleAffector& affector) {
    const bool bKillInside = affector.GetSettings().mbKillInside;
    // Killing outside, any face alone kills: a counter of 0 per face.
    // Killing inside, all six faces share one counter.
    const int32_t firstCounter = int32_t(mKillCounters.size());
    // With two counters already there, a box killing outside gives its faces counters 2 to 7,
    // while one killing inside gives all six counter 2. The counters themselves are added after
    // the planes, so the first index has to be taken before.
    int32_t counter = firstCounter;
    for (const ParticleAffector::Plane& face : affector.GetKillBoxFaces())
        AddKillPlane(Vector3(face[0], face[1], face[2]), face[3], bKillInside ? firstCounter : counter++);
    if (bKillInside)
        mKillCounters.push_back(kInsideBoxFurtherPlanes);
    else
        mKillCounters.resize(mKillCounters.size() + ParticleAffector::kKillBoxFaceCount, 0);
}

void ParticleAffectorGroup::Rebuild() {
    if (!mbDirty)
        return;
    mForce = Vector3();
    mAttractors.clear();
    mKillPlanes.clear();
    mCollisionPlanes.clear();
    mKillCounters.clear();
    for (const ParticleAffector* const affector : mAffectors) {
        const ParticleAffectorSettings& settings = affector->GetSettings();
        if (!settings.mbEnabled)
            continue;
        const Vector3& position = affector->GetWorldPosition();
        const Vector3& direction = affector->GetWorldDirection();
        switch (settings.mType) {
        case EnumParticleAffectorType::eParticleAffector_Force:
            mForce += direction * settings.mForceStrength;
            break;
        case EnumParticleAffectorType::eParticleAffector_Attractor:
            // Stored as a reciprocal: a max distance of 10 gives 0.1. The lower limit keeps 0 or a
            // negative distance from dividing by zero or turning the sign.
            mAttractors.push_back({position, 1.0f / std::max(settings.mAttractorMaxDistance, kMinAttractorDistance),
                                   settings.mAttractorStrength, settings.mAttractorLifeDrain});
            break;
        // For direction (0, 0, 1) at (0, 0, 2) the plane is (0, 0, -1) with offset 2. A particle
        // at z = 1 gives 1 and is killed; one at z = 3 gives -1 and lives.
        case EnumParticleAffectorType::eParticleAffector_KillPlane:
            // Through the affector, facing away from its direction: the
            // particles behind it are on the tested side.
            AddKillPlane(-direction, direction.Dot(position), int32_t(mKillCounters.size()));
            // The plane took the array's size as its index, so its counter must be added right
            // here. At 0 the plane kills on its own.
            mKillCounters.push_back(0);
            break;
        case EnumParticleAffectorType::eParticleAffector_KillBox:
            AddKillBox(*affector);
            break;
        case EnumParticleAffectorType::eParticleAffector_CollisionPlane:
            // The bounce is limited here because SetSettings clamps only the life drains.
            mCollisionPlanes.push_back({-direction, direction.Dot(position), std::max(settings.mColliderBounce, 0.0f),
                                        settings.mColliderLifeDrain});
            break;
        // SetType accepts any number, and an unknown type adds nothing to the group.
        default:
            break;
        }
    }
    mbDirty = false;
}

namespace {

// The array's data and size, or null and 0 when it is empty.
template <class T>
void View(const std::vector<T>& array, const T*& data, int32_t& count) {
    // An empty vector's data() need not be null, so null is set explicitly.
    data = array.empty() ? nullptr : array.data();
    count = int32_t(array.size());
}

} // namespace

// Does not rebuild: on a dirty group it describes the arrays of the last rebuild.
ParticleAffectorParams ParticleAffectorGroup::GetParams() const {
    ParticleAffectorParams params;
    params.mForce = mForce;
    View(mAttractors, params.mpAttractors, params.mAttractorCount);
    View(mKillPlanes, params.mpKillPlanes, params.mKillPlaneCount);
    View(mCollisionPlanes, params.mpCollisionPlanes, params.mCollisionPlaneCount);
    View(mKillCounters, params.mpKillCounters, params.mKillCounterCount);
    return params;
}
