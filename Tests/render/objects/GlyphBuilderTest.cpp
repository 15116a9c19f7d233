// Quad batches of rich text: the quads the inline boxes write into a glyph
// builder (glyph corners with scale and skew, texture coordinates half a
// texel in, colour bytes, shadow quads first, inline images with their UV
// offset and scale), the runs by kind and texture, and what is skipped: a
// glyph on a page the font lacks, an image without a texture, glyphs past
// the batch and vertices past the buffer.
//
// The font: lines 32 high with the baseline at the bottom (descent 0); 'a'
// to 'z' are 8 x 12 quads placed 1 right and 4 down from the line's top,
// advancing 10; the space advances 5 and has a size. One 64 x 32 page.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Inline boxes are emitted into a glyph builder, and the vertices and runs it writes are compared
// with numbers worked out by hand. Quads enter through Emit on a text or image box or through a
// direct AddGlyph; Write then turns them into vertices and runs and stores in the per-glyph
// texture arrays the key of the run that draws each glyph. All emitting has to come before Write,
// which sizes its buffer from the builder's vertex count at that moment.
constexpr float kHalfU = 0.5f / 64.0f;
constexpr float kHalfV = 0.5f / 32.0f;

// The expected positions rest on these numbers. With no descent, a glyph on a line whose bottom is
// at y spans y + 32 - 4 - 12 = y + 16 to y + 32 - 4 = y + 28, so changing a metric here shifts the
// corner tables.
void FillQuadFont(Font& font) {
    font.mHeight = 32.0f;
    font.mBase = 32.0f;
    for (uint32_t c = 'a'; c <= 'z'; ++c) {
        Font::GlyphInfo& glyph = font.EditGlyph(c);
        // The order is left, right, top, bottom: u 0.25 to 0.375 is 8 texels of 64 and v 0.5 to
        // 0.875 is 12 texels of 32, the same as the quad's size.
        glyph.mGlyph = {0.25f, 0.375f, 0.5f, 0.875f};
        glyph.mWidth = 8.0f;
        glyph.mHeight = 12.0f;
        glyph.mXOffset = 1.0f;
        glyph.mYOffset = 4.0f;
        glyph.mXAdvance = 10.0f;
    }
    Font::GlyphInfo& space = font.EditGlyph(' ');
    space.mGlyph = {0.0f, 0.0625f, 0.0f, 0.0625f};
    space.mWidth = 4.0f;
    space.mHeight = 4.0f;
    space.mXAdvance = 5.0f;
    K3Texture* const page = font.mTexturePages.AddElement();
    page->mWidth = 64;
    page->mHeight = 32;
}

struct Corner {
    float mX;
    float mY;
};

// A builder of `capacity` glyphs and the vertices and runs it writes.
struct BuiltQuads {
    // The builder keeps pointers into the two texture arrays, so they are declared, and thus
    // constructed, before it and must not be resized; a copy of this struct would still write to
    // the arrays of the first one.
    explicit BuiltQuads(int32_t capacity)
        : mMainTextures(size_t(capacity), 0), mShadowTextures(size_t(capacity), 0),
          mBuilder(mMainTextures.data(), mShadowTextures.data(), capacity) {}

    // The count covers main and shadow quads, and the last resize cuts the buffer to what the
    // builder reports as written, so a test on the vector's size also checks that return value.
    void Write() {
        mVertices.assign(size_t(mBuilder.GetVertexCount()), GlyphVertex());
        const int32_t written =
            mBuilder.Write(mVertices.data(), int32_t(mVertices.size()), mMainRuns, mShadowRuns);
        mVertices.resize(size_t(written));
    }
    // The second bound makes a quad that was not written give a short list, which ExpectCorners
    // then reports by its size check.
    std::vector<Corner> Corners(size_t quad) const {
        std::vector<Corner> corners;
        for (size_t i = 4 * quad; i < 4 * quad + 4 && i < mVertices.size(); ++i)
            corners.push_back({mVertices[i].mX, mVertices[i].mY});
        return corners;
    }
    // The colour bytes of a vertex, where the vertex layout puts them.
    std::array<uint8_t, 4> ColorBytes(size_t vertex) const {
        // The vertex index is not checked, so callers assert the vertex count first.
        uint8_t bytes[sizeof(GlyphVertex)];
        std::memcpy(bytes, &mVertices[vertex], sizeof(bytes));
        return {bytes[12], bytes[13], bytes[14], bytes[15]};
    }

