// The device context's render-state cache: a draw's packed render-state
// block reaches the device as the Direct3D states that differ from the block
// applied last. Render thread (the thread holding the device).

#include "GameEngine/render/core/GFXPlatformContext.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "Platform/d3d9/Device.h"

#include <bit>

namespace {

// Compare functions, blend operations and stencil operations are stored one
// below their Direct3D numbers.
uint32_t DeviceNumber(uint32_t value) { return value + 1; }

uint32_t DeviceBlendFactor(uint32_t factor) {
    // Zero to inverse destination colour follow Direct3D's order; 10 is the
    // constant blend factor.
    constexpr uint32_t kConstantFactor = 10;
    return factor == kConstantFactor ? d3d9::D3DBLEND_BLENDFACTOR : factor + 1;
}

// With reversed depth the depth compare is mirrored: less becomes greater
// and less-or-equal greater-or-equal, and back.
uint32_t DepthCompare(uint32_t function, bool bReversedDepth) {
    if (!bReversedDepth)
        return DeviceNumber(function);
    constexpr uint32_t kMirrored[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return DeviceNumber(kMirrored[function & 7]);
}

uint32_t CullMode(const K3RenderStateBlock& block) {
    uint32_t cull = block.GetValue(eRenderState_CullMode);
    // Mirrored geometry turns the other way.
    if (block.GetValue(eRenderState_CullFlip) != 0 && cull != 0)
        cull = 3 - cull;
    return DeviceNumber(cull);
}

// Constant depth bias: non-solid fills sit in front of their solid selves;
// the small bias applies to solid fills only.
float DepthBias(const K3RenderStateBlock& block) {
    if (block.GetValue(eRenderState_FillMode) != 0)
        return -0.001f;
    return block.GetValue(eRenderState_SmallDepthBias) != 0 ? -5e-7f : 0.0f;
}

struct DeviceStateValue {
    d3d9::D3DRENDERSTATETYPE mState;
    uint32_t mValue;
};

// What the translation depends on besides the block.
struct DeviceProfile {
    bool mbReversedDepth;
    // The vendor depth-bounds switch exists (its range is set by the passes).
    bool mbDepthBounds;
};

// The vendor switch: its four-character code turns the test on.
constexpr uint32_t kDepthBoundsOn = d3d9::D3DFMT_NVDB;

// Every device state a block decides, in field order.
template <typename Visit>
void ForEachDeviceState(const K3RenderStateBlock& block, const DeviceProfile& profile, Visit&& visit) {
    const bool bReversedDepth = profile.mbReversedDepth;
    const auto field = [&](int32_t which) { return block.GetValue(which); };
    const float slope = field(eRenderState_SlopeDepthBias) == 0 ? 0.0f : bReversedDepth ? -1.0f : 1.0f;
    const DeviceStateValue states[] = {
        {d3d9::D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<uint32_t>(slope)},
        {d3d9::D3DRS_ZENABLE, field(eRenderState_ZEnable)},
        {d3d9::D3DRS_ZWRITEENABLE, field(eRenderState_ZWrite)},
        {d3d9::D3DRS_ZFUNC, DepthCompare(field(eRenderState_ZFunc), bReversedDepth)},
        {d3d9::D3DRS_CULLMODE, CullMode(block)},
        {d3d9::D3DRS_ALPHATESTENABLE, field(eRenderState_AlphaTest)},
        {d3d9::D3DRS_ALPHAFUNC, DeviceNumber(field(eRenderState_AlphaFunc))},
        {d3d9::D3DRS_ALPHAREF, field(eRenderState_AlphaRef)},
        {d3d9::D3DRS_ALPHABLENDENABLE, field(eRenderState_BlendEnable)},
        {d3d9::D3DRS_BLENDOP, DeviceNumber(field(eRenderState_BlendOp))},
        {d3d9::D3DRS_SRCBLEND, DeviceBlendFactor(field(eRenderState_SrcBlend))},
        {d3d9::D3DRS_DESTBLEND, DeviceBlendFactor(field(eRenderState_DestBlend))},
        {d3d9::D3DRS_COLORWRITEENABLE, field(eRenderState_ColorWrite)},
        {d3d9::D3DRS_SEPARATEALPHABLENDENABLE, field(eRenderState_SeparateAlphaBlend)},
        {d3d9::D3DRS_BLENDOPALPHA, DeviceNumber(field(eRenderState_BlendOpAlpha))},
        {d3d9::D3DRS_SRCBLENDALPHA, DeviceBlendFactor(field(eRenderState_SrcBlendAlpha))},
        {d3d9::D3DRS_DESTBLENDALPHA, DeviceBlendFactor(field(eRenderState_DestBlendAlpha))},
        {d3d9::D3DRS_STENCILENABLE, field(eRenderState_StencilEnable)},
        {d3d9::D3DRS_STENCILFAIL, DeviceNumber(field(eRenderState_StencilFail))},
        {d3d9::D3DRS_STENCILZFAIL, DeviceNumber(field(eRenderState_StencilZFail))},
        {d3d9::D3DRS_STENCILPASS, DeviceNumber(field(eRenderState_StencilPass))},
        {d3d9::D3DRS_STENCILFUNC, DeviceNumber(field(eRenderState_StencilFunc))},
        {d3d9::D3DRS_STENCILREF, field(eRenderState_StencilRef)},
        {d3d9::D3DRS_STENCILMASK, field(eRenderState_StencilMask)},
        {d3d9::D3DRS_STENCILWRITEMASK, field(eRenderState_StencilWriteMask)},
        // Solid, wireframe and point are stored as 0, 1 and 2.
        {d3d9::D3DRS_FILLMODE, d3d9::D3DFILL_SOLID - field(eRenderState_FillMode)},
        {d3d9::D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(DepthBias(block))},
    };
    for (const DeviceStateValue& state : states)
        visit(state);
    if (profile.mbDepthBounds)
        visit(DeviceStateValue{d3d9::D3DRS_ADAPTIVETESS_X, field(eRenderState_DepthBounds) != 0 ? kDepthBoundsOn : 0});
}

DeviceProfile ProfileOf(bool bReversedDepth) {
    return {bReversedDepth, RenderDevice::HasCapability(RenderDevice::eCap_DepthBounds)};
}

} // namespace

void GFXPlatformContext::ApplyRenderStates(const K3RenderStateBlock& block) {
    if (block == mBoundRenderStates)
        return;
    const DeviceProfile profile = ProfileOf(mbReversedDepth);
    uint32_t bound[d3d9::D3DRS_COUNT] = {};
    ForEachDeviceState(mBoundRenderStates, profile,
                       [&](const DeviceStateValue& state) { bound[state.mState] = state.mValue; });
    ForEachDeviceState(block, profile, [&](const DeviceStateValue& state) {
        if (bound[state.mState] != state.mValue)
            mpDevice->SetRenderState(state.mState, state.mValue);
    });
    mBoundRenderStates = block;
}

void GFXPlatformContext::ResetRenderStateCache() {
    // The device starts with Direct3D's defaults, not the engine's: every
    // state of the default block is set once.
    ForEachDeviceState(K3RenderStateBlock::kDefault, ProfileOf(mbReversedDepth),
                       [&](const DeviceStateValue& state) { mpDevice->SetRenderState(state.mState, state.mValue); });
    mBoundRenderStates = K3RenderStateBlock::kDefault;
}

void GFXPlatformContext::SetReversedDepth(bool bReversedDepth) {
    if (bReversedDepth == mbReversedDepth)
        return;
    mbReversedDepth = bReversedDepth;
    // The bound block's device values were those of the other direction.
    ResetRenderStateCache();
}
