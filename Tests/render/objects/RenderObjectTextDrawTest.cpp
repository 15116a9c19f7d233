// What the older text object draws into a view that shows it: its quads
// and background as the vertex tables place them, the background first,
// then per pass (shadow before main) one draw per font texture page that
// shows revealed glyphs, each over the shared quad list; where the text
// stands on the virtual screen (reference height, the viewport's shape),
// kept on it when confined and drawn at its anchor's depth on request.
//
// The scene camera is the identity: the world origin lands in the middle of
// the screen. The window is 1000 x 500 and the reference screen 800 x 450,
// so the virtual screen is 900 x 450.
//
// The font: TextTestFont.h (letters advance 10, width 8, height 16; the
// font is 20 high), with two texture pages of 256 x 128.

#include "../core/ImmediateDrawFixture.h"
#include "../../script/ScriptTestSupport.h"
#include "TextTestFont.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/GPUClass.h"
#include "GameEngine/render/core/RenderInst.h"
#include "GameEngine/render/core/RenderSortKey.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/SceneServices.h"
#include "TextAlignments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kScreenWidth = 900.0f;
constexpr float kScreenHeight = 450.0f;
constexpr uint32_t kPageWidth = 256;
constexpr uint32_t kPageHeight = 128;

constexpr int32_t kLeft = 1;
constexpr int32_t kCentred = 2;
constexpr int32_t kTop = 1;
constexpr int32_t kBottom = 3;

class OlderTextDraws : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        StartHandleRegistry();
        InstallSceneServices();
        TextTest::FillLayoutFont(mFont);
        SetTexturePages(2);
        mhFont = Handle<Font>(mHeld.Hold("caption.font", &mFont));
        RenderDevice::GetRenderPrefs().mbGammaCorrect = false;
        SetRenderWindowSize(kWidth, kHeight);
        mCamera.SetFixedView(Matrix4());
        mCamera.SetFixedProjection(Matrix4());
        mpView->mDesc.mpCamera = &mCamera;
        mContext.mpFrame = mpFrame;
        mContext.mFrameNumber = kFrame;
        // Released vertex states wait for their frames, as in the engine.
        mbOwnResourceLists = !K3GFXResourceLists::Exists();
        if (mbOwnResourceLists)
            K3GFXResourceLists::Create();
        mpText = std::make_unique<RenderObject_Text>();
        mpText->SetFont(mhFont);
    }
    void TearDown() override {
        // Its vertex states go before the device, after the frame's uploads
        // into them.
        Process();
        mpText.reset();
        if (mbOwnResourceLists) {
            K3GFXResourceLists::DeleteAllPending();
            K3GFXResourceLists::Destroy();
        }
        mpView->mDesc.mpCamera = nullptr;
        ClearRenderWindowSize();
        RemoveSceneServices();
        mhFont.Clear();
        mHeld.Release();
        StopHandleRegistry();
        ImmediateDrawTest::TearDown();
    }

    bool mbOwnResourceLists = false;

    void SetTexturePages(int32_t count) {
        while (mFont.mTexturePages.GetSize() < count) {
            K3Texture* const page = mFont.mTexturePages.AddElement();
            page->mWidth = kPageWidth;
            page->mHeight = kPageHeight;
        }
    }

    // The object's draws of one frame in the view.
    std::vector<RenderInst*> Draw() {
        mpPass->mDraws.Clear();
        RenderInto(*mpText, mpView);
        return Draws();
    }
    // The text rendered into the one view.
    void RenderInto(RenderObject_Text& text, RenderView* view) {
        RenderObjectViewBlock block;
        block.mpViews[0] = view;
        RenderObjectViews views;
        views.mpFirst = &block;
        views.mpLast = &block;
        views.mLastCount = 1;
        text.Render(mContext, views);
    }

    // The draw's translation and scale (the object block holds the world
    // matrix's transposed rows).
    static Vector3 PositionOf(const RenderInst* draw) {
        const float* const world = Block(draw, eImmediateParameter_Object);
        return Vector3(world[3], world[7], world[11]);
    }
    static Vector3 ScaleOf(const RenderInst* draw) {
        const float* const world = Block(draw, eImmediateParameter_Object);
        return Vector3(world[0], world[5], world[10]);
    }
    RenderObject_Text& Text() { return *mpText; }
    static float AlphaOf(const RenderInst* draw) { return Block(draw, eImmediateParameter_Simple)[3]; }
    static const K3Texture* TextureOf(const RenderInst* draw) {
        const K3EffectParameterGroup* const group = draw->mParameterGroups.GetFirst();
        return group->GetSlotTexture(group->FindBinding(eImmediateParameter_DiffuseMap));
    }
    static int32_t EffectOf(const RenderInst* draw) {
        return draw->mpProgram ? draw->mpProgram->mpBucket->mEffectType : -1;
    }
    // The vertices the draw's state took to the device, as floats.
    const float* VerticesOf(const RenderInst* draw) {
        return reinterpret_cast<const float*>(UploadedVertices(draw));
    }

    Font mFont;
    Handle<Font> mhFont;
    ScriptTest::HeldObjects mHeld;
    Camera mCamera;
    RenderObjectFrameContext mContext;
    std::unique_ptr<RenderObject_Text> mpText;
};

