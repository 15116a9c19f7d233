/*
 * Supplies identity matrices as the default camera block and turns a sphere's radius, distance and
 * field of view into a height in pixels, either from factors that Set caches for GetSize or in a
 * single call.
 */
#include "GameEngine/core/CameraParameters.h"

#include <cmath>

namespace {
constexpr float kReachLimit = 0.999f;
}

CameraParameterBlock::CameraParameterBlock() : mVectors{}, mLastVector{} {
    mViewProjection.SetIdentity();
    mProjection.SetIdentity();
    mView.SetIdentity();
    mInverseView.SetIdentity();
    mPreviousViewProjection.SetIdentity();
}

const CameraParameterBlock kDefaultCameraParameterBlock;

void ProjectedSizeParams::Set(float distance, float verticalFov, int32_t viewportHeight) {
    mInverseDistance = 1.0f / distance;
    mInverseTangent = 1.0f / std::tan(verticalFov * 0.5f);
    mHeight = static_cast<float>(viewportHeight);
}

float ProjectedSizeParams::GetSize(float radius) const {
    float t = mInverseDistance * radius;
    // The negated test also catches NaN, and stops short of a ratio of 1, where the tangent grows
    // without bound.
    if (!(t < kReachLimit))
        return mHeight;
    if (t < 0.0f)
        t = 0.0f;
    // A ratio of 0.5 with a 90 degree field and 1080 lines gives 0.577 x 1 x 1080, about 623.5.
    const double tangent = std::tan(std::asin(static_cast<double>(t)));
    return static_cast<float>(static_cast<float>(tangent * mInverseTangent) * mHeight);
}

float ComputeProjectedSize(float radius, float distance, float verticalFov, int32_t viewportHeight) {
    const float inverseDistance = 1.0f / distance;
    const float inverseTangent = 1.0f / std::tan(verticalFov * 0.5f);
    const float height = static_cast<float>(viewportHeight);
    float t = inverseDistance * radius;
    if (!(t < kReachLimit))
        return height;
    if (t < 0.0f)
        t = 0.0f;
    return std::tan(std::asin(t)) * inverseTangent * height;
}
