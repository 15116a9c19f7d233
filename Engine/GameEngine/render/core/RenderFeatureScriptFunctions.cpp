// The render quality level, render features and render scale for scripts,
// and the quality class of the graphics hardware.

#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GPUClass.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

// Scripts speak of quality values; below this one the low level is used.
constexpr int32_t kFirstHighQualityValue = 7;
// The quality values the two levels read back as.
constexpr int32_t kHighQualityValue = 9;
constexpr int32_t kLowQualityValue = 1;
// The quality values scripts may offer: up to the high level's with shader
// model 3 and four targets, else only those of the low level.
constexpr int32_t kShaderModel3QualityValues = 9;
constexpr int32_t kBasicQualityValues = 6;

constexpr float kMinRenderScale = 0.1f;
constexpr float kMaxRenderScale = 1.0f;

} // namespace

SCRIPT_FUNCTION(RenderSetCurQualityLevel) {
    const int32_t value = call.GetInt32(1);
    SetRenderQualityLevel(value < kFirstHighQualityValue ? 1 : 0);
    return call.ReturnBool(true);
}

SCRIPT_FUNCTION(RenderGetCurQualityLevel) {
    return call.ReturnInteger(GetRenderQualityLevel() == 0 ? kHighQualityValue : kLowQualityValue);
}

// RenderGetQualityLevels() -> {1, 2, ..., n}.
SCRIPT_FUNCTION(RenderGetQualityLevels) {
    const int32_t count = RenderDevice::HasCapability(RenderDevice::eCap_ShaderModel3) ? kShaderModel3QualityValues
                                                                                        : kBasicQualityValues;
    return call.ReturnArray(count, [&](int32_t i) { call.PushInteger(i + 1); });
}

SCRIPT_FUNCTION(RenderSetFeatureEnabled) {
    const Symbol name = call.GetSymbol(1);
    const bool bEnabled = call.ToBool(2);
    const int32_t feature = FindRenderFeature(name);
    if (feature < 0) {
        call.Error("no render feature named %s", call.ToDisplayText(1).c_str());
        return call.Return();
    }
    SetRenderFeatureEnabled(feature, bEnabled);
    return call.Return();
}

// RenderSetScale(scale): held to 0.1 .. 1; not a number changes nothing
// (target sizes are made from it).
SCRIPT_FUNCTION(RenderSetScale) {
    const float scale = call.GetNumber(1);
    if (!std::isnan(scale))
        SetRenderScale(std::clamp(scale, kMinRenderScale, kMaxRenderScale));
    return call.Return();
}

// PlatformGetGPUQuality() -> 0 (lowest) to 4, from the GPU tier.
SCRIPT_FUNCTION(PlatformGetGPUQuality) {
    return call.ReturnInteger(GetGPUQuality(GetGPUTier()));
}

// DbgPlatformForceGPUQuality(...): the quality is never forced here.
SCRIPT_FUNCTION(DbgPlatformForceGPUQuality) {
    return call.Return();
}

SCRIPT_COLLECTION(RenderFeatures,
    SCRIPT_ENTRY(RenderSetCurQualityLevel),
    SCRIPT_ENTRY(RenderGetCurQualityLevel),
    SCRIPT_ENTRY(RenderGetQualityLevels),
    SCRIPT_ENTRY(RenderSetFeatureEnabled),
    SCRIPT_ENTRY(RenderSetScale),
    SCRIPT_ENTRY(PlatformGetGPUQuality),
    SCRIPT_ENTRY(DbgPlatformForceGPUQuality))
