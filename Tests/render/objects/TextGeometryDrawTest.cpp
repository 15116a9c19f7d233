// What a text mesh submits to its view's pass: the background first, then
// per batch the shadow runs before the main runs, each run drawing only its
// revealed glyphs from its place in the shared quad list, with the effect of
// its kind (distance-field glyphs "SceneText" in both passes).
//
// The text "an": 'a' on page 0, 'n' on page 1, so each pass has two runs of
// one quad; with a shadow the shadow quads take indices 0 to 11 and the main
// quads 12 to 23.
//
// The text render object draws its mesh the same way into a view that draws
// text, seen through a scene camera: on a screen camera counting y up, or in
// the world with the scene camera's view and projection.

#include "../core/ImmediateDrawFixture.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/SceneServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int32_t kSceneSimple = 3;
constexpr int32_t kSceneSimpleTexture = 4;
constexpr int32_t kSceneText = 45;
constexpr int32_t kSceneSimpleTextureAlphaOnly = 46;

class TextGeometryDraws : public ImmediateDrawTest {
protected:
    TextGeometryDraws() { mpPackName = "fx_text.k3fxpack"; }

    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        mFont.mHeight = 20.0f;
        mFont.mBase = 16.0f;
        for (const uint32_t c : {'a', 'n'}) {
            Font::GlyphInfo& glyph = mFont.EditGlyph(c);
            glyph.mGlyph = {0.0f, 0.5f, 0.0f, 0.5f};
            glyph.mTexturePage = c == 'n' ? 1 : 0;
            glyph.mWidth = 8.0f;
            glyph.mHeight = 16.0f;
            glyph.mXAdvance = 10.0f;
        }
        mFont.mTexturePages.AddElement();
        mFont.mTexturePages.AddElement();
        mhFont = mHeld.Hold("draw.font", &mFont);
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
    }
    void TearDown() override {
        mhFont.Clear();
        mHeld.Release();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
    }

    Font mFont;
    Handle<Font> mhFont;
    ScriptTest::HeldObjects mHeld;
};

struct ExpectedDraw {
    int32_t mEffectType;
    uint16_t mStartIndex;
    uint16_t mPrimitives;
};

struct TextDrawCase {
    const char* mpName;
    float mShadowHeight;
    bool mbBackground;
    bool mbDistanceField;
    int32_t mFirstGlyph;
    int32_t mEndGlyph;
    int32_t mPass;
    std::vector<ExpectedDraw> mDraws;
};

