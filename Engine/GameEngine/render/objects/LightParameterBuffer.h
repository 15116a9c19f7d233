#pragma once

// The lights block ("BufferLights", 156 floats) a lit draw reads: up to four
// key lights evaluated per pixel, one block component per key slot (slot s
// in component 3 - s, so the primary is w), everything else folded into
// second-order spherical harmonics, the primary rim light, the reflection
// and light-probe terms. Built from one light-group instance and the
// object's inputs; no state, no allocation. Main thread, while a frame is
// built; the instance and its lights must not change during the call.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"

#include <cstdint>

class LightGroupInstance;

constexpr uint32_t kLightBlockFloats = 156;

// Float offsets of the members. Per-slot members hold four floats.
enum LightParameterOffset : uint32_t {
    eLightParam_MinDistance = 0,
    eLightParam_InvDeltaDistance = 4,
    eLightParam_PositionX = 8,
    eLightParam_PositionY = 12,
    eLightParam_PositionZ = 16,
    eLightParam_SH0 = 20,              // nine float4 coefficients
    eLightParam_SHMin = 56,
    eLightParam_PrimaryShadowDirection = 60,   // float3
    eLightParam_WrapAroundA = 64,
    eLightParam_WrapAroundB = 68,
    eLightParam_ToonOpacity = 72,
    eLightParam_AmbientOcclusion = 76,
    eLightParam_ColorCorrection = 80,
    eLightParam_Light0Color = 84,
    eLightParam_Light0SpecularColor = 88,
    eLightParam_PrimaryRimDirection = 92,      // float3
    eLightParam_PrimaryRimWrapAround = 95,
    eLightParam_PrimaryRimColor = 96,          // float3
    eLightParam_PrimaryRimOcclusion = 99,
    eLightParam_ColorR = 100,
    eLightParam_ColorG = 104,
    eLightParam_ColorB = 108,
    eLightParam_SpecularColorR = 112,
    eLightParam_SpecularColorG = 116,
    eLightParam_SpecularColorB = 120,
    eLightParam_RimColorR = 124,
    eLightParam_RimColorG = 128,
    eLightParam_RimColorB = 132,
    eLightParam_RimWrapAround = 136,
    eLightParam_RimOcclusion = 140,
    eLightParam_ReflectionSHParams = 144,
    eLightParam_ReflectionColor = 148,         // float3
    eLightParam_ReflectionMipCount = 151,
    eLightParam_LightmapSpecularPosition = 152,   // float3
    eLightParam_LightmapSpecularIntensity = 155,
};

// Bits the builder ORs into the caller's light feature word; it never
// clears one.
enum LightFeatureFlag : uint32_t {
    eLightFeature_Diffuse = 1,
    eLightFeature_Specular = 2,
    eLightFeature_SH = 4,        // a directional term or a probe sample went into the harmonics
    eLightFeature_Rim = 8,
};

// What the object adds to its lights.
struct K3LightInputs {
    Matrix4 mWorld;                          // row vectors, translation in row 3
    Color mEmissionColor;
    Color mLightEnvColor;                    // r, g, b read
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    const Color* mpLightProbeSH = nullptr;   // nine coefficients, or null
    Color mReflectionTint;                   // r, g, b read
    float mReflectionIntensity = 0.0f;
    int32_t mReflectionTextureWidth = 0;
    float mReflectionScale = 6.0f;
    // The block of lightmapped batches: only lights dynamic on the lightmap
    // add diffuse and harmonic terms.
    bool mbBaked = false;
};

// Writes every float of the block from what `instance` gathered, placed by
// the inputs' world matrix. A light standing exactly at the object's
// centre adds no direction, only its constant term.
void FillLightParameterBuffer(float* block, uint32_t& featureFlags, const LightGroupInstance& instance,
                              const K3LightInputs& inputs);

// The unlit block: zero but for the first harmonic coefficient.
void ClearLightParameterBuffer(float* block, const Color& color);
