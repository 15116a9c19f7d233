// The render feature settings: which of the eleven render features each
// quality level turns on, which the user turned off, the current level, the
// render scale and the levels each platform may use.

#include "GameEngine/render/core/EffectFeatures.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderPreferenceService.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/services/QBPlatform.h"

#include <memory>

namespace {

constexpr const char* kRenderFeatureNames[kRenderFeatureCount] = {
    "normalmap", "shadows", "shadowshq", "dof", "glow", "motionblur",
    "brush", "lowresalpha", "lineardepth", "shadowlineardepth", "particlelineardepth",
};

// Every render object of every open scene builds itself again.
constexpr uint32_t kRefreshAllRenderObjects = 0x3FF;

constexpr uint32_t RenderFeatureBit(int32_t feature) { return 1u << feature; }

// Always on at level 0: every feature up to "lowresalpha".
constexpr uint32_t kLevel0Features = 0xFF;
// Always on at level 1: level 0's without "motionblur" and "brush".
constexpr uint32_t kLevel1Features =
    kLevel0Features & ~(RenderFeatureBit(eRenderFeature_MotionBlur) | RenderFeatureBit(eRenderFeature_Brush));

constexpr uint32_t kLevel0Only = 1u << 0;
constexpr uint32_t kLevel1Only = 1u << 1;
constexpr uint32_t kBothLevels = kLevel0Only | kLevel1Only;

// By platform id: None, All, PC, Wii, Xbox, PS3, Mac, iPhone, Android, Vita,
// Linux, PS4, XBOne, WiiU, Win10.
constexpr uint32_t kPlatformLevels[kEffectPlatformCount] = {
    0, 0, kBothLevels, 0, kLevel0Only, kLevel0Only, kBothLevels, kLevel1Only,
    kLevel1Only, kLevel1Only, kBothLevels, kLevel0Only, kLevel0Only, kLevel0Only, kBothLevels,
};

struct RenderFeatureSettings {
    uint32_t mLevelFeatures[kRenderQualityLevelCount] = {0, 0};
    uint32_t mDisabled = 0;
    Symbol mNames[kRenderFeatureCount];
    int32_t mLevel = -1;
    float mScale = 1.0f;
};

std::unique_ptr<RenderFeatureSettings> gpSettings;

bool IsValidFeature(int32_t feature) { return feature >= 0 && feature < kRenderFeatureCount; }

} // namespace

void InitRenderFeatures() {
    if (gpSettings)
        return;
    gpSettings = std::make_unique<RenderFeatureSettings>();
    RenderFeatureSettings& settings = *gpSettings;
    for (int32_t feature = 0; feature < kRenderFeatureCount; ++feature)
        settings.mNames[feature] = Symbol(kRenderFeatureNames[feature]);

    uint32_t level0 = kLevel0Features;
    if (RenderDevice::HasCapability(RenderDevice::eCap_ReadableDepthStencil))
        level0 |= RenderFeatureBit(eRenderFeature_LinearDepth);
    uint32_t level1 = kLevel1Features;
    if (RenderDevice::HasCapability(RenderDevice::eCap_MixedTargetFormats))
        level1 |= RenderFeatureBit(eRenderFeature_Brush);
    if (RenderDevice::HasCapability(RenderDevice::eCap_Fixed19))
        level1 |=
            RenderFeatureBit(eRenderFeature_ShadowLinearDepth) | RenderFeatureBit(eRenderFeature_ParticleLinearDepth);
    settings.mLevelFeatures[0] = level0;
    settings.mLevelFeatures[1] = level1;

    // The first level the platform allows.
    const uint32_t allowed = GetRunningPlatformQualityLevels();
    for (int32_t level = 0; level < kRenderQualityLevelCount; ++level) {
        if (allowed & (1u << level)) {
            SetRenderQualityLevel(level);
            break;
        }
    }
}

void DestroyRenderFeatures() { gpSettings.reset(); }

int32_t GetRenderQualityLevel() { return gpSettings ? gpSettings->mLevel : -1; }

void SetRenderQualityLevel(int32_t level) {
    if (!gpSettings || gpSettings->mLevel == level)
        return;
    // Frames in flight read the pass and target tables: they finish first.
    if (Thread::IsMainThread())
        RenderThread::Flush();
    gpSettings->mLevel = level;
    PostEffects::BuildPassTable(level);
}

int32_t GetRenderTechnique() { return GetRenderQualityLevel() == 0 ? eEffectQuality_High : eEffectQuality_Low; }

bool IsRenderFeatureEnabled(int32_t feature) {
    if (!gpSettings || !IsValidFeature(feature))
        return false;
    const int32_t level = gpSettings->mLevel;
    // A level outside the table (stored unchecked) turns nothing on.
    if (level < 0 || level >= kRenderQualityLevelCount)
        return false;
    return (gpSettings->mLevelFeatures[level] & ~gpSettings->mDisabled & RenderFeatureBit(feature)) != 0;
}

void SetRenderFeatureEnabled(int32_t feature, bool bEnabled) {
    if (!gpSettings || !IsValidFeature(feature))
        return;
    uint32_t& disabled = gpSettings->mDisabled;
    const bool bDisabled = (disabled & RenderFeatureBit(feature)) != 0;
    if (bDisabled == !bEnabled)
        return;
    if (bEnabled)
        disabled &= ~RenderFeatureBit(feature);
    else
        disabled |= RenderFeatureBit(feature);
    if (RenderPreferenceService* const service = Service<RenderPreferenceService>::Get())
        service->MarkRenderObjectsForUpdate(kRefreshAllRenderObjects);
}

int32_t FindRenderFeature(Symbol name) {
    if (!gpSettings)
        return -1;
    for (int32_t feature = 0; feature < kRenderFeatureCount; ++feature)
        if (gpSettings->mNames[feature] == name)
            return feature;
    return -1;
}

float GetRenderScale() { return gpSettings ? gpSettings->mScale : 1.0f; }

void SetRenderScale(float scale) {
    if (gpSettings)
        gpSettings->mScale = scale;
}

bool IsRenderScaled() { return gpSettings && gpSettings->mScale < 1.0f; }

uint32_t GetPlatformQualityLevels(int32_t platform) {
    if (!gpSettings || platform < 0 || platform >= kEffectPlatformCount)
        return 0;
    return kPlatformLevels[platform];
}

uint32_t GetRunningPlatformQualityLevels() { return GetPlatformQualityLevels(QBPlatform::GetRunningPlatform()); }