// Each corner of a glyph's quad from the pen, the font's height, the glyph's
// offsets, size and rectangle, the skew and half a texel of its page.
TEST_F(OlderTextDraws, GlyphQuadFollowsTheVertexTable) {
    Font::GlyphInfo& glyph = mFont.EditGlyph('q');
    glyph.mGlyph = {0.25f, 0.5f, 0.125f, 0.375f};
    glyph.mXOffset = 1.0f;
    glyph.mYOffset = 2.0f;
    glyph.mWidth = 8.0f;
    glyph.mHeight = 16.0f;
    Text().SetAlignmentHorizontal(Horizontal(kLeft));
    Text().SetAlignmentVertical(Vertical(kTop));
    Text().SetSkew(0.5f);
    Text().SetText(String("q"));
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(1u, draws.size());

    // Top aligned: the pen starts at (0, -20); the glyph's top is 20 - 2 above it.
    const float hu = 0.5f / float(kPageWidth);
    const float hv = 0.5f / float(kPageHeight);
    const float expected[4][5] = {
        {1.5f, -2.0f, 0.0f, 0.25f + hu, 0.125f + hv},   // top left
        {0.5f, -18.0f, 0.0f, 0.25f + hu, 0.375f + hv},  // bottom left
        {8.5f, -18.0f, 0.0f, 0.5f + hu, 0.375f + hv},   // bottom right
        {9.5f, -2.0f, 0.0f, 0.5f + hu, 0.125f + hv},    // top right
    };
    const float* const vertices = VerticesOf(draws[0]);
    ASSERT_NE(nullptr, vertices);
    for (int32_t corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(expected[corner][i], vertices[corner * 5 + i]) << "component " << i;
    }
}

// The background's twelve corners from its box and extrusions, and the
// bounds it gives; an empty text grows to the minimum size by alignment.
TEST_F(OlderTextDraws, BackgroundFollowsTheVertexTable) {
    Text().SetAlignmentHorizontal(Horizontal(kLeft));
    Text().SetAlignmentVertical(Vertical(kTop));
    Text().SetBackground(true);
    Text().SetMinWidth(1.0f);    // 100 units
    Text().SetMinHeight(0.5f);   // 50 units
    Text().SetExtrudeX(7.0f);
    Text().SetExtrudeY(3.0f);
    Text().SetText(String());
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(kEffectType_SceneSimple, EffectOf(draws[0]));
    EXPECT_EQ(Text().GetBackgroundVertexState(), draws[0]->mpVertexState);
    EXPECT_EQ(14u, draws[0]->mPrimitiveCount);
    EXPECT_EQ(11u, draws[0]->mMaxVertexIndex);

    // Left justified and top aligned: the box runs 0 to 100 across and -50 to 0.
    const float left = 0.0f, bottom = -50.0f, right = 100.0f, top = 0.0f, ex = 7.0f, ey = 3.0f;
    const float expected[12][2] = {
        {left - ex, top}, {left - ex, bottom}, {left, top + ey},  {left, top},
        {left, bottom},   {left, bottom - ey}, {right, top + ey}, {right, top},
        {right, bottom},  {right, bottom - ey}, {right + ex, top}, {right + ex, bottom},
    };
    const float* const vertices = VerticesOf(draws[0]);
    ASSERT_NE(nullptr, vertices);
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(expected[i][0], vertices[2 * i]);
        EXPECT_FLOAT_EQ(expected[i][1], vertices[2 * i + 1]);
    }
    const float* const bounds = Text().GetBounds();
    EXPECT_FLOAT_EQ(-7.0f, bounds[0]);
    EXPECT_FLOAT_EQ(-53.0f, bounds[1]);
    EXPECT_FLOAT_EQ(107.0f, bounds[2]);
    EXPECT_FLOAT_EQ(3.0f, bounds[3]);
}

