#include "GameEngine/render/core/CameraParameters.h"

#include <cmath>

namespace {

// The sine of the sphere's half-angle, clamped at 0; false once the sphere
// reaches the camera or the ratio is NaN (the view is then full).
bool HalfAngleSine(float inverseDistance, float radius, float& sine) {
    sine = inverseDistance * radius;
    if (!(sine < 0.999f))
        return false;
    if (sine < 0.0f)
        sine = 0.0f;
    return true;
}

} // namespace

// The matrices start as identity.
CameraParameterBlock::CameraParameterBlock() : mVectors{}, mLastVector{} {}

const CameraParameterBlock kDefaultCameraParameterBlock;

void ProjectedSizeParams::Set(float distance, float verticalFov, int32_t viewportHeight) {
    mInverseDistance = 1.0f / distance;
    mInverseTangent = 1.0f / std::tan(verticalFov * 0.5f);
    mHeight = static_cast<float>(viewportHeight);
}

float ProjectedSizeParams::GetSize(float radius) const {
    float t;
    if (!HalfAngleSine(mInverseDistance, radius, t))
        return mHeight;
    const double tangent = std::tan(std::asin(static_cast<double>(t)));
    return static_cast<float>(static_cast<float>(tangent * mInverseTangent) * mHeight);
}

float ComputeProjectedSize(float radius, float distance, float verticalFov, int32_t viewportHeight) {
    const float inverseDistance = 1.0f / distance;
    const float inverseTangent = 1.0f / std::tan(verticalFov * 0.5f);
    const float height = static_cast<float>(viewportHeight);
    float t;
    if (!HalfAngleSine(inverseDistance, radius, t))
        return height;
    return std::tan(std::asin(t)) * inverseTangent * height;
}
