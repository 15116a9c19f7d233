/*
 * Fills one flat float array with the constants of a shadow draw, moving the light direction and
 * the map matrix into the scene camera's view space. The array is cleared before anything is
 * written, so floats with no source, such as the fourth gutter float and the second half of the
 * kernel, read as zero. The caller must provide room for all 56 floats.
 */
#include "GameEngine/render/core/ShadowParameterBuffer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPCFTapStep = 0.375f;
constexpr float kPCFMapTexels = 1024.0f;

} // namespace

void FillShadowParameterBuffer(float* block, const ShadowParameterInputs& inputs) {
    std::fill(block, block + kShadowBlockFloats, 0.0f);
    const Vector3 direction = inputs.mSceneView.TransformDirection(inputs.mLightDirection) * -1.0f;
    block[eShadowParam_Direction + 0] = direction.x;
    block[eShadowParam_Direction + 1] = direction.y;
    block[eShadowParam_Direction + 2] = direction.z;
    block[eShadowParam_LightIntensity] = inputs.mLightIntensity;
    std::copy_n(inputs.mLightColor, 4, block + eShadowParam_LightColor);
    block[eShadowParam_GutterColor + 0] = inputs.mGutter;
    block[eShadowParam_GutterColor + 1] = inputs.mGutter;
    block[eShadowParam_GutterColor + 2] = inputs.mGutter;

    Matrix4 fromView;
    Matrix4::Inverse(fromView, inputs.mSceneView);
    // The product applies its left factor first: a view-space point goes back to the world, then
    // on to the map.
    const Matrix4 viewToMap = fromView * inputs.mShadowMatrix;
    // The loop indices go to At swapped, so the block receives the transposed matrix.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            block[eShadowParam_MatrixRow0 + row * 4 + column] = viewToMap.At(column, row);

    // Four taps a quarter turn apart, 0.375 texel further out each, for a
    // 1024-texel map; two taps per row, the last two rows stay zero.
    for (int tap = 0; tap < 4; ++tap) {
        // Tap 0 lands at (0, 0.375/1024), tap 1 at (-0.75/1024, 0) and tap 3 at (1.5/1024, 0).
        const float radius = kPCFTapStep * float(tap + 1) / kPCFMapTexels;
        const float angle = float(tap) * 0.5f * std::numbers::pi_v<float>;
        block[eShadowParam_PCFKernel + tap * 2 + 0] = -std::sin(angle) * radius;
        block[eShadowParam_PCFKernel + tap * 2 + 1] = std::cos(angle) * radius;
    }
    std::copy_n(inputs.mTextureMatrix, 4, block + eShadowParam_TextureMatrix0);
    std::copy_n(inputs.mTextureOffset, 2, block + eShadowParam_TextureMatrix1);
    std::copy_n(inputs.mMapOffset, 2, block + eShadowParam_MapOffset);
    std::copy_n(inputs.mMapScale, 2, block + eShadowParam_MapSize);
}
