/*
 * Packs one scene's colours, fog and range settings into a caller-supplied float block, at the
 * offsets the header's enum gives.
 */
#include "GameEngine/render/core/SceneParameterBuffer.h"

#include <algorithm>

namespace {

constexpr float kMinFogRange = 1e-6f;
constexpr float kBrushMipBias = -1.0f;
// The colour range the shaders work in with and without the after effects.
constexpr float kAfterEffectsHDRRange = 6.0f;
constexpr float kPlainHDRRange = 1.0f;

void PutColor(float* at, const Color& color) {
    at[0] = color.r;
    at[1] = color.g;
    at[2] = color.b;
    at[3] = color.a;
}

} // namespace

void FillSceneParameterBuffer(float* block, const K3SceneInputs& inputs) {
    PutColor(block + eScene_ColorPlaneColor, inputs.mColorPlaneColor);
    PutColor(block + eScene_FogColor, inputs.mFogColor);
    block[eScene_ShadowColor] = inputs.mShadowColor.r;
    block[eScene_ShadowColor + 1] = inputs.mShadowColor.g;
    block[eScene_ShadowColor + 2] = inputs.mShadowColor.b;
    // Offset 11 completes the shadow colour's group of four floats, the place its alpha would
    // otherwise take.
    block[eScene_BrushMipBias] = kBrushMipBias;
    block[eScene_FogParams] = inputs.mFogNear;
    // Stored as a reciprocal: near 10 and far 60 give 0.02. Equal or reversed planes give about
    // 1,000,000 instead of dividing by zero or turning negative.
    block[eScene_FogParams + 1] = 1.0f / std::max(inputs.mFogFar - inputs.mFogNear, kMinFogRange);
    block[eScene_HDRRange] = inputs.mbAfterEffects ? kAfterEffectsHDRRange : kPlainHDRRange;
}