TEST_F(OlderTextDraws, CentredEmptyTextSpansItsMinimumWidth) {
    Text().SetAlignmentHorizontal(Horizontal(kCentred));
    Text().SetBackground(true);
    Text().SetMinWidth(1.0f);
    Text().SetExtrudeX(20.0f);
    Text().SetExtrudeY(20.0f);
    Text().SetText(String());
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(1u, draws.size());
    const float* const vertices = VerticesOf(draws[0]);
    ASSERT_NE(nullptr, vertices);
    // Vertices 3 and 7: the box's top corners.
    EXPECT_FLOAT_EQ(-50.0f, vertices[2 * 3]);
    EXPECT_FLOAT_EQ(50.0f, vertices[2 * 7]);
    EXPECT_FLOAT_EQ(0.0f, vertices[2 * 3 + 1]);
    const float* const bounds = Text().GetBounds();
    EXPECT_FLOAT_EQ(-70.0f, bounds[0]);
    EXPECT_FLOAT_EQ(-20.0f, bounds[1]);
    EXPECT_FLOAT_EQ(70.0f, bounds[2]);
    EXPECT_FLOAT_EQ(20.0f, bounds[3]);
}

// The layout's edge cases, read from the quads: a top-aligned centred line
// starts at -width / 2 with its top at 0 less the glyph's y offset; the
// lower line of a bottom-aligned two-line text has its pen at y 0.
TEST_F(OlderTextDraws, AlignmentPlacesThePen) {
    struct PenCase {
        const char* mpName;
        int32_t mHorizontal;
        int32_t mVertical;
        const char* mpText;
        int32_t mQuad;
        float mLeft;   // top-left corner of the quad
        float mTop;
    };
    const PenCase cases[] = {
        {"top, centred", kCentred, kTop, "ab", 0, -10.0f, 0.0f},
        {"bottom, upper line", kLeft, kBottom, "ab\ncd", 0, 0.0f, 40.0f},
        {"bottom, lower line at pen y 0", kLeft, kBottom, "ab\ncd", 2, 0.0f, 20.0f},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Text().SetAlignmentHorizontal(Horizontal(c.mHorizontal));
        Text().SetAlignmentVertical(Vertical(c.mVertical));
        Text().SetText(String(c.mpText));
        const std::vector<RenderInst*> draws = Draw();
        ASSERT_EQ(1u, draws.size());
        const float* const vertices = VerticesOf(draws[0]);
        ASSERT_NE(nullptr, vertices);
        EXPECT_FLOAT_EQ(c.mLeft, vertices[c.mQuad * 20 + 0]);
        EXPECT_FLOAT_EQ(c.mTop, vertices[c.mQuad * 20 + 1]);
    }
}

