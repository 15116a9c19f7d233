#include "GameEngine/render/core/DeferredLights.h"

#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/RenderFrame.h"

#include <algorithm>

namespace {

RenderPassDesc MakeLightPassDesc(const ShadowFrameData& data, int32_t list, bool bHighQuality) {
    RenderPassDesc desc;
    const bool bUnnamedByte = !bHighQuality && !data.mInput.mbShadowLinearDepth;
    if (list == eShadowList_Occlusion && bHighQuality) {
        desc.mTargets.mColor[0].mId = eRenderTargetID_Occlusion;
        desc.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
        desc.mbClearOnChange = true;
        return desc;
    }
    desc.mTargets.mColor[0].mId = eRenderTargetID_BackBufferHDR;
    desc.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
    if (list == eShadowList_Occlusion && data.mInput.mbBrush)
        desc.mTargets.mColor[1].mId = eRenderTargetID_GBuffer1;
    desc.mbClearOnChange = false;
    desc.mbByte = bUnnamedByte;
    return desc;
}

} // namespace

void CreateDeferredLightPasses(RenderTargetUsage& usage, ShadowFrameData& data, int32_t list, bool bHighQuality) {
    RenderView* const view = data.mpRecordingView;
    if (!view || list < 0 || list >= eShadowList_Count)
        return;
    const RenderPassDesc desc = MakeLightPassDesc(data, list, bHighQuality);
    if (list == eShadowList_Occlusion && bHighQuality && !data.mpOcclusionClearPass) {
        RenderPassDesc clear = desc;
        clear.mbClearColor = true;
        data.mpOcclusionClearPass = view->CreateAndAddPass(clear, usage);
        data.mpOcclusionClearPass->SetName("Clear occlusion");
    }
    for (ShadowMapRecord* record = data.mLists[list].mpFirst; record; record = record->mpNext) {
        if (RenderView* const map = record->mpMapView) {
            if (bHighQuality)
                view->AddSubView(false, map);
            else
                data.mpFrame->mViews.PushFront(map);
        }
        if (list == eShadowList_Color) {
            record->mpApplyPass = view->GetPass(ePassType_MainAlpha);
        } else {
            record->mpApplyPass = view->CreateAndAddPass(desc, usage);
            record->mpApplyPass->SetName("Apply Deferred Light %s", record->mpLight->mName.AsCrcText());
        }
    }
}

void ApplyDeferredLights(RenderTargetUsage&, ShadowFrameData& data, bool) {
    if (data.mpCounter)
        data.mpCounter->Wait();
}

namespace {

K3RenderStateBlock MakeMarkingBaseState(float depthLimit) {
    K3RenderStateBlock state = kDefaultRenderStateBlock;
    state.SetValue(eRenderState_ColorWrite, 0);
    state.SetValue(eRenderState_ZWrite, 0);
    state.SetValue(eRenderState_StencilEnable, 1);
    state.SetValue(eRenderState_StencilPass, eStencilOp_Replace);
    state.SetValue(eRenderState_StencilWriteMask, kLightStencilBit);
    if (depthLimit > 0.0f) {
        state.SetValue(eRenderState_ZEnable, 1);
        state.SetValue(eRenderState_ZFunc, eRenderCompare_GreaterEqual);
    } else {
        state.SetValue(eRenderState_ZEnable, 0);
    }
    return state;
}

}  // namespace

LightStencilMarks PlanLightStencilMarks(const bool* lightInGroup, int32_t groupCount, int32_t stencilGroupBits,
                                        float depthLimit) {
    LightStencilMarks marks;
    const int32_t bitGroups =
        std::clamp(std::min(groupCount, stencilGroupBits), int32_t(0), kMaxLightStencilGroupBits);
    const K3RenderStateBlock base = MakeMarkingBaseState(depthLimit);

    uint32_t bitMask = 0;
    for (int32_t i = 0; i < bitGroups; ++i) {
        if (lightInGroup[i])
            bitMask |= 1u << i;
    }
    // Bit 7 becomes 1 where the pixel's mesh is in one of the light's bit
    // groups and 0 everywhere else.
    if (bitMask != 0) {
        K3RenderStateBlock& state = marks.mStates[marks.mCount++];
        state = base;
        state.SetValue(eRenderState_StencilFunc, eRenderCompare_NotEqual);
        state.SetValue(eRenderState_StencilRef, kLightStencilBit);
        state.SetValue(eRenderState_StencilMask, bitMask);
        state.SetValue(eRenderState_StencilFail, eStencilOp_Zero);
        state.SetValue(eRenderState_StencilZFail, eStencilOp_Zero);
    }

    const uint32_t numberMask = kLightGroupStencilBits & ~((1u << bitGroups) - 1u);
    const uint32_t largestNumber = kLightGroupStencilBits >> bitGroups;
    for (int32_t j = bitGroups; j < groupCount; ++j) {
        const uint32_t number = static_cast<uint32_t>(j - bitGroups + 1);
        if (number > largestNumber)
            break;
        if (!lightInGroup[j])
            continue;
        // Only the light's first marking draw clears bit 7 where it fails.
        const uint32_t failOp = marks.mCount == 0 ? eStencilOp_Zero : eStencilOp_Keep;
        K3RenderStateBlock& state = marks.mStates[marks.mCount++];
        state = base;
        state.SetValue(eRenderState_StencilFunc, eRenderCompare_Equal);
        state.SetValue(eRenderState_StencilRef, (number << bitGroups) | kLightStencilBit);
        state.SetValue(eRenderState_StencilMask, numberMask);
        state.SetValue(eRenderState_StencilFail, failOp);
        state.SetValue(eRenderState_StencilZFail, failOp);
    }
    return marks;
}

K3RenderStateBlock MakeClearCascadeStencilState(const K3RenderStateBlock& recordState) {
    K3RenderStateBlock state = recordState;
    state.SetValue(eRenderState_ColorWrite, 0);
    state.SetValue(eRenderState_StencilWriteMask, kLightStencilBit);
    state.SetValue(eRenderState_StencilPass, eStencilOp_Zero);
    state.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
    return state;
}

uint32_t GetDeferredLightFeatures(const DeferredLightFrameOptions& options) {
    uint32_t features = 0;
    if (options.mbHardwareShadowCompare)
        features |= kDynamicFeature_OutputDepth;
    if (options.mbShadowLinearDepth || options.mbHighQuality)
        features |= kDynamicFeature_LinearDepthFetch;
    if (options.mbSharpShadows)
        features |= kDynamicFeature_SharpShadows;
    return features;
}

float GetDeferredLightIntensity(float intensity, int32_t lightType, bool bHighQuality) {
    const bool bProjectedSpot = lightType == 5 || lightType == 6;
    return bHighQuality || bProjectedSpot ? intensity : intensity * 0.5f;
}

DeferredLightPrimitives GetDeferredLightPrimitives(uint32_t gridCells) {
    // The quad's four vertices end at index 3.
    if (gridCells == 0)
        return {ePrimitive_TriangleStrip, 2, 3};
    return {ePrimitive_TriangleList, 2 * gridCells, 4 * gridCells - 1};
}