    std::vector<int32_t> mMainTextures;
    std::vector<int32_t> mShadowTextures;
    GlyphBuilder mBuilder;
    std::vector<GlyphVertex> mVertices;
    std::vector<GlyphRun> mMainRuns;
    std::vector<GlyphRun> mShadowRuns;
};

// ASSERT_EQ leaves only this function, so a test goes on after a size mismatch and needs its own
// assertion on the count before it indexes vertices.
void ExpectCorners(const std::vector<Corner>& expected, const std::vector<Corner>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(expected[i].mX, actual[i].mX);
        EXPECT_FLOAT_EQ(expected[i].mY, actual[i].mY);
    }
}

class GlyphBuilderTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // A fatal assertion in the base set-up returns only from the base, so the failure has to
        // be asked for here.
        if (HasFatalFailure())
            return;
        FillQuadFont(mFont);
        mStyle.mhFont = mHeld.Hold("quads.font", &mFont);
        mImage.mWidth = 64;
        mImage.mHeight = 32;
        mImage.mNumMipLevels = 1;
        mhImage = mHeld.Hold("badge.d3dtx", &mImage);
    }
    void TearDown() override {
        // The order runs opposite to SetUp: first the font and image handles, then the held
        // registrations, then the registry they live in.
        mStyle = TextStyle();
        mhImage.Clear();
        mHeld.Release();
        HandleRegistryFixture::TearDown();
    }

    K3Texture* Page() { return mFont.GetTexturePage(0); }

    Font mFont;
    K3Texture mImage;
    ScriptTest::HeldObjects mHeld;
    Handle<K3Texture> mhImage;
    TextStyle mStyle;
};

// Skew moves the top edge by skew times scale and the bottom edge by as much the other way. At
// scale 2 the glyph spans x 10 + 2 = 12 to 28 and y 20 + 32 = 52 to 20 + 56 = 76; skew 0.5 shifts
// by 1, giving 13 and 29 on top, 11 and 27 below.
TEST_F(GlyphBuilderTest, GlyphCornersFollowScaleAndSkew) {
    struct CornerCase {
        const char* mpName;
        float mScale;
        float mSkew;
        std::vector<Corner> mCorners;   // top left, bottom left, bottom right, top right
    };
    // The glyph at pen 10 on a line whose bottom is at 20.
    const CornerCase cases[] = {
        {"scale 1", 1.0f, 0.0f, {{11, 48}, {11, 36}, {19, 36}, {19, 48}}},
        {"skew 0.5 and scale 2: the top leans right, the bottom left", 2.0f, 0.5f,
         {{13, 76}, {11, 52}, {27, 52}, {29, 76}}},
        {"a negative skew leans the other way", 1.0f, -1.0f, {{10, 48}, {12, 36}, {20, 36}, {18, 48}}},
    };
    for (const CornerCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextStyle style = mStyle;
        style.mGlyphScale = c.mScale;
        style.mSkew = c.mSkew;
        BuiltQuads quads(1);
        // The arguments are the pen's x, the baseline's height above the line's origin, the
        // origin's y, the index of the box's first glyph and the builder.
        TextInlineBox({'a'}, style).Emit(10.0f, 0.0f, 20.0f, 0, quads.mBuilder);
        quads.Write();
        ExpectCorners(c.mCorners, quads.Corners(0));
        // The glyph's rectangle, each side half a texel of its page on.
        ASSERT_EQ(4u, quads.mVertices.size());
        EXPECT_FLOAT_EQ(0.25f + kHalfU, quads.mVertices[0].mU);
        EXPECT_FLOAT_EQ(0.5f + kHalfV, quads.mVertices[0].mV);
        EXPECT_FLOAT_EQ(0.25f + kHalfU, quads.mVertices[1].mU);
        EXPECT_FLOAT_EQ(0.875f + kHalfV, quads.mVertices[1].mV);
        EXPECT_FLOAT_EQ(0.375f + kHalfU, quads.mVertices[2].mU);
        EXPECT_FLOAT_EQ(0.875f + kHalfV, quads.mVertices[2].mV);
        EXPECT_FLOAT_EQ(0.375f + kHalfU, quads.mVertices[3].mU);
        EXPECT_FLOAT_EQ(0.5f + kHalfV, quads.mVertices[3].mV);
        EXPECT_FLOAT_EQ(0.0f, quads.mVertices[0].mZ);
    }
}

