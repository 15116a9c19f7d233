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

// Corner i of a box is T + sx ex X + sy ey Y + sz ez Z with these signs.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
};

// The faces by four corners a, b, c, d, so that (b - a) x (d - a) points out:
// +Y, -Y, -X, +X, -Z, +Z.
constexpr int32_t kBoxFaces[6][4] = {
    {7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2},
};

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
    const Transform& world = affector.GetWorldTransform();
    const Vector3& extents = affector.GetSettings().mKillVolumeExtents;
    const Vector3 axes[3] = {world.mRot.Rotate(Vector3(extents.x, 0.0f, 0.0f)),
                             world.mRot.Rotate(Vector3(0.0f, extents.y, 0.0f)),
                             world.mRot.Rotate(Vector3(0.0f, 0.0f, extents.z))};
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = world.mTrans + axes[0] * kCornerSigns[i][0] + axes[1] * kCornerSigns[i][1] +
                     axes[2] * kCornerSigns[i][2];
    const bool bKillInside = affector.GetSettings().mbKillInside;
    const float sign = bKillInside ? -1.0f : 1.0f;
    for (const auto& face : kBoxFaces) {
        const Vector3& a = corners[face[0]];
        const Vector3 normal = (corners[face[1]] - a).Cross(corners[face[3]] - a).Normalized() * sign;
        AddKillPlane(normal, -normal.Dot(a), int32_t(mKillPlaneGroups.size()));
        // Killing outside: any face alone kills.
        if (!bKillInside)
            mKillPlaneGroups.push_back(0);
    }
    if (bKillInside)
        mKillPlaneGroups.push_back(kInsideBoxFurtherPlanes);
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
        case eParticleAffector_Force:
            mForce += direction * settings.mForceStrength;
            break;
        case eParticleAffector_Attractor:
            mAttractors.push_back({position, 1.0f / std::max(settings.mAttractorMaxDistance, kMinAttractorDistance),
                                   settings.mAttractorStrength, settings.mAttractorLifeDrain});
            break;
        case eParticleAffector_KillPlane:
            // Through the affector, facing away from its direction: the
            // particles behind it are on the positive side.
            AddKillPlane(-direction, direction.Dot(position), int32_t(mKillPlaneGroups.size()));
            mKillPlaneGroups.push_back(0);
            break;
        case eParticleAffector_KillBox:
            AddKillBox(*affector);
            break;
        case eParticleAffector_CollisionPlane: {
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
