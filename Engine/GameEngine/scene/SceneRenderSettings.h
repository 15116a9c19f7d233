/*
 * Holds plain values with no logic, so a setting is written in one place and picked up when the
 * next frame is built. Every switch starts off, and a new scene draws without these effects until
 * something turns them on. SceneRendering.cpp reads the struct through the scene: it copies part
 * of it into the scene and post-effect descriptions and uses other members to choose the passes.
 * Nothing here checks one member against another.
 */
#pragma once

// The render and post-effect settings of a scene, each named after the
// scene agent's key that sets it ("FX Tonemap White Point" is
// mFXTonemapWhitePoint) and holding its value as the scene module stored it,
// clamps applied. The renderer reads them; what each means is the
// renderer's. A sign key stores whether its value is below zero.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/objects/RenderObjectKeyTypes.h"

// Named only as the targets of handles, so this header does not pull in the texture and probe
// headers.
class K3Texture;
class LightProbeData;

// Switches and values are independent: a value stored while its switch is off stays here and
// counts once the switch goes on.
struct SceneRenderSettings {
    // The least white point the tone mapping keeps.
    static constexpr float kMinWhitePoint = 0.000001f;

    bool mbFXColorEnabled = false;
    // The camera has a depth of field switch of its own; either one can ask for the forced linear
    // depth pass in BuildFullScene.
    bool mbFXDOFEnabled = false;
    // This or the outline switch below is enough for the scene to be described as a brush scene.
    bool mbFXBrushDOFEnable = false;
    bool mbFXBrushOutlineEnable = false;
    bool mbFXAmbientOcclusionEnabled = false;
    bool mbHDRLightmapsEnabled = false;
    float mHDRLightmapsIntensity = 1.0f;
    bool mbSpecularMultiplierEnabled = false;
    // The multipliers start at 1, which leaves whatever they scale unchanged.
    float mSpecularColorMultiplier = 1.0f;
    float mSpecularIntensityMultiplier = 1.0f;
    float mLightEnvReflectionIntensity = 0.0f;
    Color mLightEnvReflectionTint = Color(0, 0, 0, 1);
    bool mbLightEnvReflectionEnabled = false;
    Handle<K3Texture> mhLightEnvReflectionTexture;
    bool mbLightEnvEnabled = false;
    Handle<LightProbeData> mhLightEnvProbeData;   // the baked probes meshes sample
    float mLightEnvIntensity = 0.0f;
    float mLightEnvSaturation = 0.0f;
    Color mLightEnvTint = Color(0, 0, 0, 1);
    float mFXTonemapIntensity = 0.0f;
    // The lower limit is not enforced by this member: code that writes it directly has to apply
    // kMinWhitePoint itself.
    float mFXTonemapWhitePoint = 1.0f;
    float mFXTonemapFarWhitePoint = 1.0f;
    float mFXTonemapBlackPoint = 0.0f;
    float mFXTonemapFarBlackPoint = 0.0f;
    float mFXTonemapFilmicPivot = 0.1f;
    float mFXTonemapFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFilmicToeIntensity = 1.0f;
    float mFXTonemapFarFilmicPivot = 0.1f;
    float mFXTonemapFarFilmicShoulderIntensity = 0.0f;
    float mFXTonemapFarFilmicToeIntensity = 1.0f;
    bool mbFXTonemapFilmicSign = false;
    bool mbFXTonemapFarFilmicSign = false;
    // Three entries each, matching the three components of the Vector3 settings below.
    bool mFXTonemapRGBSigns[3] = {false, false, false};
    bool mFXTonemapRGBFarSigns[3] = {false, false, false};
    Vector3 mFXTonemapRGBBlackPoints = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 mFXTonemapRGBWhitePoints = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 mFXTonemapRGBPivots = Vector3(0.1f, 0.1f, 0.1f);
    Vector3 mFXTonemapRGBShoulderIntensities = Vector3(0.0f, 0.0f, 0.0f);
    // The per-channel toe intensities start at 0, while the single ones above start at 1, so the
    // two sets of defaults are not interchangeable.
    Vector3 mFXTonemapRGBToeIntensities = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 mFXTonemapRGBFarBlackPoints = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 mFXTonemapRGBFarWhitePoints = Vector3(1.0f, 1.0f, 1.0f);
    Vector3 mFXTonemapRGBFarPivots = Vector3(0.1f, 0.1f, 0.1f);
    Vector3 mFXTonemapRGBFarShoulderIntensities = Vector3(0.0f, 0.0f, 0.0f);
    Vector3 mFXTonemapRGBFarToeIntensities = Vector3(0.0f, 0.0f, 0.0f);
    // Chooses the full pipeline for the first visible scene. Together with a camera it also makes
    // the scene count as post-processed.
    bool mbAfterEffectsEnabled = false;
    // Enough by itself to make the scene count as post-processed, even with the after effects off.
    bool mbFXAntiAliasing = false;
    // Read twice per frame, by the post effects and by the shadow preparation, so both see the
    // same choice.
    bool mbFXSharpShadowsEnabled = false;
    bool mbFXLevelsEnabled = false;
    // Has no initial value here, so it starts as whatever its own type's default construction
    // gives.
    EnumTonemapType mFXTonemapType;
    bool mbFXTonemapEnabled = false;
    bool mbFXTonemapDOFEnabled = false;
    bool mbFXTonemapRGBEnabled = false;
    bool mbFXTonemapRGBDOFEnabled = false;
    bool mbFXDOFFOVAdjustEnabled = false;
    bool mbFXDOFAutoFocusEnabled = false;
    bool mbFXVignetteTintEnabled = false;
    bool mbFXVignetteDOFEnabled = false;
    bool mbFogEnabled = false;
    bool mbFXBrushOutlineFilterEnable = false;
    bool mbFrameBufferScaleOverride = false;
    float mFXColorOpacity = 0.0f;
    float mFXLevelsBlackPoint = 0.0f;
    float mFXLevelsWhitePoint = 0.0f;
    float mFXLevelsIntensity = 0.0f;
    float mFXBloomThreshold = 0.0f;
    // There is no separate bloom switch: an intensity above zero turns bloom on in the full
    // pipeline.
    float mFXBloomIntensity = 0.0f;
    float mFXAmbientOcclusionIntensity = 0.0f;
    float mFXAmbientOcclusionFalloff = 0.0f;
    float mFXAmbientOcclusionRadius = 0.0f;
    float mFXAmbientOcclusionLightmap = 0.0f;
    float mFXDOFNear = 0.0f;
    float mFXDOFFar = 0.0f;
    float mFXDOFNearFalloff = 0.0f;
    float mFXDOFFarFalloff = 0.0f;
    float mFXDOFNearMax = 0.0f;
    float mFXDOFFarMax = 0.0f;
    float mFXDOFVignetteMax = 0.0f;
    float mFXDOFDebug = 0.0f;
    float mFXDOFCoverageBoost = 1.5f;
    float mFXVignetteFalloff = 0.0f;
    float mFXVignetteCenter = 0.0f;
    float mFXVignetteCorners = 0.0f;
    float mFogNearPlane = 0.0f;
    float mFogFarPlane = 0.0f;
    float mLightEnvProbeResolutionXZ = 0.0f;
    float mLightEnvProbeResolutionY = 0.0f;
    float mFXBrushOutlineSize = 0.0f;
    float mFXBrushOutlineThreshold = 0.0f;
    float mFXBrushOutlineColorThreshold = 0.0f;
    float mFXBrushOutlineFalloff = 0.0f;
    float mFXBrushNearOutlineScale = 0.0f;
    float mFXBrushNearScale = 0.0f;
    float mFXBrushNearDetail = 0.0f;
    float mFXBrushFarScale = 0.0f;
    float mFXBrushFarDetail = 0.0f;
    float mFXBrushFarScaleBoost = 0.0f;
    float mFXBrushFarPlane = 0.0f;
    float mFXBrushFarPlaneFalloff = 0.0f;
    float mFXBrushFarPlaneMaxScale = 0.0f;
    float mFrameBufferScaleFactor = 1.0f;
    float mSpecularExponentMultiplier = 1.0f;
    // These colours start as black with full alpha, not as white, so a tint needs a colour as well
    // as its switch.
    Color mGlowClearColor = Color(0, 0, 0, 1);
    Color mFXColorTint = Color(0, 0, 0, 1);
    Color mFXVignetteTint = Color(0, 0, 0, 1);
    Color mFogColor = Color(0, 0, 0, 1);
    Color mLightEnvBackgroundColor = Color(0, 0, 0, 1);
    Handle<K3Texture> mhFXBrushNearTexture;
    Handle<K3Texture> mhFXBrushFarTexture;
};
