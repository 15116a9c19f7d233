// Cursors drawn into the letterboxed window view: each visible cursor is a
// textured billboard of its size at its viewport position moved by its
// offset (y upward), in the view's "Main_Alpha" pass, over the picture
// with no depth test and no culling. Rectangles worked out by hand for a
// 16:9 window and a square window letterboxed to 16:9.

#include "../render/core/ImmediateDrawFixture.h"
#include "../script/ScriptTestSupport.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/EffectParameterBinder.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderFramePasses.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kAlpha = kBlendFlag_Alpha;

class CursorDrawing : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        mArrow.CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        mhArrow = mHeld.Hold("arrow.d3dtx", &mArrow);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
    }
    void TearDown() override {
        Cursor::DestroyAll();
        mUsages.clear();
        mhArrow.Clear();
        mHeld.Release();
        StopHandleRegistry();
        SetForceAspect(false);
        ClearRenderWindowSize();
        ImmediateDrawTest::TearDown();
    }

    // The window's letterboxed view with its main passes, as the frame's
    // window view is made.
    RenderView* LetterboxedView(int32_t windowWidth, int32_t windowHeight) {
        mUsages.push_back(std::make_unique<K3RenderTargetUsage>(mHeap, windowWidth, windowHeight));
        RenderViewDesc desc;
        desc.mRect = GetLetterboxedViewRect();
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateOverlayScene(), desc);
        view->AddMainPasses(RenderMainPassClear(), *mUsages.back());
        return view;
    }

    std::vector<std::unique_ptr<K3RenderTargetUsage>> mUsages;
    K3Texture mArrow;
    HandleBase mhArrow;
    ScriptTest::HeldObjects mHeld;
};

struct CursorRectCase {
    const char* mpName;
    int32_t mWindow[2];
    bool mbLetterbox;           // 16:9 forced
    int32_t mPosition[2];       // viewport pixels given to the cursor
    float mSize;
    float mOffset[2];
    bool mbDrawn;
    float mRect[4];             // x, y, width, height in the 2D space
    int32_t mViewport[4];       // the pass's pixel viewport
};

const CursorRectCase kRectCases[] = {
    {"16:9, the constructed look", {1600, 900}, false, {800, 450}, 24.0f, {1.0f, 1.0f}, true,
     {801.0f, 449.0f, 24.0f, 24.0f}, {0, 0, 1600, 900}},
    {"16:9, a larger cursor whose offset points left and down", {1600, 900}, false, {10, 20}, 32.0f,
     {-4.0f, -6.0f}, true, {6.0f, 26.0f, 32.0f, 32.0f}, {0, 0, 1600, 900}},
    // 1000 / (16 / 9) = 562.5: a picture 562 high, 219 down the window.
    {"square window letterboxed to 16:9", {1000, 1000}, true, {500, 300}, 24.0f, {1.0f, 1.0f}, true,
     {501.0f, 299.0f, 24.0f, 24.0f}, {0, 219, 1000, 562}},
    {"below the bars: clamped to the picture's bottom edge", {1000, 1000}, true, {100, 700}, 24.0f,
     {0.0f, 4.0f}, true, {100.0f, 558.0f, 24.0f, 24.0f}, {0, 219, 1000, 562}},
    // Clamped to x = 1000, the offset takes it past the right edge.
    {"beyond the right edge: culled", {1000, 1000}, true, {1200, 10}, 24.0f, {1.0f, 1.0f}, false, {}, {}},
    {"above the picture: clamped to its top", {1600, 900}, false, {40, -30}, 24.0f, {0.0f, 2.0f}, true,
     {40.0f, -2.0f, 24.0f, 24.0f}, {0, 0, 1600, 900}},
};