// Channels are multiplied by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, 0.25 gives
// 63.75 and so 63. NaN needs its own rule because converting it to an integer is undefined in C++.
TEST_F(GlyphBuilderTest, ColoursBecomeClampedBytesRedFirst) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* mpName;
        Color mColor;
        std::array<uint8_t, 4> mBytes;
    } cases[] = {
        {"clamped and truncated", Color(1.5f, -0.2f, 0.5f, 1.0f), {255, 0, 127, 255}},
        {"not a number is 0", Color(kNaN, 1.0f, kNaN, 0.25f), {0, 255, 0, 63}},
        {"each channel in its byte", Color(1.0f, 0.0f, 0.0f, 0.0f), {255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextStyle style = mStyle;
        style.mColor = c.mColor;
        BuiltQuads quads(1);
        TextInlineBox({'a'}, style).Emit(0.0f, 0.0f, 0.0f, 0, quads.mBuilder);
        quads.Write();
        ASSERT_EQ(4u, quads.mVertices.size());
        for (size_t v = 0; v < 4; ++v)
            EXPECT_EQ(c.mBytes, quads.ColorBytes(v)) << v;
    }
}

TEST_F(GlyphBuilderTest, ShadowQuadsComeFirstOffsetDownRight) {
    TextStyle style = mStyle;
    style.mShadowHeight = 2.0f;
    style.mShadowColor = Color(0.0f, 0.0f, 1.0f, 0.5f);
    BuiltQuads quads(1);
    TextInlineBox({'a'}, style).Emit(10.0f, 0.0f, 20.0f, 0, quads.mBuilder);
    // The shadow quad is counted beside the main one and does not use up the batch's capacity of
    // one.
    EXPECT_EQ(8, quads.mBuilder.GetVertexCount());
    quads.Write();
    ASSERT_EQ(8u, quads.mVertices.size());
    // The shadow of the glyph at (10, 20) is the glyph at (12, 18).
    ExpectCorners({{13, 46}, {13, 34}, {21, 34}, {21, 46}}, quads.Corners(0));
    EXPECT_EQ((std::array<uint8_t, 4>{0, 0, 255, 127}), quads.ColorBytes(0));
    ExpectCorners({{11, 48}, {11, 36}, {19, 36}, {19, 48}}, quads.Corners(1));
    EXPECT_EQ((std::array<uint8_t, 4>{255, 255, 255, 255}), quads.ColorBytes(4));

    ASSERT_EQ(1u, quads.mShadowRuns.size());
    ASSERT_EQ(1u, quads.mMainRuns.size());
    // Both lists of runs index one buffer: the shadow quad takes indices 0 to 5, so the main run
    // begins at 6.
    EXPECT_EQ(0, quads.mShadowRuns[0].mIndexStart);
    EXPECT_EQ(6, quads.mMainRuns[0].mIndexStart);
    EXPECT_EQ(Page(), quads.mShadowRuns[0].mpTexture);
    EXPECT_EQ(quads.mShadowRuns[0].mKey, quads.mShadowTextures[0]);
    EXPECT_EQ(quads.mMainRuns[0].mKey, quads.mMainTextures[0]);
}

// Plain glyphs come first, then distance-field glyphs, then images, whatever the order of adding.
// Glyphs 2 and 4 share a texture and merge into one run of 2 x 6 = 12 indices although glyph 3 was
// added between them; the next starts are 12, 18 and 24.
TEST_F(GlyphBuilderTest, RunsGoByKindThenTexture) {
    K3Texture other;
    const GlyphQuad quad;
    BuiltQuads quads(5);
    // Added out of order: an image, a distance-field glyph and glyphs of two
    // pages, one of them the distance-field glyph's.
    quads.mBuilder.AddGlyph(0, false, quad, &mImage, GlyphQuadKind::Image);
    quads.mBuilder.AddGlyph(1, false, quad, Page(), GlyphQuadKind::DistanceField);
    quads.mBuilder.AddGlyph(2, false, quad, &other, GlyphQuadKind::Glyph);
    quads.mBuilder.AddGlyph(3, false, quad, Page(), GlyphQuadKind::Glyph);
    quads.mBuilder.AddGlyph(4, false, quad, &other, GlyphQuadKind::Glyph);
    quads.Write();
    const struct {
        K3Texture* mpTexture;
        bool mbDistanceField;
        int32_t mIndexStart;
        int32_t mIndexCount;
    } expected[] = {
        {&other, false, 0, 12},
        {Page(), false, 12, 6},
        {Page(), true, 18, 6},
        {&mImage, false, 24, 6},
    };
    ASSERT_EQ(std::size(expected), quads.mMainRuns.size());
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].mpTexture, quads.mMainRuns[i].mpTexture);
        EXPECT_EQ(expected[i].mbDistanceField, quads.mMainRuns[i].mbDistanceField);
        EXPECT_EQ(expected[i].mIndexStart, quads.mMainRuns[i].mIndexStart);
        EXPECT_EQ(expected[i].mIndexCount, quads.mMainRuns[i].mIndexCount);
    }
    // Keys are filed under the glyph's own index, not its place in the buffer: glyph 0 was added
    // first but belongs to the last run.
    EXPECT_EQ(quads.mMainRuns[3].mKey, quads.mMainTextures[0]);
    EXPECT_EQ(quads.mMainRuns[2].mKey, quads.mMainTextures[1]);
    EXPECT_EQ(quads.mMainRuns[0].mKey, quads.mMainTextures[4]);
}