TEST_F(TextGeometryDraws, SubmitsBackgroundShadowThenMainRuns) {
    const TextDrawCase cases[] = {
        {"plain, all revealed", 0.0f, false, false, 0, 2, 5,
         {{kSceneSimpleTexture, 0, 2}, {kSceneSimpleTexture, 6, 2}}},
        {"shadow first", 0.1f, false, false, 0, 2, 5,
         {{kSceneSimpleTextureAlphaOnly, 0, 2},
          {kSceneSimpleTextureAlphaOnly, 6, 2},
          {kSceneSimpleTexture, 12, 2},
          {kSceneSimpleTexture, 18, 2}}},
        {"background, one glyph revealed", 0.1f, true, false, 0, 1, 5,
         {{kSceneSimple, 0, 14}, {kSceneSimpleTextureAlphaOnly, 0, 2}, {kSceneSimpleTexture, 12, 2}}},
        {"distance field in both passes", 0.1f, false, true, 0, 1, 5,
         {{kSceneText, 0, 2}, {kSceneText, 12, 2}}},
        {"nothing revealed", 0.0f, false, false, 1, 1, 5, {}},
        {"a pass the view lacks", 0.1f, true, false, 0, 2, 7, {}},
    };
    for (const TextDrawCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpPass->mDraws.Clear();
        mFont.mIsDistanceField = c.mbDistanceField;
        TextLayout layout;
        layout.SetFont(mhFont);
        layout.SetText(String("an"));
        layout.SetShadowHeight(c.mShadowHeight);
        TextMeshSettings settings;
        settings.mFlags = c.mbBackground ? uint32_t(eTextFlag_Background) : 0u;
        const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, 0, settings, nullptr, nullptr);
        TextDrawParams params;
        params.mPass = c.mPass;
        params.mFirstGlyph = c.mFirstGlyph;
        params.mEndGlyph = c.mEndGlyph;
        params.mAlphaMultiply = 0.5f;
        params.mDistanceFieldSmoothness = 0.25f;
        params.mBackgroundColor = Color(1.0f, 0.5f, 0.0f, 0.8f);
        params.mBackgroundAlphaMultiply = 0.5f;
        mesh->Draw(*mpView, nullptr, params);

        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mDraws.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedDraw& expected = c.mDraws[i];
            ASSERT_NE(nullptr, draws[i]->mpProgram);
            EXPECT_EQ(expected.mEffectType, draws[i]->mpProgram->mpBucket->mEffectType);
            EXPECT_EQ(ePrimitive_TriangleList, draws[i]->mPrimitiveType);
            EXPECT_EQ(expected.mStartIndex, draws[i]->mStartIndex);
            EXPECT_EQ(expected.mPrimitives, draws[i]->mPrimitiveCount);
            const bool bBackground = expected.mEffectType == kSceneSimple;
            EXPECT_EQ(bBackground ? mesh->GetBackgroundState() : mesh->GetBatches()[0]->GetVertexState(),
                      draws[i]->mpVertexState);
            // Draw order counts up from the background's 0.
            EXPECT_EQ(MakeLayerSortKey(0, 0, int32_t(i)), draws[i]->mSortKey);
            // Glyph colours come from the vertices: white times the alpha
            // multiply, the smoothness after the texture transform.
            const float* const colour = Block(draws[i], eImmediateParameter_Simple);
            if (bBackground) {
                EXPECT_FLOAT_EQ(0.5f, colour[1]);
                EXPECT_FLOAT_EQ(0.4f, colour[3]);
            } else {
                EXPECT_FLOAT_EQ(1.0f, colour[0]);
                EXPECT_FLOAT_EQ(0.5f, colour[3]);
                EXPECT_FLOAT_EQ(0.25f, colour[14]);
            }
        }
    }
}

TEST_F(TextGeometryDraws, GlyphVerticesGoWithTheFrameAndDrawIndexed) {
    TextLayout layout;
    layout.SetFont(mhFont);
    layout.SetText(String("an"));
    layout.SetShadowHeight(0.25f);
    const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, 0, {}, nullptr, mpContext);
    TextDrawParams params;
    params.mEndGlyph = 2;
    mesh->Draw(*mpView, nullptr, params);
    const std::vector<RenderInst*> draws = Draws();
    ASSERT_EQ(4u, draws.size());

    // Shadow 'a', shadow 'n', then 'a' and 'n': 24 bytes a vertex.
    const uint8_t* const bytes = UploadedVertices(draws[2]);
    ASSERT_NE(nullptr, bytes);
    const GlyphVertex* const vertices = reinterpret_cast<const GlyphVertex*>(bytes);
    EXPECT_FLOAT_EQ(0.25f, vertices[0].mX);
    EXPECT_FLOAT_EQ(10.25f, vertices[4].mX);
    EXPECT_FLOAT_EQ(0.0f, vertices[8].mX);
    EXPECT_FLOAT_EQ(10.0f, vertices[12].mX);

    // The main 'a': one quad from index 12 of the shared quad list.
    const std::vector<d3d9::DrawCall> calls = DrawOnDevice(*draws[2]);
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(calls[0].mbIndexed);
    EXPECT_EQ(12u, calls[0].mStart);
    EXPECT_EQ(2u, calls[0].mPrimitiveCount);
}