TEST_F(CursorDrawing, VisibleCursorsAreTexturedRectanglesInThePicture) {
    for (const CursorRectCase& c : kRectCases) {
        SCOPED_TRACE(c.mpName);
        Cursor::DestroyAll();
        SetForceAspect(c.mbLetterbox);
        SetForcedAspectRatio(16.0f / 9.0f);
        SetRenderWindowSize(c.mWindow[0], c.mWindow[1]);
        Cursor* const cursor = Cursor::Create();
        cursor->SetTexture(Handle<K3Texture>(mhArrow));
        cursor->SetVisible(true);
        cursor->SetSize(c.mSize);
        cursor->SetOffset(c.mOffset[0], c.mOffset[1]);
        cursor->SetColor(Color(0.25f, 0.5f, 1.0f, 0.75f));
        // Cursors keep window pixels: the viewport's place plus its offset.
        const ViewportExtent offset = GetViewportOffset();
        cursor->SetPosition(c.mPosition[0] + offset.mX, c.mPosition[1] + offset.mY);

        RenderView* const view = LetterboxedView(c.mWindow[0], c.mWindow[1]);
        DrawCursors(*view);
        const RenderPass* const pass = view->GetPass(ePassType_MainAlpha);
        ASSERT_NE(nullptr, pass);
        const std::vector<RenderInst*> draws = DrawsOf(*pass);
        ASSERT_EQ(c.mbDrawn ? 1u : 0u, draws.size());
        if (!c.mbDrawn)
            continue;
        EXPECT_EQ(c.mViewport[0], pass->mViewport.mX);
        EXPECT_EQ(c.mViewport[1], pass->mViewport.mY);
        EXPECT_EQ(c.mViewport[2], pass->mViewport.mWidth);
        EXPECT_EQ(c.mViewport[3], pass->mViewport.mHeight);
        const RenderInst* const draw = draws[0];
        EXPECT_STREQ("DrawBillboad: DrawCursors", draw->mpLabel);
        EXPECT_EQ(0x10409u, GroupMask(draw));
        ExpectVariant(draw, kEffectType_SceneSimpleTexture, 0, kAlpha);
        // The world matrix's columns: (width, 0, 0, x) and (0, height, 0, y).
        const float* const object = Block(draw, eImmediateParameter_Object);
        EXPECT_NEAR(c.mRect[2], object[0], 1e-3);
        EXPECT_NEAR(c.mRect[0], object[3], 1e-3);
        EXPECT_NEAR(c.mRect[3], object[5], 1e-3);
        EXPECT_NEAR(c.mRect[1], object[7], 1e-3);
        // The 2D space is the picture: its height is the viewport's, so a
        // unit of y is one pixel of the letterboxed picture.
        const float* const camera = Block(draw, eImmediateParameter_Camera);
        EXPECT_NEAR(-2.0f / float(c.mViewport[3]), camera[5], 1e-7);
        EXPECT_NEAR(2.0f / float(c.mViewport[2]), camera[0], 1e-7);
        const float* const simple = Block(draw, eImmediateParameter_Simple);
        EXPECT_EQ(0.25f, simple[0]);
        EXPECT_EQ(0.75f, simple[3]);
        const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
        EXPECT_EQ(&mArrow, group->GetSlotTexture(group->FindBinding(eImmediateParameter_DiffuseMap)));
        const K3RenderStateBlock& state = draw->mRenderState;
        EXPECT_EQ(0u, state.GetValue(eRenderState_CullMode));
        EXPECT_EQ(0u, state.GetValue(eRenderState_ZEnable));
        EXPECT_EQ(0u, state.GetValue(eRenderState_ZWrite));
        EXPECT_EQ(3u, state.GetValue(eRenderState_ZFunc));
        EXPECT_EQ(1u, state.GetValue(eRenderState_BlendEnable));
        EXPECT_EQ(Mesh(eBuiltInMesh_UnitQuad), draw->mpVertexState);
    }
}

// Which cursors draw and with which texture: invisible ones never, one
// without a texture of its own takes the first cursor's, and without any
// texture nothing is drawn.
TEST_F(CursorDrawing, InvisibleOrTexturelessCursorsAreSkipped) {
    SetRenderWindowSize(1600, 900);
    struct TextureCase {
        const char* mpName;
        bool mbFirstTextured;
        bool mbSecondTextured;
        bool mbSecondVisible;
        uint32_t mDraws;
    } const cases[] = {
        {"both textured", true, true, true, 2},
        {"the second borrows the first's texture", true, false, true, 2},
        {"the second is hidden", true, true, false, 1},
        {"no texture anywhere", false, false, true, 0},
        // The first is visible and textured only through its own handle.
        {"only the second has one", false, true, true, 1},
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Cursor::DestroyAll();
        Cursor* const first = Cursor::Create();
        Cursor* const second = Cursor::Create();
        for (Cursor* cursor : {first, second})
            cursor->SetPosition(100, 100);
        first->SetVisible(true);
        second->SetVisible(c.mbSecondVisible);
        if (c.mbFirstTextured)
            first->SetTexture(Handle<K3Texture>(mhArrow));
        if (c.mbSecondTextured)
            second->SetTexture(Handle<K3Texture>(mhArrow));
        RenderView* const view = LetterboxedView(1600, 900);
        DrawCursors(*view);
        const std::vector<RenderInst*> draws = DrawsOf(*view->GetPass(ePassType_MainAlpha));
        ASSERT_EQ(c.mDraws, draws.size());
        for (const RenderInst* draw : draws) {
            const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
            EXPECT_EQ(&mArrow, group->GetSlotTexture(group->FindBinding(eImmediateParameter_DiffuseMap)));
        }
    }
}

