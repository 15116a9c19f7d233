#include "GameEngine/render/core/PostEffects.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"

namespace {

constexpr int32_t kPostEffectRowCount = 40;

const char* PostEffectName(int32_t row) {
    switch (row) {
    case ePostEffect_MotionBlur: return "FX_MotionBlur";
    case ePostEffect_Copy: return "FX_Copy";
    case ePostEffect_CreateLinearDepth: return "FX_CreateLinearDepth";
    case ePostEffect_CreateBufferRGBM: return "FX_CreateBufferRGBM";
    case ePostEffect_OcclusionFilter: return "FX_OcclusionFilter";
    case ePostEffect_LinearDownSampleDepth: return "FX_LinearDownSampleDepth";
    case ePostEffect_CompositeQuarter: return "FX_CompositeQuarter";
    default: return nullptr;
    }
}

int32_t gPassTableLevel = -1;

} // namespace

void PostEffects::Update() {}

void PostEffects::BuildPassTable(int32_t level) { gPassTableLevel = level; }

int32_t PostEffects::GetPassTableLevel() { return gPassTableLevel; }

int32_t SelectAntiAliasingPass(bool bAntiAliasing, int32_t antiAliasingType, int32_t qualityLevel) {
    if (!bAntiAliasing)
        return ePostEffect_Copy;
    return qualityLevel != 0 || antiAliasingType != 0 ? ePostEffect_AntiAliasingSimple : ePostEffect_AntiAliasingFull;
}

int32_t SelectAntiAliasingPass(int32_t qualityLevel) {
    return SelectAntiAliasingPass(RenderDevice::GetFXAntiAliasing(), RenderDevice::GetFXAntiAliasingType(),
                                  qualityLevel);
}

RenderPass* RunPostEffect(RenderView& view, RenderTargetUsage& usage, int32_t row, uint32_t flags) {
    if (row < 0 || row >= kPostEffectRowCount)
        return nullptr;
    RenderPassDesc desc;
    desc.mPassClass = GetRenderPassClass(ePassType_None);
    desc.mbBackBuffer = (flags & kPostEffectToBackBuffer) != 0;
    desc.mWord = flags;
    RenderPass* const pass = view.CreateAndAddPass(desc, usage);
    if (const char* const name = PostEffectName(row))
        pass->SetName("%s", name);
    else
        pass->SetName("PostEffect %d", row);
    return pass;
}

void RenderGlow(RenderView&, RenderTargetUsage&, bool) {}

void RenderDepthOfField(RenderView&, RenderTargetUsage&, bool) {}
