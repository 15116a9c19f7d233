#include "GameEngine/particles/ParticleAffectorGroup.h"

#include "GameEngine/particles/ParticleAffector.h"

#include <algorithm>

ParticleAffectorGroup::ParticleAffectorGroup(SceneParticleSet* set, Symbol name) : mpSet(set), mName(name) {}

void ParticleAffectorGroup::AddAffector(ParticleAffector* affector) {
    if (std::find(mAffectors.begin(), mAffectors.end(), affector) == mAffectors.end())
        mAffectors.push_back(affector);
    MarkChanged();
}

void ParticleAffectorGroup::RemoveAffector(ParticleAffector* affector) {
    const auto found = std::find(mAffectors.begin(), mAffectors.end(), affector);
    if (found != mAffectors.end())
        mAffectors.erase(found);
    MarkChanged();
}

void ParticleAffectorGroup::Recompute() {
    mPush = Vector3();
    mAttractors.clear();
    mKillPlanes.clear();
    mKillBoxes.clear();
    mCollisionPlanes.clear();
    for (const ParticleAffector* const affector : mAffectors) {
        if (!affector->IsEnabled())
            continue;
        const Vector3& position = affector->GetWorldPosition();
        const Vector3& direction = affector->GetWorldDirection();
        // A plane through the affector, facing along its direction.
        const Plane plane{direction, -direction.Dot(position)};
        switch (affector->GetKind()) {
        case ParticleAffector::eKind_Push:
            mPush += direction * affector->GetStrength();
            break;
        case ParticleAffector::eKind_Attractor:
            mAttractors.push_back({position, affector->GetStrength()});
            break;
        case ParticleAffector::eKind_KillPlane:
            mKillPlanes.push_back(plane);
            break;
        case ParticleAffector::eKind_KillBox:
            mKillBoxes.push_back({affector->GetWorldTransform(), affector->GetExtents()});
            break;
        case ParticleAffector::eKind_CollisionPlane:
            mCollisionPlanes.push_back(plane);
            break;
        }
    }
    mbChanged = false;
}