// Background first, then the shadow pass, then the main pass, one draw per
// texture page with revealed glyphs, each with its page's texture; the
// shadow one unit right and down on the virtual screen.
TEST_F(OlderTextDraws, PassesDrawEachTexturePageShadowFirst) {
    mFont.EditGlyph('n').mTexturePage = 1;
    struct ExpectedDraw {
        int32_t mEffect;
        uint16_t mStartIndex;
        uint16_t mPrimitives;
        int32_t mTexturePage;   // -1: the background
        bool mbShadow;
    };
    struct PassCase {
        const char* mpName;
        const char* mpText;
        bool mbShadow;
        bool mbBackground;
        std::vector<ExpectedDraw> mDraws;
    };
    const PassCase cases[] = {
        {"one page", "aa", false, false, {{kEffectType_SceneSimpleTexture, 0, 4, 0, false}}},
        {"two pages: two draws", "anan", false, false,
         {{kEffectType_SceneSimpleTexture, 0, 4, 0, false}, {kEffectType_SceneSimpleTexture, 12, 4, 1, false}}},
        {"shadow pass first", "an", true, false,
         {{kEffectType_SceneSimpleTexture, 0, 2, 0, true},
          {kEffectType_SceneSimpleTexture, 6, 2, 1, true},
          {kEffectType_SceneSimpleTexture, 0, 2, 0, false},
          {kEffectType_SceneSimpleTexture, 6, 2, 1, false}}},
        {"background before both", "a", true, true,
         {{kEffectType_SceneSimple, 0, 14, -1, false},
          {kEffectType_SceneSimpleTexture, 0, 2, 0, true},
          {kEffectType_SceneSimpleTexture, 0, 2, 0, false}}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Text().SetColor(Color(1.0f, 1.0f, 1.0f, 0.5f));
        Text().SetShadowColor(Color(0.0f, 0.0f, 0.0f, 0.8f));
        Text().SetTextAlphaScale(0.5f);
        Text().SetShadowHeight(c.mbShadow ? 1.0f : 0.0f);
        Text().SetBackground(c.mbBackground);
        Text().SetText(String(c.mpText));
        const std::vector<RenderInst*> draws = Draw();
        ASSERT_EQ(c.mDraws.size(), draws.size());
        const Vector3 main = PositionOf(draws.back());
        for (size_t i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedDraw& expected = c.mDraws[i];
            const RenderInst* const draw = draws[i];
            EXPECT_EQ(expected.mEffect, EffectOf(draw));
            EXPECT_EQ(ePrimitive_TriangleList, draw->mPrimitiveType);
            EXPECT_EQ(expected.mStartIndex, draw->mStartIndex);
            EXPECT_EQ(expected.mPrimitives, draw->mPrimitiveCount);
            EXPECT_EQ(MakeLayerSortKey(2, 0, int32_t(i)), draw->mSortKey);
            if (expected.mTexturePage < 0)
                continue;
            EXPECT_EQ(Text().GetGlyphVertexState(), draw->mpVertexState);
            EXPECT_EQ(0, draw->mBaseVertex);
            EXPECT_EQ(uint16_t(Text().GetGlyphVertexCount() - 1), draw->mMaxVertexIndex);
            EXPECT_EQ(&mFont.mTexturePages[expected.mTexturePage],
                      TextureOf(draw));
            const Vector3 at = PositionOf(draw);
            EXPECT_FLOAT_EQ(main.x + (expected.mbShadow ? 1.0f : 0.0f), at.x);
            EXPECT_FLOAT_EQ(main.y - (expected.mbShadow ? 1.0f : 0.0f), at.y);
            // The shadow's alpha takes the text's; both take the alpha scale.
            EXPECT_FLOAT_EQ(expected.mbShadow ? 0.8f * 0.5f * 0.5f : 0.5f * 0.5f, AlphaOf(draw));
        }
    }
}

// The geometry is built when the layout changes, the playback page moves or
// a refresh is stamped after the last build; other frames reuse it.
TEST_F(OlderTextDraws, GeometryIsRebuiltOnlyWhenAsked) {
    struct RebuildCase {
        const char* mpName;
        void (*mpChange)(RenderObject_Text&);
        bool mbRebuilt;
    };
    const RebuildCase cases[] = {
        {"nothing changed", [](RenderObject_Text&) {}, false},
        {"the text", [](RenderObject_Text& text) { text.SetText(String("ba")); }, true},
        {"a refresh", [](RenderObject_Text&) { RenderObject_Text::SetTextRefreshFrame(kFrame + 1); }, true},
        {"a refresh before the build", [](RenderObject_Text&) { RenderObject_Text::SetTextRefreshFrame(kFrame); },
         false},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderObject_Text::SetTextRefreshFrame(-1);
        Process();
        mpText = std::make_unique<RenderObject_Text>();
        Text().SetFont(mhFont);
        Text().SetText(String("ab"));
        mContext.mFrameNumber = kFrame;
        ASSERT_EQ(1u, Draw().size());
        ASSERT_EQ(kFrame, Text().GetLastBuildFrame());
        c.mpChange(Text());
        mContext.mFrameNumber = kFrame + 1;
        EXPECT_EQ(1u, Draw().size());
        EXPECT_EQ(c.mbRebuilt ? kFrame + 1 : kFrame, Text().GetLastBuildFrame());
    }
    RenderObject_Text::SetTextRefreshFrame(-1);
}

// A build without a frame to take its vertices draws nothing; the next
// view with a frame builds again and draws.
TEST_F(OlderTextDraws, BuildWithoutUploadIsDoneAgain) {
    Text().SetBackground(true);
    Text().SetText(String("ab"));
    mContext.mpFrame = nullptr;
    EXPECT_EQ(0u, Draw().size());
    EXPECT_TRUE(Text().IsLayoutDirty());
    mContext.mpFrame = mpFrame;
    mContext.mFrameNumber = kFrame + 1;
    EXPECT_EQ(2u, Draw().size());
    EXPECT_EQ(kFrame + 1, Text().GetLastBuildFrame());
}

// A half-revealed page of 10 characters draws the quads of its first 5.
TEST_F(OlderTextDraws, RevealDrawsTheFirstQuadsOfThePage) {
    Text().SetPlaybackSpeed(1.0f);
    Text().SetPercentToDisplay(0.5f);
    Text().SetText(String("abcdefghij"));
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(0u, draws[0]->mStartIndex);
    EXPECT_EQ(10u, draws[0]->mPrimitiveCount);
    EXPECT_EQ(40, Text().GetGlyphVertexCount());
}

// Depth compare "less" on Vivante cards only; the other fields fixed.
TEST_F(OlderTextDraws, RenderStateFollowsTheVendor) {
    for (int32_t vendor = 0; vendor <= 7; ++vendor) {
        SCOPED_TRACE(vendor);
        const K3RenderStateBlock state = RenderObject_Text::MakeRenderState(vendor);
        EXPECT_EQ(vendor == 6 ? 1u : 3u, state.GetValue(eRenderState_ZFunc));
        EXPECT_EQ(1u, state.GetValue(eRenderState_ZEnable));
        EXPECT_EQ(0u, state.GetValue(eRenderState_ZWrite));
        EXPECT_EQ(0u, state.GetValue(eRenderState_CullMode));
        EXPECT_EQ(7u, state.GetValue(eRenderState_ColorWrite));
        EXPECT_EQ(1u, state.GetValue(eRenderState_BlendEnable));
    }
    Text().SetText(String("a"));
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(1u, draws.size());
    const K3RenderStateBlock expected = RenderObject_Text::MakeRenderState(GetGPUVendor());
    EXPECT_TRUE(std::equal(std::begin(expected.mData), std::end(expected.mData), draws[0]->mRenderState.mData));
}

// A confined centred line 400 units wide (w = 0.4) keeps its anchor's x
// within [0.225, 0.775] of the virtual screen, wherever the agent is.
TEST_F(OlderTextDraws, ConfineKeepsTheTextOnTheScreen) {
    struct ConfineCase {
        float mOffsetX;
        bool mbConfine;
        float mScreenX;   // fraction of the virtual screen
    };
    const ConfineCase cases[] = {
        {0.0f, true, 0.5f},
        {-0.8f, true, 0.225f},   // projects to 0.1
        {0.8f, true, 0.775f},    // projects to 0.9
        {-0.8f, false, 0.1f},
    };
    Text().SetAlignmentHorizontal(Horizontal(kCentred));
    Text().SetText(String(std::string(40, 'a').c_str()));
    for (const ConfineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mOffsetX << (c.mbConfine ? " confined" : ""));
        Text().SetConfine(c.mbConfine);
        Text().SetOffset(Vector3(c.mOffsetX, 0.0f, 0.0f));
        const std::vector<RenderInst*> draws = Draw();
        ASSERT_EQ(1u, draws.size());
        EXPECT_NEAR(c.mScreenX * kScreenWidth, PositionOf(draws[0]).x, 1e-3f);
        EXPECT_NEAR(0.5f * kScreenHeight, PositionOf(draws[0]).y, 1e-3f);
    }
}

