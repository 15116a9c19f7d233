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

} // namespace

ParticleAffector::~ParticleAffector() { Detach(); }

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
