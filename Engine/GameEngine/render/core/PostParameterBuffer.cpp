#include "GameEngine/render/core/PostParameterBuffer.h"

#include "GameEngine/render/core/EffectParameters.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kPostBuffer = 11;
constexpr float kMinDivisor = 1e-6f;
constexpr float kMinFocalFactor = 0.001f;

void Put4(float* at, float x, float y, float z, float w) {
    at[0] = x;
    at[1] = y;
    at[2] = z;
    at[3] = w;
}

} // namespace

void FillPostParameterBuffer(float* block, const K3PostEffectInputs& inputs) {
    std::memcpy(block, GetEffectParameterInfo(kPostBuffer).mpDefault, kPostBlockFloats * sizeof(float));

    const float width = static_cast<float>(inputs.mViewWidth);
    const float height = static_cast<float>(inputs.mViewHeight);
    Put4(block + ePost_FxaaRcpFrameOpt, -0.5f / width, -0.5f / height, 0.5f / width, 0.5f / height);
    Put4(block + ePost_FxaaRcpFrameOpt2, -2.0f / width, -2.0f / height, 2.0f / width, 2.0f / height);
    Put4(block + ePost_Fxaa360RcpFrameOpt2, 8.0f / width, 8.0f / height, -4.0f / width, -4.0f / height);
    Put4(block + ePost_Fxaa360ConstDir, 1.0f, -1.0f, 0.25f, -0.25f);

    block[ePost_ScreenSpaceDepthScale] = inputs.mScreenSpaceDepthScale;
    block[ePost_ScreenSpaceDepthOffset] = inputs.mScreenSpaceDepthOffset;

    const float farClip = inputs.mFarClip;
    const float inverseFar = 1.0f / std::max(farClip, kMinDivisor);
    block[ePost_DepthOfFieldNear] = (inputs.mAutoFocusNear + inputs.mDepthOfFieldNear) * inverseFar;
    block[ePost_DepthOfFieldFar] = (inputs.mAutoFocusFar + inputs.mDepthOfFieldFar) * inverseFar;
    float nearRamp = farClip / std::max(inputs.mNearRamp, kMinDivisor);
    float farRamp = farClip / std::max(inputs.mFarRamp, kMinDivisor);
    if (inputs.mbFOVAdjust) {
        const float fovScale = 1.0f / std::max(inputs.mFocalFactor, kMinFocalFactor);
        nearRamp *= fovScale;
        farRamp *= fovScale;
    }
    block[ePost_DepthOfFieldNearRamp] = nearRamp;
    block[ePost_DepthOfFieldFarRamp] = farRamp;
}

K3PostEffectInputs MakeQuadPostEffectInputs(float farClip, int32_t width, int32_t height, float quadDepth) {
    K3PostEffectInputs inputs;
    inputs.mFarClip = farClip;
    inputs.mViewWidth = width;
    inputs.mViewHeight = height;
    if (quadDepth > 0.0f) {
        inputs.mScreenSpaceDepthScale = 0.0f;
        inputs.mScreenSpaceDepthOffset = quadDepth;
    }
    return inputs;
}