// The object's mesh in a frame: what each text submits to the view's alpha
// pass, through the scene camera (identity view and projection: the text at
// the origin lands in the middle of the screen).
TEST_F(TextGeometryDraws, TextObjectDrawsItsGlyphBatchesShadowFirst) {
    InstallSceneServices();
    SetRenderWindowSize(kWidth, kHeight);
    Camera camera;
    camera.SetFixedView(Matrix4());
    camera.SetFixedProjection(Matrix4());
    mpView->mDesc.mpCamera = &camera;
    mpView->mFlags |= 0x20;
    RenderObjectFrameContext context;
    context.mpFrame = mpFrame;
    context.mFrameNumber = kFrame;

    struct ObjectDrawCase {
        const char* mpName;
        const char* mpText;
        bool mbFont;
        float mShadowHeight;
        float mPercent;
        bool mbBackground;
        float mAlphaMultiply;
        std::vector<int32_t> mEffects;
    };
    const ObjectDrawCase cases[] = {
        {"shadow runs before the main runs", "an", true, 0.1f, 1.0f, false, 1.0f,
         {kSceneSimpleTextureAlphaOnly, kSceneSimpleTextureAlphaOnly, kSceneSimpleTexture, kSceneSimpleTexture}},
        {"no shadow", "an", true, 0.0f, 1.0f, false, 1.0f, {kSceneSimpleTexture, kSceneSimpleTexture}},
        {"half revealed: the first glyph and its shadow", "an", true, 0.1f, 0.5f, false, 1.0f,
         {kSceneSimpleTextureAlphaOnly, kSceneSimpleTexture}},
        {"background first", "an", true, 0.0f, 1.0f, true, 1.0f,
         {kSceneSimple, kSceneSimpleTexture, kSceneSimpleTexture}},
        {"no font: no pages, nothing drawn", "an", false, 0.1f, 1.0f, false, 1.0f, {}},
        {"an empty text without background", "", true, 0.1f, 1.0f, false, 1.0f, {}},
        {"transparent", "an", true, 0.1f, 1.0f, false, 0.0f, {}},
    };
    for (const ObjectDrawCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mpPass->mDraws.Clear();
        RenderObject_Text2 text;
        if (c.mbFont)
            text.SetFont(mhFont);
        text.SetText(String(c.mpText));
        text.SetShadowHeight(c.mShadowHeight);
        text.SetPercentToDisplay(c.mPercent);
        text.SetBackground(c.mbBackground);
        text.SetAlphaMultiply(c.mAlphaMultiply);
        text.PrepareToDraw(context);
        text.RenderPerView(context, mpView);

        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mEffects.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(nullptr, draws[i]->mpProgram);
            EXPECT_EQ(c.mEffects[i], draws[i]->mpProgram->mpBucket->mEffectType);
            EXPECT_EQ(MakeLayerSortKey(0, 0, int32_t(i)), draws[i]->mSortKey);
            const TextMesh* const mesh = text.GetMesh();
            ASSERT_NE(nullptr, mesh);
            const bool bBackground = c.mEffects[i] == kSceneSimple;
            EXPECT_EQ(bBackground ? mesh->GetBackgroundState() : mesh->GetBatches()[0]->GetVertexState(),
                      draws[i]->mpVertexState);
        }
        // Every drawn vertex went to the device with the frame. (Without the
        // renderer's resource lists a dropped mesh goes at once: its uploads
        // run before.)
        Process();
        for (const RenderInst* const draw : draws) {
            const auto* const state = static_cast<const K3MeshVertexState*>(draw->mpVertexState);
            EXPECT_NE(nullptr, state->GetVertexBuffer(0)->GetPlatformBuffer());
        }
    }
    mpView->mDesc.mpCamera = nullptr;
    ClearRenderWindowSize();
    RemoveSceneServices();
}