// Confined, the anchor's height is raised to h + 0.025 and then lowered to
// 0.975 - h (h: half the measured height, 0.001 per unit): a text taller
// than the screen keeps its top 0.025 below the screen's, wherever the
// agent is. 61 lines measure 59 x 20 (h = 0.59), 3 lines 20 (h = 0.01).
TEST_F(OlderTextDraws, ConfinePinsATallTextToTheTopMargin) {
    std::string tall = "a";
    for (int line = 1; line < 61; ++line)
        tall += "\na";
    const struct {
        const char* mpName;
        std::string mText;
        float mOffsetY;
        float mScreenY;   // fraction of the virtual screen, from the bottom
    } cases[] = {
        {"tall, agent low", tall, -0.8f, 0.975f - 0.59f},
        {"tall, agent in the middle", tall, 0.0f, 0.975f - 0.59f},
        {"tall, agent high", tall, 0.8f, 0.975f - 0.59f},
        {"three lines near the top", "a\na\na", 0.98f, 0.975f - 0.01f},    // projects to 0.99
        {"three lines near the bottom", "a\na\na", -0.98f, 0.01f + 0.025f}, // projects to 0.01
        {"three lines inside", "a\na\na", 0.2f, 0.6f},
    };
    Text().SetConfine(true);
    Text().SetMaxLines(0);   // one page, however long
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        Text().SetText(String(c.mText.c_str()));
        Text().SetOffset(Vector3(0.0f, c.mOffsetY, 0.0f));
        const std::vector<RenderInst*> draws = Draw();
        ASSERT_EQ(1u, draws.size());
        EXPECT_NEAR(c.mScreenY * kScreenHeight, PositionOf(draws[0]).y, 1e-3f);
    }
}