TEST_F(GlyphBuilderTest, ADistanceFieldFontsGlyphsRunApart) {
    // The box takes the quad kind from the font, so the flag has to be set before Emit.
    mFont.mIsDistanceField = true;
    BuiltQuads quads(2);
    TextInlineBox({'a', 'b'}, mStyle).Emit(0.0f, 0.0f, 0.0f, 0, quads.mBuilder);
    quads.Write();
    ASSERT_EQ(1u, quads.mMainRuns.size());
    EXPECT_TRUE(quads.mMainRuns[0].mbDistanceField);
    EXPECT_EQ(12, quads.mMainRuns[0].mIndexCount);
}

TEST_F(GlyphBuilderTest, AnImageQuadCoversItsTextureScaled) {
    // The texture rectangle runs from offset to offset + scale, here u 0.5 to 1. The half texel is
    // not scaled with it and stays 0.5 / 64 = 1 / 128.
    mImage.mUVOffset = Vector2(0.5f, 0.0f);
    mImage.mUVScale = Vector2(0.5f, 1.0f);
    TextStyle style = mStyle;
    style.mImageScale = 0.5f;
    style.mColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    style.mImageColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    BuiltQuads quads(1);
    ImageInlineBox(mhImage, 0.0f, style).Emit(0.0f, 0.0f, 0.0f, 0, quads.mBuilder);
    quads.Write();
    ExpectCorners({{0, 16}, {0, 0}, {32, 0}, {32, 16}}, quads.Corners(0));
    ASSERT_EQ(4u, quads.mVertices.size());
    EXPECT_FLOAT_EQ(0.5f + 1.0f / 128.0f, quads.mVertices[0].mU);
    EXPECT_FLOAT_EQ(1.0f + 1.0f / 128.0f, quads.mVertices[2].mU);
    EXPECT_FLOAT_EQ(1.0f / 64.0f, quads.mVertices[0].mV);
    EXPECT_FLOAT_EQ(1.0f + 1.0f / 64.0f, quads.mVertices[1].mV);
    EXPECT_EQ((std::array<uint8_t, 4>{0, 255, 0, 255}), quads.ColorBytes(0)) << "tinted by the image colour";
    ASSERT_EQ(1u, quads.mMainRuns.size());
    EXPECT_EQ(&mImage, quads.mMainRuns[0].mpTexture);
    EXPECT_FALSE(quads.mMainRuns[0].mbDistanceField);
}

// The raise is scaled with the image, the shadow offset is not: the bottom is 10 + 3 + 4 * 0.5 =
// 15 and the top 15 + 16 = 31, while the shadow sits a full 1 right and down, at 6 and 14.
TEST_F(GlyphBuilderTest, AnImageStandsOnTheBaselineRaisedAndCastsAShadow) {
    TextStyle style = mStyle;
    style.mImageScale = 0.5f;
    style.mShadowHeight = 1.0f;
    BuiltQuads quads(1);
    // Raised by 4 at scale 0.5 on a baseline 3 above an origin at 10.
    ImageInlineBox(mhImage, 4.0f, style).Emit(5.0f, 3.0f, 10.0f, 0, quads.mBuilder);
    quads.Write();
    ExpectCorners({{6, 30}, {6, 14}, {38, 14}, {38, 30}}, quads.Corners(0));
    ExpectCorners({{5, 31}, {5, 15}, {37, 15}, {37, 31}}, quads.Corners(1));
    EXPECT_EQ(1u, quads.mShadowRuns.size());
}

