#include "GameEngine/particles/ParticleAffectorGroup.h"

#include "GameEngine/particles/ParticleAffector.h"

#include <algorithm>

namespace {

// A point's side of a stored plane.
bool OnPositiveSide(const float (&plane)[4], const Vector3& point) {
    return plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3] >= 0.0f;
}

void StorePlane(float (&plane)[4], const Vector3& normal, float distance) {
    plane[0] = normal.x;
    plane[1] = normal.y;
    plane[2] = normal.z;
    plane[3] = distance;
}

// Inside-killing boxes kill only a particle inside all six faces: one
// plane, then five more.
constexpr uint32_t kInsideBoxFurtherPlanes = 5;

} // namespace

bool IsParticleKilled(const ParticleAffectorSummary& summary, const Vector3& point,
                      std::vector<uint32_t>& groupScratch) {
    if (summary.mKillPlaneCount == 0)
        return false;
    groupScratch.assign(summary.mpKillPlaneGroups, summary.mpKillPlaneGroups + summary.mKillPlaneGroupCount);
    for (uint32_t i = 0; i < summary.mKillPlaneCount; ++i) {
        const ParticleKillPlaneParams& plane = summary.mpKillPlanes[i];
        if (!OnPositiveSide(plane.mPlane, point))
            continue;
        // A plane naming no group kills on its own.
        if (plane.mGroupIndex < 0 || uint32_t(plane.mGroupIndex) >= groupScratch.size())
            return true;
        uint32_t& left = groupScratch[size_t(plane.mGroupIndex)];
        if (left == 0)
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
    if (removed == mAffectors.end())
        return;
    mAffectors.erase(removed, mAffectors.end());
    MarkDirty();
}

void ParticleAffectorGroup::AddKillPlane(const Vector3& normal, float distance, int32_t groupIndex) {
    ParticleKillPlaneParams& plane = mKillPlanes.emplace_back();
    StorePlane(plane.mPlane, normal, distance);
    plane.mGroupIndex = groupIndex;
}

void ParticleAffectorGroup::AddKillBox(const ParticleAffector& affector) {
    const bool bKillInside = affector.GetSettings().mbKillInside;
    // Killing outside, any face alone kills: a group per face. Killing
    // inside, all six faces share one group.
    const int32_t firstGroup = int32_t(mKillPlaneGroups.size());
    const size_t firstPlane = mKillPlanes.size();
    mKillPlanes.resize(firstPlane + ParticleAffector::kKillBoxFaceCount);
    ParticleKillPlaneParams* plane = mKillPlanes.data() + firstPlane;
    int32_t groupIndex = firstGroup;
    for (const ParticleAffector::Plane& face : affector.GetKillBoxFaces()) {
        std::copy(face.begin(), face.end(), plane->mPlane);
        plane->mGroupIndex = bKillInside ? firstGroup : groupIndex++;
        ++plane;
    }
    if (bKillInside)
        mKillPlaneGroups.push_back(kInsideBoxFurtherPlanes);
    else
        mKillPlaneGroups.resize(mKillPlaneGroups.size() + ParticleAffector::kKillBoxFaceCount, 0);
}

void ParticleAffectorGroup::Rebuild() {
    if (!mbDirty)
        return;
    mForce = Vector3();
    mAttractors.clear();
    mKillPlanes.clear();
    mCollisionPlanes.clear();
    mKillPlaneGroups.clear();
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
            mAttractors.push_back({position, 1.0f / std::max(settings.mAttractorMaxDistance, kMinAttractorDistance),
                                   settings.mAttractorStrength, settings.mAttractorLifeDrain});
            break;
        case EnumParticleAffectorType::eParticleAffector_KillPlane:
            // Through the affector, facing away from its direction: the
            // particles behind it are on the positive side.
            AddKillPlane(-direction, direction.Dot(position), int32_t(mKillPlaneGroups.size()));
            mKillPlaneGroups.push_back(0);
            break;
        case EnumParticleAffectorType::eParticleAffector_KillBox:
            AddKillBox(*affector);
            break;
        case EnumParticleAffectorType::eParticleAffector_CollisionPlane: {
            ParticleCollisionPlaneParams& plane = mCollisionPlanes.emplace_back();
            StorePlane(plane.mPlane, -direction, direction.Dot(position));
            plane.mBounce = std::max(settings.mColliderBounce, 0.0f);
            plane.mLifeDrain = settings.mColliderLifeDrain;
            break;
        }
        default:
            break;
        }
    }
    mbDirty = false;
}

void ParticleAffectorGroup::GetSummary(ParticleAffectorSummary& summary) const {
    summary.mForce[0] = mForce.x;
    summary.mForce[1] = mForce.y;
    summary.mForce[2] = mForce.z;
    if (!mAttractors.empty()) {
        summary.mpAttractors = mAttractors.data();
        summary.mAttractorCount = uint32_t(mAttractors.size());
    }
    if (!mKillPlanes.empty()) {
        summary.mpKillPlanes = mKillPlanes.data();
        summary.mKillPlaneCount = uint32_t(mKillPlanes.size());
    }
    if (!mCollisionPlanes.empty()) {
        summary.mpCollisionPlanes = mCollisionPlanes.data();
        summary.mCollisionPlaneCount = uint32_t(mCollisionPlanes.size());
    }
    if (!mKillPlaneGroups.empty()) {
        summary.mpKillPlaneGroups = mKillPlaneGroups.data();
        summary.mKillPlaneGroupCount = uint32_t(mKillPlaneGroups.size());
    }
}
