#include "GameEngine/particles/ParticleBucket.h"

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

ParticleBucket::ParticleBucket(const ParticleBucketDesc& desc)
    : mDesc(desc),
      mVertexLayout((desc.mbFacing3D ? 1 : 0) | (desc.mbRotation3D ? 2 : 0) | (desc.mbSmoothAnimation ? 4 : 0)) {}

ParticleBucket::~ParticleBucket() = default;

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
