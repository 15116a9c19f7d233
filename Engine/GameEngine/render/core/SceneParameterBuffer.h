#pragma once

// The scene's constant block ("BufferScene", 16 floats): fog, the colour
// plane and the shadow colour of the view's scene. Built from a plain input
// record for every view, and by a mesh for its own fog; keeps no state and
// never allocates. The member offsets are those of the parameter table
// (EffectParameters.cpp).

#include "GameEngine/core/Color.h"

#include <cstdint>

constexpr uint32_t kSceneBlockFloats = 16;

enum SceneParameterOffset : uint32_t {
    eScene_ColorPlaneColor = 0,
    eScene_FogColor = 4,
    eScene_ShadowColor = 8,
    eScene_BrushMipBias = 11,
    eScene_FogParams = 12,
    eScene_HDRRange = 14,
};

// Colours already in the renderer's colour space.
struct K3SceneInputs {
    Color mFogColor;          // (0, 0, 0, 0) without fog
    Color mColorPlaneColor;   // (0, 0, 0, 0) without the colour plane
    Color mShadowColor;       // alpha not read
    float mFogNear = 0.0f;
    float mFogFar = 0.0f;
    bool mbAfterEffects = false;
};

// Writes the 15 floats the scene members cover; fog planes that meet are
// held 1e-6 apart.
void FillSceneParameterBuffer(float* block, const K3SceneInputs& inputs);
