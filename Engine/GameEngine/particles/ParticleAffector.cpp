#include "GameEngine/particles/ParticleAffector.h"

#include "GameEngine/particles/SceneParticleSet.h"

#include <algorithm>

namespace {

// Stores the value; true when it differs from the one held before.
template <class T>
bool ReplaceValue(T& held, const T& value) {
    if (value == held)
        return false;
    held = value;
    return true;
}

// Corner i of a box is T + sx ex X + sy ey Y + sz ez Z with these signs.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1},
};

// The faces by four corners a, b, c, d, so that (b - a) x (d - a) points out.
constexpr int32_t kBoxFaces[ParticleAffector::kKillBoxFaceCount][4] = {
    {7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2},
};

} // namespace

ParticleAffector::~ParticleAffector() { Detach(); }

void ParticleAffector::MarkChanged() {
    mbChanged = true;
    if (mSettings.mType == eParticleAffector_KillBox)
        RefreshKillBoxFaces();
}

void ParticleAffector::RefreshKillBoxFaces() {
    const Vector3& extents = mSettings.mKillVolumeExtents;
    const Vector3 axes[3] = {mWorldTransform.mRot.Rotate(Vector3(extents.x, 0.0f, 0.0f)),
                             mWorldTransform.mRot.Rotate(Vector3(0.0f, extents.y, 0.0f)),
                             mWorldTransform.mRot.Rotate(Vector3(0.0f, 0.0f, extents.z))};
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = mWorldTransform.mTrans + axes[0] * kCornerSigns[i][0] + axes[1] * kCornerSigns[i][1] +
                     axes[2] * kCornerSigns[i][2];
    const float sign = mSettings.mbKillInside ? -1.0f : 1.0f;
    for (int32_t face = 0; face < kKillBoxFaceCount; ++face) {
        const Vector3& a = corners[kBoxFaces[face][0]];
        const Vector3 normal =
            (corners[kBoxFaces[face][1]] - a).Cross(corners[kBoxFaces[face][3]] - a).Normalized() * sign;
        mKillBoxFaces[size_t(face)] = {normal.x, normal.y, normal.z, -normal.Dot(a)};
    }
}

void ParticleAffector::JoinSet(SceneParticleSet& set) {
    set.AddAffector(this);
    JoinGroups(set);
    mbTransformChanged = true;
    MarkChanged();
}

void ParticleAffector::LeaveSet(SceneParticleSet& set) {
    LeaveGroups(set);
    set.RemoveAffector(this);
}

void ParticleAffector::JoinGroups(SceneParticleSet& set) {
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set.FindAffectorGroup(name, true))
            group->AddAffector(this);
}

void ParticleAffector::LeaveGroups(SceneParticleSet& set) {
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set.FindAffectorGroup(name, false))
            group->RemoveAffector(this);
}

void ParticleAffector::SetGroupNames(const std::vector<Symbol>& names) {
    SceneParticleSet* const set = GetParticleSet();
    if (set)
        LeaveGroups(*set);
    mGroupNames.clear();
    for (const Symbol& name : names)
        if (std::find(mGroupNames.begin(), mGroupNames.end(), name) == mGroupNames.end())
            mGroupNames.push_back(name);
    if (set)
        JoinGroups(*set);
}

void ParticleAffector::Update() {
    if (mbTransformChanged) {
        if (Node* const node = GetNode()) {
            mWorldTransform = node->GetGlobalTransform();
            mWorldDirection = mWorldTransform.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
        }
        mbTransformChanged = false;
        MarkChanged();
    }
    SceneParticleSet* const set = GetParticleSet();
    if (!mbChanged || !set)
        return;
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* const group = set->FindAffectorGroup(name, false))
            group->MarkDirty();
    mbChanged = false;
}

void ParticleAffector::SetSettings(const ParticleAffectorSettings& settings) {
    ParticleAffectorSettings kept = settings;
    kept.mAttractorLifeDrain = std::max(kept.mAttractorLifeDrain, 0.0f);
    kept.mColliderLifeDrain = std::max(kept.mColliderLifeDrain, 0.0f);
    if (ReplaceValue(mSettings, kept))
        MarkChanged();
}

void ParticleAffector::SetType(EnumParticleAffectorType type) {
    if (ReplaceValue(mSettings.mType, type))
        MarkChanged();
}

void ParticleAffector::SetEnabled(bool bEnabled) {
    if (ReplaceValue(mSettings.mbEnabled, bEnabled))
        MarkChanged();
}