// "Text World Space Z": the text stands at its anchor's device depth, its
// z scale 1; otherwise in front (depth 0).
TEST_F(OlderTextDraws, WorldSpaceZDrawsAtTheAnchorsDepth) {
    Text().SetText(String("a"));
    Text().SetScale(2.0f);
    Text().SetOffset(Vector3(0.0f, 0.0f, 0.25f));
    for (const bool bWorldZ : {false, true}) {
        SCOPED_TRACE(bWorldZ);
        Text().SetWorldSpaceZ(bWorldZ);
        const std::vector<RenderInst*> draws = Draw();
        ASSERT_EQ(1u, draws.size());
        EXPECT_FLOAT_EQ(bWorldZ ? 0.25f : 0.0f, PositionOf(draws[0]).z);
        EXPECT_FLOAT_EQ(2.0f, ScaleOf(draws[0]).x);
        EXPECT_FLOAT_EQ(bWorldZ ? 1.0f : 2.0f, ScaleOf(draws[0]).z);
    }
}

// Nothing to divide by: an empty text, an empty reveal and a reference
// screen without size give no draw that is not whole and no bounds that are
// not numbers.
TEST_F(OlderTextDraws, EmptyTextsAndScreensDivideByNothing) {
    struct EmptyCase {
        const char* mpName;
        const char* mpText;
        bool mbBackground;
        float mMinWidth;
        Vector2 mReference;
        size_t mDraws;
    };
    const EmptyCase cases[] = {
        {"empty text", "", false, 0.0f, {800.0f, 450.0f}, 0},
        {"empty text with its background", "", true, 1.0f, {800.0f, 450.0f}, 1},
        {"empty background without minimum", "", true, 0.0f, {800.0f, 450.0f}, 0},
        {"whitespace only", "   ", false, 0.0f, {800.0f, 450.0f}, 0},
        {"reference screen without height", "ab", true, 1.0f, {800.0f, 0.0f}, 0},
        {"reference screen without width", "ab", true, 1.0f, {0.0f, 450.0f}, 0},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderObject_Text text;
        text.SetFont(mhFont);
        text.SetPlaybackSpeed(1.0f);
        text.SetPercentToDisplay(0.5f);
        text.SetBackground(c.mbBackground);
        text.SetMinWidth(c.mMinWidth);
        text.SetReferenceScreenSize(c.mReference);
        text.SetText(String(c.mpText));
        mpPass->mDraws.Clear();
        RenderObjectViewBlock block;
        block.mpViews[0] = mpView;
        RenderObjectViews views{&block, &block, 1};
        text.Render(mContext, views);
        const std::vector<RenderInst*> draws = Draws();
        EXPECT_EQ(c.mDraws, draws.size());
        for (const RenderInst* const draw : draws) {
            const Vector3 at = PositionOf(draw);
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
        }
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(text.GetBounds()[i])) << i;
        Process();
    }
}

