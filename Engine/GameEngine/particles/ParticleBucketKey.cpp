/*
 * Compares two keys in a single short-circuited expression, with the pivot taken as a squared
 * distance in the plane, so that no square root is needed.
 */
#include "GameEngine/particles/ParticleBucketKey.h"

bool ParticleBucketKey::operator==(const ParticleBucketKey& other) const {
    // With the limit at 0.000001, pivots 0.0005 apart on one axis give 0.00000025 and match, while
    // 0.002 apart gives 0.000004 and does not.
    const float dx = mPivotX - other.mPivotX;
    const float dy = mPivotY - other.mPivotY;
    return mpLocalSpaceState.Get() == other.mpLocalSpaceState.Get() && mpChainOwner == other.mpChainOwner &&
           mQualityLevel == other.mQualityLevel && mSortMode == other.mSortMode &&
           mGeometryType == other.mGeometryType && dx * dx + dy * dy < kPivotEpsilonSquared &&
           mRenderLayer == other.mRenderLayer && mAlphaRef == other.mAlphaRef && mAlphaMode == other.mAlphaMode &&
           mhProperties.Equals(other.mhProperties) && mhSprite.Equals(other.mhSprite) &&
           mLightingGroup == other.mLightingGroup && mParticleGroup == other.mParticleGroup &&
           mbFaceDirection == other.mbFaceDirection && mbSmoothAnimation == other.mbSmoothAnimation &&
           mbLowResolution == other.mbLowResolution && mbSoftDepthTest == other.mbSoftDepthTest &&
           mbForceLinearDepthWrite == other.mbForceLinearDepthWrite && mbDepthTest == other.mbDepthTest;
}
