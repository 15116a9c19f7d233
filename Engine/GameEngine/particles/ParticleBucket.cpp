/*
 * Holds what the bucket variants share: the emitter count, the idle clock and the lighting. The
 * constructor prepares a light block and, for a key with a lighting group, an instance attached to
 * that group; UpdateLighting later refills the block from it.
 */
#include "GameEngine/particles/ParticleBucket.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/particles/ParticleBucketRender.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

namespace {

LightGroup* FindSceneLightGroup(Scene* scene, Symbol name, bool bCreate) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    return service && scene ? service->GetLightGroup(scene, name, bCreate) : nullptr;
}

Scene* SceneOf(const SceneParticleSet* manager) { return manager ? manager->GetScene() : nullptr; }

} // namespace

ParticleBucket::ParticleBucket(const ParticleBucketKey& key, SceneParticleSet* manager)
    : RenderObjectInterface(SceneOf(manager), kCategory_Particles, ePlacement_Front),
      mKey(key),
      mpManager(manager),
      mpRenderData(std::make_unique<ParticleBucketRenderData>()) {
    // Filled before the early return, so an unlit bucket keeps this block and a lit one has
    // defined contents until its first gather.
    ClearLightParameterBuffer(mLightBlock, kUnlitColor);
    if (key.mLightingGroup.IsEmpty())
        return;
    mpLightGroupInstance = std::make_unique<LightGroupInstance>();
    LightGroupInstance& instance = *mpLightGroupInstance;
    instance.SetGroupName(key.mLightingGroup);
    const Vector3 extent(kLightInfluenceExtent, kLightInfluenceExtent, kLightInfluenceExtent);
    instance.SetSphere(Vector3(0.0f, 0.0f, 0.0f), kLightInfluenceExtent);
    instance.ExtendBox(-extent, extent);
    instance.AttachToGroup(FindSceneLightGroup(GetScene(), key.mLightingGroup, true));
}

// The instance leaves its group as it goes.
ParticleBucket::~ParticleBucket() = default;

void ParticleBucket::ReleaseEmitterRef() {
    // Stops at 0, since CanBeDestroyed tests for exactly 0 and a negative count would keep the
    // bucket from ever qualifying.
    if (mEmitterCount > 0)
        --mEmitterCount;
}

// The records are ignored here; ParticleBucketImpl stores them and then calls this for the idle
// time.
void ParticleBucket::AddParticles(const ParticleSpawnData*, int32_t) { mIdleTime = 0.0f; }

bool ParticleBucket::UpdateLighting(bool bForce) {
    LightGroupInstance* const instance = mpLightGroupInstance.get();
    if (!instance || !(bForce || instance->NeedsGather()))
        return false;
    // Unlike the constructor, this lookup does not create the group. It may yield null, and the
    // gather goes ahead either way.
    if (!instance->GetGroup())
        instance->AttachToGroup(FindSceneLightGroup(GetScene(), instance->GetGroupName(), false));
    instance->Gather(Transform(), 1.0f);
    // Cleared so that the fill starts without bits from the previous gather.
    mLightFeatureFlags = 0;
    FillLightParameterBuffer(mLightBlock, mLightFeatureFlags, *instance, mLightInputs);
    instance->MarkGathered();
    return true;
}