TEST_F(GlyphBuilderTest, WhatCannotBeDrawnIsSkipped) {
    mFont.EditGlyph('x').mTexturePage = 1;    // the font has one page
    mFont.EditGlyph('y').mTexturePage = -1;
    BuiltQuads quads(4);
    TextInlineBox({'a', 'x', 'y', 'b'}, mStyle).Emit(0.0f, 0.0f, 0.0f, 0, quads.mBuilder);
    quads.Write();
    // 'a' and 'b'; the pen passes the glyphs it skips.
    ASSERT_EQ(8u, quads.mVertices.size());
    EXPECT_FLOAT_EQ(1.0f, quads.mVertices[0].mX);
    // Three glyphs of advance 10 precede 'b', so its pen is at 30 and its left edge at 31.
    EXPECT_FLOAT_EQ(31.0f, quads.mVertices[4].mX);
    // Slots of skipped glyphs keep the 0 they started with.
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 1}), quads.mMainTextures);

    BuiltQuads none(1);
    const ImageInlineBox missing(Handle<K3Texture>(), 0.0f, mStyle);
    EXPECT_FLOAT_EQ(0.0f, missing.GetWidth());
    missing.Emit(0.0f, 0.0f, 0.0f, 0, none.mBuilder);
    none.mBuilder.AddGlyph(0, false, GlyphQuad(), nullptr, GlyphQuadKind::Image);
    EXPECT_EQ(0, none.mBuilder.GetVertexCount()) << "no texture, no quad";
}

TEST_F(GlyphBuilderTest, ABoxNumbersItsGlyphsFromItsFirstIndex) {
    // a, space, b from index 7: the space moves the pen but makes no quad.
    BuiltQuads quads(10);
    // The space takes index 8 although it writes no quad, so 'b' lands in slot 9, the last of the
    // ten; its pen is at 10 + 5 = 15 and its left edge at 16.
    TextInlineBox({'a', ' ', 'b'}, mStyle).Emit(0.0f, 0.0f, 0.0f, 7, quads.mBuilder);
    quads.Write();
    ASSERT_EQ(8u, quads.mVertices.size());
    EXPECT_FLOAT_EQ(16.0f, quads.mVertices[4].mX);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 1}), quads.mMainTextures);
}

// The box's bottom is the baseline minus the descent, but not above the origin. Baseline 4 gives 4
// - 6 = -2, baseline 6 gives 0, and baseline 8 would give 2 but stays at 0; the quad's top is 20 -
// 4 = 16 above that bottom.
TEST_F(GlyphBuilderTest, ABoxHangsBelowABaselineItsDescentPasses) {
    mFont.mHeight = 20.0f;
    mFont.mBase = 14.0f;   // descent 6
    const struct {
        float mBaseline;
        float mTop;        // of the glyph quad, on a line whose origin is at 0
    } cases[] = {{4.0f, -2.0f + 16.0f}, {6.0f, 16.0f}, {8.0f, 16.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mBaseline);
        BuiltQuads quads(1);
        TextInlineBox({'a'}, mStyle).Emit(0.0f, c.mBaseline, 0.0f, 0, quads.mBuilder);
        quads.Write();
        ASSERT_EQ(4u, quads.mVertices.size());
        EXPECT_FLOAT_EQ(c.mTop, quads.mVertices[0].mY);
    }
}

// Of the five glyphs offered only 0 to 2 are inside the batch, which makes 3 x 4 = 12 vertices; -1
// and 3 have no slot in the texture arrays. Given room for 8 vertices, Write puts out two quads,
// shortens the run to 12 indices and leaves the third glyph's slot at 0.
TEST(GlyphBuilder, DropsGlyphsOutsideItsBatchAndWritesWhatFits) {
    int32_t mainTextures[3] = {};
    int32_t shadowTextures[3] = {};
    GlyphBuilder builder(mainTextures, shadowTextures, 3);
    K3Texture texture;
    GlyphQuad quad;
    for (int32_t glyph = -1; glyph <= 3; ++glyph)
        builder.AddGlyph(glyph, false, quad, &texture, GlyphQuadKind::Glyph);
    EXPECT_EQ(12, builder.GetVertexCount());
    // Room for two quads of the three.
    GlyphVertex vertices[8];
    std::vector<GlyphRun> mainRuns;
    std::vector<GlyphRun> shadowRuns;
    EXPECT_EQ(8, builder.Write(vertices, 8, mainRuns, shadowRuns));
    ASSERT_EQ(1u, mainRuns.size());
    EXPECT_EQ(12, mainRuns[0].mIndexCount);
    EXPECT_TRUE(shadowRuns.empty());
    EXPECT_EQ(mainRuns[0].mKey, mainTextures[0]);
    EXPECT_EQ(mainRuns[0].mKey, mainTextures[1]);
    EXPECT_EQ(0, mainTextures[2]);
}

} // namespace
