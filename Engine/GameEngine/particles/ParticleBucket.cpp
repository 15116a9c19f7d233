#include "GameEngine/particles/ParticleBucket.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

namespace {

LightGroup* FindSceneLightGroup(Scene* scene, Symbol name, bool bCreate) {
    RenderObjectSceneService* const service = Service<RenderObjectSceneService>::Get();
    return service && scene ? service->GetLightGroup(scene, name, bCreate) : nullptr;
}

} // namespace

bool ParticleBucketDesc::Equals(const ParticleBucketDesc& other) const {
    return mBlendMode == other.mBlendMode && mSortMode == other.mSortMode && mRenderLayer == other.mRenderLayer &&
           mTexturePageCount == other.mTexturePageCount && mbFacing3D == other.mbFacing3D &&
           mbRotation3D == other.mbRotation3D && mbSmoothAnimation == other.mbSmoothAnimation &&
           mbSoftDepth == other.mbSoftDepth && mbLit == other.mbLit &&
           mAlphaTestReference == other.mAlphaTestReference &&
           (mTextureOffset - other.mTextureOffset).LengthSquared() < kTextureOffsetEpsilonSquared &&
           mhTexture.Equals(other.mhTexture) && mhNormalTexture.Equals(other.mhNormalTexture) &&
           mLightGroup.GetCRC() == other.mLightGroup.GetCRC() && mMaterialName.GetCRC() == other.mMaterialName.GetCRC();
}

ParticleBucket::ParticleBucket(const ParticleBucketDesc& desc, Scene* scene)
    : mDesc(desc),
      mVertexLayout((desc.mbFacing3D ? 1 : 0) | (desc.mbRotation3D ? 2 : 0) | (desc.mbSmoothAnimation ? 4 : 0)),
      mpScene(scene) {
    ClearLightParameterBuffer(mLightBlock, kUnlitColor);
    if (!desc.mbLit || desc.mLightGroup.IsEmpty())
        return;
    mpLightGroupInstance = std::make_unique<LightGroupInstance>();
    LightGroupInstance& instance = *mpLightGroupInstance;
    instance.SetGroupName(desc.mLightGroup);
    const Vector3 extent(kLightInfluenceExtent, kLightInfluenceExtent, kLightInfluenceExtent);
    instance.SetSphere(Vector3(0.0f, 0.0f, 0.0f), kLightInfluenceExtent);
    instance.ExtendBox(-extent, extent);
    instance.AttachToGroup(FindSceneLightGroup(scene, desc.mLightGroup, true));
}

// The instance leaves its group as it goes.
ParticleBucket::~ParticleBucket() = default;

bool ParticleBucket::UpdateLighting(bool bForce) {
    LightGroupInstance* const instance = mpLightGroupInstance.get();
    if (!instance || !(bForce || instance->NeedsGather()))
        return false;
    if (!instance->GetGroup())
        instance->AttachToGroup(FindSceneLightGroup(mpScene, instance->GetGroupName(), false));
    instance->Gather(Transform(), 1.0f);
    mLightFeatureFlags = 0;
    FillLightParameterBuffer(mLightBlock, mLightFeatureFlags, *instance, mLightInputs);
    instance->MarkGathered();
    return true;
}

void ParticleBucket::AddUser(int32_t particles) {
    ++mUserCount;
    mReservedParticles += particles;
    mIdleTime = 0.0f;
}

void ParticleBucket::RemoveUser(int32_t particles) {
    if (mUserCount == 0)
        return;
    --mUserCount;
    mReservedParticles -= particles;
}

void ParticleBucket::AdvanceIdleTime(float seconds) {
    if (mUserCount == 0)
        mIdleTime += seconds;
}