// The draws cover texture pages 0 to 3; a font of six pages writes no index
// end past them, and its glyphs on pages 4 and 5 keep their place in the
// line without a quad.
TEST_F(OlderTextDraws, FontOfSixPagesWritesNoEntryPastItsTable) {
    SetTexturePages(6);
    for (int32_t page = 0; page < 6; ++page)
        mFont.EditGlyph(uint32_t('a' + page)).mTexturePage = page;
    Text().SetAlignmentHorizontal(Horizontal(kLeft));
    Text().SetText(String("abcdef"));
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_EQ(4u, draws.size());
    const int32_t* const ends = Text().GetTexturePageIndexEnd();
    for (int32_t page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(6 * (page + 1), ends[page]);
        EXPECT_EQ(&mFont.mTexturePages[page], TextureOf(draws[page]));
        EXPECT_EQ(6u * uint32_t(page), draws[page]->mStartIndex);
    }
    // The member after the table is whole.
    const DCArray<int32_t>& slots = Text().GetGlyphTexturePages();
    ASSERT_EQ(6, slots.GetSize());
    const int32_t expected[6] = {0, 1, 2, 3, -1, -1};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], slots[i]) << i;
    // 'f' still stands where the line puts it: the bounds reach past it.
    EXPECT_FLOAT_EQ(60.0f, Text().GetBounds()[2]);
}

// A page of 20,000 characters: every quad is drawn exactly once, by draws
// whose indices the shared 16-bit quad list holds, each from a base vertex.
TEST_F(OlderTextDraws, LongPageIsDrawnOnceInReachableChunks) {
    constexpr int32_t kCharacters = 20000;
    Text().SetAlignmentHorizontal(Horizontal(kLeft));
    Text().SetText(String(std::string(kCharacters, 'a').c_str()));
    const std::vector<RenderInst*> draws = Draw();
    ASSERT_GE(draws.size(), 2u);
    const int32_t vertexCount = Text().GetGlyphVertexCount();
    ASSERT_EQ(4 * kCharacters, vertexCount);

    std::vector<std::pair<int32_t, int32_t>> covered;   // [first quad, end quad)
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const RenderInst* const draw = draws[i];
        EXPECT_EQ(MakeLayerSortKey(2, 0, int32_t(i)), draw->mSortKey);
        const int32_t quads = draw->mPrimitiveCount / 2;
        ASSERT_EQ(0, draw->mStartIndex % 6);
        ASSERT_EQ(0, draw->mBaseVertex % 4);
        EXPECT_LE(draw->mStartIndex + 6 * quads, int32_t(kQuadListIndexCount));
        EXPECT_LT(draw->mBaseVertex + draw->mMaxVertexIndex, vertexCount);
        const int32_t first = draw->mBaseVertex / 4 + draw->mStartIndex / 6;
        covered.emplace_back(first, first + quads);
    }
    std::sort(covered.begin(), covered.end());
    int32_t next = 0;
    for (const auto& range : covered) {
        EXPECT_EQ(next, range.first);
        next = range.second;
    }
    EXPECT_EQ(kCharacters, next);

    // The device draws the last one from its base vertex, inside the buffer.
    const std::vector<d3d9::DrawCall> calls = DrawOnDevice(*draws.back());
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(draws.back()->mBaseVertex, calls[0].mBaseVertex);
    EXPECT_EQ(draws.back()->mPrimitiveCount, calls[0].mPrimitiveCount);
    // And the last quad's vertices hold the last character: 10 units apart.
    const float* const vertices = VerticesOf(draws.back());
    ASSERT_NE(nullptr, vertices);
    EXPECT_FLOAT_EQ(10.0f * (kCharacters - 1), vertices[(vertexCount - 4) * 5]);
}

} // namespace

