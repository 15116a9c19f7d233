// A draw's render-state block on its way through the frame: drawn through
// the effect cache onto the d3d9 stand-in, it sets exactly the device states
// in which it differs from the default block, in Direct3D's numbering.

#include "GameEngine/render/core/K3RenderStateBlock.h"

#include "Platform/d3d9/Device.h"
#include "ImmediateDrawFixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using d3d9::DeviceCall;
using d3d9::DeviceCallKind;
using StateCall = std::pair<uint32_t, uint32_t>;

struct BlockCase {
    const char* mpName;
    void (*mMake)(K3RenderStateBlock& block);
    std::vector<StateCall> mCalls;   // in the order the device gets them
};

const BlockCase kBlockCases[] = {
    {"Add, depth tested less from a key, counter-clockwise, colour only",
     [](K3RenderStateBlock& block) {
         block.SetBlendMode(eBlendMode_Add, true);
         block.SetValue(eRenderState_ZEnable, 1);
         block.SetDepthTestFunction(2);
         block.SetValue(eRenderState_CullMode, 2);
         block.SetValue(eRenderState_ColorWrite, 7);
     },
     {{d3d9::D3DRS_ZENABLE, 1},
      {d3d9::D3DRS_ZFUNC, d3d9::D3DCMP_LESS},
      {d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CCW},
      {d3d9::D3DRS_ALPHABLENDENABLE, 1},
      {d3d9::D3DRS_SRCBLEND, d3d9::D3DBLEND_SRCALPHA},
      {d3d9::D3DRS_DESTBLEND, d3d9::D3DBLEND_ONE},
      {d3d9::D3DRS_COLORWRITEENABLE, 7}}},
    {"Alpha Test with the test allowed, stencil equal to 64",
     [](K3RenderStateBlock& block) {
         block.SetBlendMode(eBlendMode_AlphaTest, true);
         block.SetValue(eRenderState_StencilEnable, 1);
         block.SetValue(eRenderState_StencilFunc, eRenderCompare_Equal);
         block.SetValue(eRenderState_StencilRef, 64);
         block.SetValue(eRenderState_StencilMask, 64);
     },
     {{d3d9::D3DRS_ALPHATESTENABLE, 1},
      {d3d9::D3DRS_ALPHAFUNC, d3d9::D3DCMP_GREATER},
      {d3d9::D3DRS_ALPHAREF, 127},
      {d3d9::D3DRS_STENCILENABLE, 1},
      {d3d9::D3DRS_STENCILFUNC, d3d9::D3DCMP_EQUAL},
      {d3d9::D3DRS_STENCILREF, 64},
      {d3d9::D3DRS_STENCILMASK, 64}}},
    // A key of 0 would have wrapped to "always"; -0.001 as float bits.
    {"depth function key 0, wireframe",
     [](K3RenderStateBlock& block) {
         block.SetDepthTestFunction(0);
         block.SetValue(eRenderState_FillMode, 1);
     },
     {{d3d9::D3DRS_ZFUNC, d3d9::D3DCMP_NEVER},
      {d3d9::D3DRS_FILLMODE, d3d9::D3DFILL_WIREFRAME},
      {d3d9::D3DRS_DEPTHBIAS, 0xBA83126Fu}}},
};

TEST_F(ImmediateDrawTest, ADrawnBlockSendsTheStatesItChanges) {
    const Line2D line = {{0, 0}, {10, 10}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.mpName);
        mpPass->mDraws.Clear();
        DrawSettings2D settings = mSettings;
        settings.mRenderState = K3RenderStateBlock::kDefault;
        c.mMake(settings.mRenderState);
        DrawLines2D(*mpView, settings, &line, 1);
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(1u, draws.size());
        // Every row starts from a device holding the default block.
        GetGFXPlatformContext()->ResetRenderStateCache();
        std::vector<StateCall> calls;
        for (const DeviceCall& call : DeviceCallsOf(*draws[0]))
            if (call.mKind == DeviceCallKind::SetRenderState)
                calls.emplace_back(call.mIndex, call.mValue);
        EXPECT_EQ(c.mCalls, calls);
    }
}

} // namespace
