#pragma once

// The shadow constants block ("BufferShadow", 56 floats) an application
// draw of the deferred lights reads. Built from a plain input record; no
// state, no allocation. Main thread, while a frame is built.

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

constexpr uint32_t kShadowBlockFloats = 56;

// Float offsets of the members.
enum ShadowParameterOffset : uint32_t {
    eShadowParam_Direction = 0,        // float3
    eShadowParam_LightIntensity = 3,
    eShadowParam_LightColor = 4,       // float4
    eShadowParam_GutterColor = 8,      // float4
    eShadowParam_MatrixRow0 = 12,      // four float4 rows
    eShadowParam_PCFKernel = 28,       // four float4
    eShadowParam_TextureMatrix0 = 44,  // float4: the 2 x 2 matrix
    eShadowParam_TextureMatrix1 = 48,  // float2: the offset
    eShadowParam_MapOffset = 50,       // float2
    eShadowParam_MapSize = 52,         // float2
};

struct ShadowParameterInputs {
    Matrix4 mSceneView;                // world to the scene camera's view
    Matrix4 mShadowMatrix;             // world to shadow-map space
    Vector3 mLightDirection;           // world
    float mMapOffset[2] = {0.0f, 0.0f};
    float mMapScale[2] = {1.0f, 1.0f};
    float mLightColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mLightIntensity = 1.0f;
    float mGutter = 0.0f;
    float mTextureMatrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    float mTextureOffset[2] = {0.0f, 0.0f};
};

// Writes every float: the direction in view space, negated; rows i of the
// view-to-map matrix (row i gives coordinate i as a dot product with the
// view-space point, w = 1); the gutter colour (g, g, g, 0); four filter
// taps spiralling out to 1.5 texels of a 1024-texel map.
void FillShadowParameterBuffer(float* block, const ShadowParameterInputs& inputs);