// Textures have no pixels yet: this one stands for the device texture that
// the cursor's texture will have.
class OneDeviceTexture final : public EffectTextureService {
public:
    OneDeviceTexture(const K3Texture& texture, d3d9::IDirect3DTexture9* device)
        : mpTexture(&texture), mpDevice(device) {}
    d3d9::IDirect3DTexture9* GetDeviceTexture(K3Texture& texture) override {
        return &texture == mpTexture ? mpDevice : nullptr;
    }
    bool ReadsAsSRGB(const K3Texture&) override { return false; }
    uint32_t GetSamplerState(const K3Texture& texture) override { return texture.mSamplerState.mData; }
    void MarkUsed(K3Texture&, uint32_t) override {}

private:
    const K3Texture* mpTexture;
    d3d9::IDirect3DTexture9* mpDevice;
};

// The cursor's draw reaches the device: its world matrix in the vertex
// shader's registers, its texture bound to the pixel shader's sampler and
// the unit quad drawn as a strip of two triangles.
TEST_F(CursorDrawing, TheCursorReachesTheDevice) {
    using d3d9::DeviceCall;
    using d3d9::DeviceCallKind;
    d3d9::IDirect3DTexture9* deviceTexture = nullptr;
    ASSERT_EQ(d3d9::D3D_OK, mpDevice->CreateTexture(1, 1, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED,
                                                    &deviceTexture, nullptr));
    OneDeviceTexture textures(mArrow, deviceTexture);
    ScopedService<EffectTextureService> scoped(textures);
    SetRenderWindowSize(1600, 900);
    Cursor* const cursor = Cursor::Create();
    cursor->SetTexture(Handle<K3Texture>(mhArrow));
    cursor->SetVisible(true);
    cursor->SetPosition(400, 300);
    RenderView* const view = LetterboxedView(1600, 900);
    DrawCursors(*view);
    const std::vector<RenderInst*> draws = DrawsOf(*view->GetPass(ePassType_MainAlpha));
    ASSERT_EQ(1u, draws.size());
    const std::vector<DeviceCall> calls = DeviceCallsOf(*draws[0]);
    std::vector<DeviceCall> bindings;
    std::vector<DeviceCall> drawCalls;
    for (const DeviceCall& call : calls) {
        if (call.mKind == DeviceCallKind::SetTexture)
            bindings.push_back(call);
        if (call.mKind == DeviceCallKind::DrawPrimitive || call.mKind == DeviceCallKind::DrawIndexedPrimitive)
            drawCalls.push_back(call);
    }
    ASSERT_EQ(1u, drawCalls.size());
    EXPECT_EQ(DeviceCallKind::DrawPrimitive, drawCalls[0].mKind);
    EXPECT_EQ(uint32_t(ePrimitive_TriangleStrip), drawCalls[0].mIndex);
    EXPECT_EQ(2u, drawCalls[0].mValue);
    ASSERT_EQ(1u, bindings.size());
    EXPECT_EQ(deviceTexture, bindings[0].mpObject);
    // The world matrix's columns in the vertex shader's first registers: a
    // 24-pixel square at (400 + 1, 300 - 1).
    const auto& constants = mpDevice->State().mVertexConstants;
    const float expected[2][4] = {{24.0f, 0.0f, 0.0f, 401.0f}, {0.0f, 24.0f, 0.0f, 299.0f}};
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(expected[row][i], constants[row][i]) << row << " " << i;

    mpDevice->SetTexture(bindings[0].mIndex, nullptr);
    deviceTexture->Release();
}

} // namespace