// A page texture the glyphs use is reset: the object rebuilds at its next
// draw, and draws the new mesh.
TEST_F(TextGeometryDraws, TextObjectRebuildsWhenAGlyphPageIsReset) {
    RenderObject_Text2 text;
    text.SetFont(mhFont);
    text.SetText(String("an"));
    RenderObjectFrameContext context;
    context.mpFrame = mpFrame;
    context.mFrameNumber = kFrame;
    text.PrepareToDraw(context);
    ASSERT_FALSE(text.IsGeometryDirty());
    const TextMesh* const built = text.GetMesh();
    ASSERT_NE(nullptr, built);
    ASSERT_EQ(1u, built->GetBatches().size());
    EXPECT_EQ(2u, built->GetBatches()[0]->GetTextures().size());
    Process();
    mFont.GetTexturePage(1)->Reset();
    EXPECT_TRUE(text.IsGeometryDirty());
    context.mFrameNumber = kFrame + 1;
    text.PrepareToDraw(context);
    EXPECT_FALSE(text.IsGeometryDirty());
    EXPECT_EQ(kFrame + 1, text.GetLastBuildFrame());
    // The new batches listen to both pages again.
    ASSERT_NE(nullptr, text.GetMesh());
    EXPECT_EQ(2u, text.GetMesh()->GetBatches()[0]->GetTextures().size());
    Process();
}

// The screen camera spans [0, width] by [0, height] with y up; a text in the
// world takes the scene camera's view and projection as they are.
TEST_F(TextGeometryDraws, TextViewCameraMapsTheScreenWithYUp) {
    TextViewCamera screen;
    screen.mbScreen = true;
    screen.mWidth = 800.0f;
    screen.mHeight = 450.0f;
    const Matrix4 projection = screen.GetViewProjection();
    const struct {
        Vector3 mPoint;
        Vector3 mClip;
    } rows[] = {
        {{0.0f, 0.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}},
        {{800.0f, 450.0f, 0.0f}, {1.0f, 1.0f, 0.0f}},
        {{400.0f, 450.0f, 100.0f}, {0.0f, 1.0f, 1.0f}},
    };
    for (const auto& row : rows) {
        const Vector3 clip = projection.TransformPoint(row.mPoint);
        EXPECT_NEAR(row.mClip.x, clip.x, 1e-6f);
        EXPECT_NEAR(row.mClip.y, clip.y, 1e-6f);
        EXPECT_NEAR(row.mClip.z, clip.z, 1e-6f);
    }
    TextViewCamera world;
    world.mSceneViewProjection.m[14] = -2.0f;
    EXPECT_EQ(-2.0f, world.GetViewProjection().m[14]);
}

// Extents asked outside a frame build the mesh into the buffers' CPU
// copies; the next frame builds it again so that its vertices go with it.
TEST_F(TextGeometryDraws, TextObjectBuiltOutsideAFrameIsBuiltAgainInTheNext) {
    RenderObject_Text2 text;
    text.SetFont(mhFont);
    text.SetText(String("an"));
    text.SetBackground(true);
    Vector2 min, max;
    text.GetExtents(min, max);
    EXPECT_FLOAT_EQ(20.0f + 2.0f * 20.0f, max.x - min.x);
    const int32_t outside = text.GetLastBuildFrame();
    RenderObjectFrameContext context;
    context.mFrameNumber = kFrame;
    text.PrepareToDraw(context);
    EXPECT_EQ(outside, text.GetLastBuildFrame());
    context.mpFrame = mpFrame;
    text.PrepareToDraw(context);
    EXPECT_EQ(kFrame, text.GetLastBuildFrame());
    context.mFrameNumber = kFrame + 1;
    text.PrepareToDraw(context);
    EXPECT_EQ(kFrame, text.GetLastBuildFrame());
    Process();
    const TextMesh* const mesh = text.GetMesh();
    ASSERT_NE(nullptr, mesh);
    ASSERT_NE(nullptr, mesh->GetBackgroundState());
    EXPECT_NE(nullptr, mesh->GetBackgroundState()->GetVertexBuffer(0)->GetPlatformBuffer());
    EXPECT_NE(nullptr, mesh->GetBatches()[0]->GetVertexState()->GetVertexBuffer(0)->GetPlatformBuffer());
}

} // namespace