// Random frames of texts, each drawn into two views of one camera: alone
// (every text setting up its view, the reference) and the way a pass's
// texts share their set-up. Cameras and gamma correction change from frame
// to frame and the window between texts; shadows, backgrounds, texture
// pages, reference sizes (one of no width) and depth vary by text. Every
// draw must come out the same.
TEST_F(OlderTextDraws, SharedViewSetUpDrawsWhatEachTextAloneDraws) {
    mFont.EditGlyph('n').mTexturePage = 1;
    std::mt19937 random(124);
    const auto chance = [&](int32_t percent) { return int32_t(random() % 100) < percent; };
    const auto between = [&](float low, float high) {
        return low + (high - low) * float(random() % 1000) / 1000.0f;
    };
    const char* const words[] = {"an", "a n a", "nnnn", "", "aaa naan", "n"};
    const Vector2 references[] = {{800.0f, 450.0f}, {640.0f, 480.0f}, {0.0f, 450.0f}};
    const ViewportExtent windows[] = {{1000, 500}, {1280, 720}, {640, 640}, {0, 0}};
    constexpr int32_t kTexts = 10;
    std::vector<std::unique_ptr<RenderObject_Text>> texts;
    for (int32_t i = 0; i < kTexts; ++i) {
        auto text = std::make_unique<RenderObject_Text>();
        text->SetFont(mhFont);
        std::string line;
        for (int32_t word = 0, count = 1 + int32_t(random() % 3); word < count; ++word)
            line += std::string(words[random() % std::size(words)]) + " ";
        text->SetText(String(line.c_str()));
        text->SetShadowHeight(chance(60) ? between(0.5f, 3.0f) : 0.0f);
        text->SetBackground(chance(30));
        text->SetMinWidth(chance(50) ? 20.0f : 0.0f);
        text->SetColor(Color(between(0, 1), between(0, 1), between(0, 1), between(0.2f, 1)));
        text->SetShadowColor(Color(0.0f, 0.0f, between(0, 1), between(0.2f, 1)));
        text->SetOffset(Vector3(between(-1, 1), between(-1, 1), between(-1, 1)));
        text->SetReferenceScreenSize(references[random() % std::size(references)]);
        text->SetWorldSpaceZ(chance(30));
        text->SetScale(between(0.5f, 2.0f));
        texts.push_back(std::move(text));
    }
    // A window change makes the cameras' projections anew: they are fixed
    // again after each.
    Camera cameras[3];
    const auto fixCameras = [&] {
        for (int32_t i = 0; i < 3; ++i) {
            Matrix4 view;
            view.SetScaleTranslation(Vector3(1.0f, 1.0f + 0.5f * float(i), 1.0f),
                                     Vector3(0.1f * float(i), -0.2f, 0.5f));
            Matrix4 projection;
            projection.SetScaleTranslation(Vector3(0.5f + 0.25f * float(i), 0.5f, 1.0f), Vector3());
            cameras[i].SetFixedProjection(projection);
            cameras[i].SetFixedView(view);
        }
    };
    fixCameras();
    const auto viewOf = [&](const Camera& camera) {
        RenderView* const view = mpFrame->CreateView(mpFrame->CreateOverlayScene(), {});
        view->mDesc.mpCamera = &camera;
        RenderPassDesc desc;
        desc.mPassType = ePassType_MainAlpha;
        view->CreateAndAddPass(desc, *mpUsage);
        return view;
    };
    const auto render = [&](RenderObject_Text& text, RenderView* view, bool bAlone) {
        RenderObject_Text::SetDrawnAlone(bAlone);
        RenderInto(text, view);
        RenderObject_Text::SetDrawnAlone(false);
    };
    size_t drawn = 0;
    for (int32_t frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        const Camera& camera = cameras[random() % 3];
        RenderDevice::GetRenderPrefs().mbGammaCorrect = chance(50);
        RenderView* const alone = viewOf(camera);
        RenderView* const shared = viewOf(camera);
        for (const auto& text : texts) {
            if (chance(15)) {
                const ViewportExtent window = windows[random() % std::size(windows)];
                SetRenderWindowSize(window.mX, window.mY);
                fixCameras();
            }
            render(*text, alone, true);
            render(*text, shared, false);
        }
        const std::vector<RenderInst*> expected = DrawsOf(*alone->GetPass(5));
        const std::vector<RenderInst*> actual = DrawsOf(*shared->GetPass(5));
        ASSERT_EQ(expected.size(), actual.size());
        drawn += expected.size();
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameDraw(*expected[i], *actual[i]);
        }
    }
    EXPECT_GT(drawn, size_t(50));
    // The texts' vertex states go after the frame's uploads into them.
    Process();
    texts.clear();
}
