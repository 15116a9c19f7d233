// Text geometry: a laid-out page turned into batches of glyph quads (whole
// lines per batch, long lines cut to fit 16-bit draws), the glyph quads the
// inline boxes write, the reveal of a glyph range over batches and runs
// (shadow runs first), the background shape with its minimum size, and the
// rebuild asked for when a glyph texture is reset.
//
// The font: height 20 with its baseline 16 down; every letter advances 10
// and is an 8 x 16 quad placed 1 right and 2 down from the line's top; 'a'
// to 'm' lie on page 0, 'n' to 'z' on page 1.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/VertexAttributeTable.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/Font.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <tuple>
#include <string>
#include <vector>

namespace {

// Lays out text in a font of round numbers, turns it into a TextMesh and reads vertices, runs and
// bounds back, so that expected values can be worked out by hand. A layout gets its font, text and
// shadow height first, and TextMesh::Build then fills the batches. Some tests skip the layout and
// set up a TextMesh or TextGeometry directly. Batches listen to the textures they draw from and
// report a reset to the fixture's counter, so a mesh has to go before the fixture does.
constexpr float kAdvance = 10.0f;

void FillGeometryFont(Font& font) {
    font.mHeight = 20.0f;
    font.mBase = 16.0f;
    for (uint32_t c = '!'; c <= '~'; ++c) {
        Font::GlyphInfo& glyph = font.EditGlyph(c);
        // Neighbouring letters get different slots, so a quad that took the wrong glyph shows in
        // its texture coordinates: 'a' is 97, 97 % 16 is 1, and u runs from 0.0625 to 0.125.
        const float u = float(c % 16) / 16.0f;
        glyph.mGlyph = {u, u + 0.0625f, 0.25f, 0.5f};
        glyph.mTexturePage = c >= 'n' && c <= 'z' ? 1 : 0;
        glyph.mWidth = 8.0f;
        glyph.mHeight = 16.0f;
        glyph.mXOffset = 1.0f;
        glyph.mYOffset = 2.0f;
        glyph.mXAdvance = kAdvance;
    }
    // Half a letter's advance, so that a space shows in the widths: "ab c" is 10 + 10 + 5 + 10 =
    // 35. It has a size like the letters, yet no quad may be written for it.
    Font::GlyphInfo& space = font.EditGlyph(' ');
    space.mGlyph = {0.0f, 0.0625f, 0.0f, 0.0625f};
    space.mWidth = 8.0f;
    space.mHeight = 16.0f;
    space.mXAdvance = 5.0f;
    font.mTexturePages.AddElement();
    font.mTexturePages.AddElement();
}

// Counts the rebuilds a batch asks for.
class RebuildCounter final : public TextGeometry::IDeletedCallback {
public:
    void OnTextGeometryTextureDeleted() override { ++mCalls; }
    int mCalls = 0;
};

// Capacity counts glyphs, not quads: with a shadow, a batch of 5461 glyphs holds 10922 quads.
std::vector<int32_t> BatchCapacities(const TextMesh& mesh) {
    std::vector<int32_t> capacities;
    for (const auto& batch : mesh.GetBatches())
        capacities.push_back(batch->GetGlyphCapacity());
    return capacities;
}

// Reads the CPU copy held by the buffer. The result is null when the batch has no vertex state or
// no buffer, and it points into the batch's own buffer, so the mesh must stay alive while it is
// used.
const GlyphVertex* BatchVertices(const TextGeometry& batch) {
    const K3MeshVertexState* const state = batch.GetVertexState();
    const K3MeshBuffer* const buffer = state ? state->GetVertexBuffer(0) : nullptr;
    return buffer ? static_cast<const GlyphVertex*>(buffer->GetHeldCPUData()) : nullptr;
}

// Two triangles of three indices make a quad, so a run of 12 indices is 2 quads.
int32_t QuadCount(const std::vector<GlyphRun>& runs) {
    return std::accumulate(runs.begin(), runs.end(), 0,
                           [](int32_t sum, const GlyphRun& run) { return sum + run.mIndexCount / 6; });
}

class TextGeometryTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        if (HasFatalFailure())
            return;
        FillGeometryFont(mFont);
        mhFont = mHeld.Hold("geometry.font", &mFont);
    }
    void TearDown() override {
        // The render preferences are shared between tests, and one test turns this one on.
        // Resetting it here keeps later line positions unchanged even if that test leaves early
        // through an ASSERT.
        RenderDevice::GetRenderPrefs().mbTextLeadingFix = false;
        mhFont.Clear();
        mHeld.Release();
        HandleRegistryFixture::TearDown();
    }

    void SetUpLayout(TextLayout& layout, const std::string& text, float shadowHeight = 0.0f) {
        layout.SetFont(mhFont);
        layout.SetText(String(text));
        layout.SetShadowHeight(shadowHeight);
    }

    // Builds page 0 without a context; the tests then read the vertices from the CPU copies
    // through BatchVertices. Rebuild requests go to mRebuilds, which the mesh refers to for as
    // long as it lives.
    std::unique_ptr<TextMesh> BuildMesh(TextLayout& layout, const TextMeshSettings& settings = {}) {
        return TextMesh::Build(layout, 0, settings, &mRebuilds, nullptr);
    }

    Font mFont;
    ScriptTest::HeldObjects mHeld;
    Handle<Font> mhFont;
    RebuildCounter mRebuilds;
};

// Lines of letters, one line per count.
std::string LinesOf(const std::vector<int32_t>& counts) {
    std::string text;
    for (size_t i = 0; i < counts.size(); ++i) {
        // The break goes between lines and not after the last: {0, 0} gives one newline, which is
        // two empty lines.
        if (i > 0)
            text.push_back('\n');
        text.append(size_t(counts[i]), 'a');
    }
    return text;
}

TEST_F(TextGeometryTest, LinesGatherIntoBatches) {
    struct BatchCase {
        const char* mpName;
        std::vector<int32_t> mLines;
        float mShadowHeight;
        // Two limits meet here. Whole lines gather while their sum stays within 5451, so 5000 +
        // 451 share a batch and 5000 + 452 do not. A single line may pass that and is cut at
        // 10922, or at 5461 with a shadow: 25000 is 10922 + 10922 + 3156. The short line after a
        // cut one starts a new batch instead of filling up the last piece.
        std::vector<int32_t> mBatches;
    };
    // A 16-bit start index reaches quad 10,922: so many glyphs per batch,
    // half with shadow quads.
    const BatchCase cases[] = {
        {"one line of 6000 stays whole", {6000}, 0.0f, {6000}},
        {"two lines of 3000 make two batches", {3000, 3000}, 0.0f, {3000, 3000}},
        {"short lines gather", {100, 200, 300}, 0.0f, {600}},
        {"5451 glyphs fill a batch", {5000, 451}, 0.0f, {5451}},
        {"one more starts the next", {5000, 452}, 0.0f, {5000, 452}},
        {"a long line has batches of its own", {10, 25000, 10}, 0.0f, {10, 10922, 10922, 3156, 10}},
        {"with shadow a line is cut at half", {12000}, 0.1f, {5461, 5461, 1078}},
        {"with shadow 5461 glyphs stay whole", {5461}, 0.1f, {5461}},
        {"empty lines make an empty batch", {0, 0}, 0.0f, {0}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, LinesOf(c.mLines), c.mShadowHeight);
        const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
        ASSERT_NE(nullptr, mesh);
        EXPECT_EQ(c.mBatches, BatchCapacities(*mesh));
        // Every glyph written once over the batches, with its shadow.
        int32_t mainQuads = 0;
        int32_t shadowQuads = 0;
        for (const auto& batch : mesh->GetBatches()) {
            mainQuads += QuadCount(batch->GetMainRuns());
            shadowQuads += QuadCount(batch->GetShadowRuns());
            // 4 x 10922 is 43688 vertices, which 16-bit indices can still address. The next check
            // shows that no reserved vertex is left unwritten.
            EXPECT_LE(batch->GetVertexCount(), 4 * 10922);
            EXPECT_EQ(batch->GetVertexCount(), batch->GetVerticesWritten());
        }
        const int32_t glyphs = std::accumulate(c.mLines.begin(), c.mLines.end(), 0);
        EXPECT_EQ(glyphs, mainQuads);
        EXPECT_EQ(c.mShadowHeight > 0.0f ? glyphs : 0, shadowQuads);
    }
}

TEST_F(TextGeometryTest, ALineCutAcrossBatchesKeepsItsPen) {
    TextLayout layout;
    SetUpLayout(layout, std::string(12000, 'a'), 0.5f);
    const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
    ASSERT_EQ(3u, mesh->GetBatches().size());
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TextGeometry& batch = *mesh->GetBatches()[i];
        const GlyphVertex* const vertices = BatchVertices(batch);
        ASSERT_NE(nullptr, vertices);
        // The main quads follow the shadow quads; the first main quad is the
        // batch's first glyph, 5461 glyphs further on per batch.
        const int32_t firstMain = QuadCount(batch.GetShadowRuns()) * 4;
        // Four vertices a quad put the first main vertex at 4 x 5461 = 21844 in a full batch.
        // Batch 1 starts after 5461 advances of 10, so its left edge is 54610 + 1 = 54611 and its
        // shadow's is 54611.5. Vertex 1 is the lower left corner, with the same x as vertex 0.
        EXPECT_FLOAT_EQ(float(5461 * i) * kAdvance + 1.0f, vertices[firstMain + 1].mX);
        EXPECT_FLOAT_EQ(float(5461 * i) * kAdvance + 1.5f, vertices[1].mX);   // its shadow
    }
}

TEST_F(TextGeometryTest, GlyphQuadsSitOnTheLine) {
    struct QuadCase {
        const char* mpName;
        uint32_t mFlags;
        const char* mpText;
        // Alignment moves the text about the origin: left by half of 35 when centred and by 35
        // when right justified, up by half the line's 20 for middle and by 20 for bottom. The
        // glyph's own offset, 1 right and 2 down, comes on top.
        float mLeft;     // of the first glyph's quad
        float mTop;
    };
    // One line 20 high from y 0 down to -20; the quad's top is 2 below the
    // line's top. "ab c" is 35 wide.
    const QuadCase cases[] = {
        {"left, top", 0, "ab c", 1.0f, -2.0f},
        {"centred", eTextFlag_Centered, "ab c", -17.5f + 1.0f, -2.0f},
        {"right justified", eTextFlag_RightJustified, "ab c", -35.0f + 1.0f, -2.0f},
        {"middle", eTextFlag_Middle, "ab c", 1.0f, 10.0f - 2.0f},
        {"bottom", eTextFlag_Bottom, "ab c", 1.0f, 20.0f - 2.0f},
    };
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, c.mpText);
        TextMeshSettings settings;
        settings.mFlags = c.mFlags;
        const std::unique_ptr<TextMesh> mesh = BuildMesh(layout, settings);
        ASSERT_EQ(1u, mesh->GetBatches().size());
        const TextGeometry& batch = *mesh->GetBatches()[0];
        // The space draws nothing: three quads.
        EXPECT_EQ(12, batch.GetVertexCount());
        const GlyphVertex* const v = BatchVertices(batch);
        ASSERT_NE(nullptr, v);
        const Font::GlyphInfo& a = mFont.GetGlyph('a');
        // Top left, bottom left, bottom right, top right.
        EXPECT_FLOAT_EQ(c.mLeft, v[0].mX);
        EXPECT_FLOAT_EQ(c.mTop, v[0].mY);
        EXPECT_FLOAT_EQ(c.mTop - 16.0f, v[1].mY);
        EXPECT_FLOAT_EQ(c.mLeft + 8.0f, v[2].mX);
        EXPECT_FLOAT_EQ(a.mGlyph.left, v[0].mU);
        EXPECT_FLOAT_EQ(a.mGlyph.top, v[0].mV);
        EXPECT_FLOAT_EQ(a.mGlyph.right, v[2].mU);
        EXPECT_FLOAT_EQ(a.mGlyph.bottom, v[2].mV);
        EXPECT_EQ(0xFFFFFFFFu, v[0].mColor);   // white text
        // 'b' one advance on; 'c' after the space.
        EXPECT_FLOAT_EQ(c.mLeft + 10.0f, v[4].mX);
        EXPECT_FLOAT_EQ(c.mLeft + 25.0f, v[8].mX);
    }
}

TEST_F(TextGeometryTest, GlyphVerticesAreDeclaredAsWritten) {
    TextLayout layout;
    SetUpLayout(layout, "a");
    const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
    ASSERT_EQ(1u, mesh->GetBatches().size());
    const K3MeshVertexState* const state = mesh->GetBatches()[0]->GetVertexState();
    ASSERT_NE(nullptr, state);
    // Position 3 floats, colour 4 bytes red first, texture coordinate 2
    // floats: the 24 bytes of each vertex in that order.
    const struct {
        int32_t mKind;
        int32_t mFormat;
        ptrdiff_t mOffset;
    } attributes[] = {
        {eVertexSemantic_Position, 2, 0},
        {eVertexSemantic_Color, 25, 12},
        {eVertexSemantic_TexCoord, 1, 16},
    };
    // The stream's data pointer leads to the attribute inside the first vertex, so subtracting the
    // start of the vertices gives its offset: 0 for position, 12 after three floats, 16 after the
    // four colour bytes.
    const uint8_t* const first = reinterpret_cast<const uint8_t*>(BatchVertices(*mesh->GetBatches()[0]));
    for (const auto& a : attributes) {
        SCOPED_TRACE(a.mKind);
        const void* data = nullptr;
        int32_t format = 0;
        uint32_t stride = 0;
        ASSERT_TRUE(state->GetAttributeStream(a.mKind, 0, data, format, stride));
        EXPECT_EQ(a.mFormat, format);
        EXPECT_EQ(24u, stride);
        EXPECT_EQ(a.mOffset, static_cast<const uint8_t*>(data) - first);
    }
}

TEST_F(TextGeometryTest, LeadingSpacesLinesEitherWay) {
    struct LeadingCase {
        const char* mpName;
        bool mbLeadingFix;
        float mFirstTop;   // of the first line's quad
    };
    // Leading 2: the lines' tops are 40 apart; without the fix the first
    // line's height holds the leading above it.
    const LeadingCase cases[] = {
        {"without the fix", false, -22.0f},
        {"with the fix", true, -2.0f},
    };
    for (const LeadingCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderDevice::GetRenderPrefs().mbTextLeadingFix = c.mbLeadingFix;
        TextLayout layout;
        SetUpLayout(layout, "a\nb");
        layout.SetLeading(2.0f);
        const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
        ASSERT_EQ(1u, mesh->GetBatches().size());
        const GlyphVertex* const v = BatchVertices(*mesh->GetBatches()[0]);
        ASSERT_NE(nullptr, v);
        EXPECT_FLOAT_EQ(c.mFirstTop, v[0].mY);
        EXPECT_FLOAT_EQ(c.mFirstTop - 40.0f, v[4].mY);
    }
}

TEST_F(TextGeometryTest, RevealSpreadsOverBatches) {
    struct RevealCase {
        const char* mpName;
        // The length of the range is what gets spread, starting from the first batch: 4 to 11 is 7
        // glyphs and gives 5 + 2, just like 0 to 7. A range longer than the batches is capped at
        // their capacity, and an empty or reversed one gives a zero per batch.
        int32_t mFirst;
        int32_t mEnd;
        std::vector<int32_t> mCounts;
    };
    const RevealCase cases[] = {
        {"7 over 5 + 5", 0, 7, {5, 2}},
        {"within the first", 0, 3, {3, 0}},
        {"past the end", 0, 100, {5, 5}},
        {"a range from 4", 4, 11, {5, 2}},
        {"an empty range", 6, 6, {0, 0}},
        {"a reversed range", 6, 2, {0, 0}},
    };
    // Batches made by hand, with room for 5 glyphs but no quads: the split goes by capacity, so
    // nothing has to be built first.
    TextMesh mesh(10, {});
    mesh.AddBatch(std::make_unique<TextGeometry>(5, nullptr));
    mesh.AddBatch(std::make_unique<TextGeometry>(5, nullptr));
    for (const RevealCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::vector<int32_t> counts;
        mesh.GetBatchReveals(c.mFirst, c.mEnd, counts);
        EXPECT_EQ(c.mCounts, counts);
    }
}

TEST_F(TextGeometryTest, GlyphDrawsShadowFirstAndByPage) {
    struct DrawCase {
        const char* mpName;
        const char* mpText;
        float mShadowHeight;
        // Counts glyphs of the text for both passes at once: one revealed glyph with a shadow
        // makes two draws of one quad. Quads are grouped by page and not by text order, so in
        // "anb" the 'b' joins 'a' at index 0 and 'n' starts at 2 x 6 = 12. In "ab" with a shadow
        // the main quads start at 12 as well, after two shadow quads.
        int32_t mRevealed;
        // Per draw: shadow, page, glyphs, index start.
        std::vector<std::tuple<bool, int32_t, int32_t, int32_t>> mDraws;
    };
    // 'a' and 'b' on page 0, 'n' on page 1.
    const DrawCase cases[] = {
        {"no shadow: one pass", "ab", 0.0f, 2, {{false, 0, 2, 0}}},
        {"shadow pass first", "ab", 0.1f, 2, {{true, 0, 2, 0}, {false, 0, 2, 12}}},
        {"one glyph revealed", "ab", 0.1f, 1, {{true, 0, 1, 0}, {false, 0, 1, 12}}},
        {"nothing revealed", "ab", 0.1f, 0, {}},
        {"a run per page", "anb", 0.0f, 3, {{false, 0, 2, 0}, {false, 1, 1, 12}}},
        {"the later page not reached", "abn", 0.0f, 2, {{false, 0, 2, 0}}},
        {"a space is counted, not drawn", "a n", 0.0f, 2, {{false, 0, 1, 0}}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, c.mpText, c.mShadowHeight);
        const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
        ASSERT_EQ(1u, mesh->GetBatches().size());
        std::vector<TextGeometry::GlyphDraw> draws;
        mesh->GetBatches()[0]->GetGlyphDraws(c.mRevealed, draws);
        ASSERT_EQ(c.mDraws.size(), draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [bShadow, page, glyphs, start] = c.mDraws[i];
            EXPECT_EQ(bShadow, draws[i].mbShadow);
            EXPECT_EQ(mFont.GetTexturePage(page), draws[i].mpTexture);
            EXPECT_EQ(glyphs, draws[i].mGlyphCount);
            EXPECT_EQ(start, draws[i].mIndexStart);
        }
    }
}

TEST_F(TextGeometryTest, BackgroundTakesItsMinimumSize) {
    struct BackgroundCase {
        const char* mpName;
        uint32_t mFlags;
        // The flags decide which way the box grows. Left keeps the edge at 0 and reaches 200;
        // right keeps 50 and reaches 50 - 200 = -150; centred spreads about x 0, from -100 to 100.
        // Middle spreads 30 about the text's own middle at -10, from -25 to 5. A text already
        // wider than the minimum, 50 against 40, keeps its edges.
        float mMinWidth;
        float mMinHeight;
        // The rectangle before the extrusion (a, e, c, f).
        float mA, mE, mC, mF;
    };
    // Text 50 wide from x 0 to 50 and y -20 to 0; extrusion 3 sideways, 2
    // up and down.
    const BackgroundCase cases[] = {
        {"centred, min width 200", eTextFlag_Centered, 200.0f, 0.0f, -100.0f, 100.0f, -20.0f, 0.0f},
        {"left, min width 200", eTextFlag_LeftJustified, 200.0f, 0.0f, 0.0f, 200.0f, -20.0f, 0.0f},
        {"right, min width 200", eTextFlag_RightJustified, 200.0f, 0.0f, -150.0f, 50.0f, -20.0f, 0.0f},
        {"wider than the minimum", eTextFlag_Centered, 40.0f, 0.0f, 0.0f, 50.0f, -20.0f, 0.0f},
        {"top, min height 30", eTextFlag_Top, 0.0f, 30.0f, 0.0f, 50.0f, -30.0f, 0.0f},
        {"bottom, min height 30", eTextFlag_Bottom, 0.0f, 30.0f, 0.0f, 50.0f, -20.0f, 30.0f},
        {"middle, min height 30", eTextFlag_Middle, 0.0f, 30.0f, 0.0f, 50.0f, -25.0f, 5.0f},
    };
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextMeshSettings settings;
        settings.mFlags = c.mFlags | eTextFlag_Background;
        settings.mMinWidth = c.mMinWidth;
        settings.mMinHeight = c.mMinHeight;
        settings.mExtrudeX = 3.0f;
        settings.mExtrudeY = 2.0f;
        TextMesh mesh(0, settings);
        // No glyphs are needed: these bounds stand in the place of a laid-out text, and the
        // minimum size and the extrusion are worked out from them.
        mesh.SetBounds(0.0f, 50.0f, -20.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.mA - 3.0f, mesh.GetMinX());
        EXPECT_FLOAT_EQ(c.mE + 3.0f, mesh.GetMaxX());
        EXPECT_FLOAT_EQ(c.mC - 2.0f, mesh.GetMinY());
        EXPECT_FLOAT_EQ(c.mF + 2.0f, mesh.GetMaxY());
        ASSERT_NE(nullptr, mesh.GetBackgroundState());
        const K3MeshBuffer* const buffer = mesh.GetBackgroundState()->GetVertexBuffer(0);
        ASSERT_NE(nullptr, buffer);
        const float* const xy = static_cast<const float*>(buffer->GetHeldCPUData());
        ASSERT_NE(nullptr, xy);
        // The corners cut diagonally: 0 (a - ex, f), 2 (a, f + ey), 9 (e, c - ey), 11 (e + ex, c).
        const float expected[4][2] = {{c.mA - 3.0f, c.mF}, {c.mA, c.mF + 2.0f}, {c.mE, c.mC - 2.0f}, {c.mE + 3.0f, c.mC}};
        // Two floats a vertex put vertex 9 at xy[18] and xy[19]. In the first case the four points
        // are (-103, 0), (-100, 2), (100, -22) and (103, -20), one on each outer edge, so an
        // extrusion going the wrong way on any side shows.
        const int vertices[4] = {0, 2, 9, 11};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(expected[i][0], xy[2 * vertices[i]]) << vertices[i];
            EXPECT_FLOAT_EQ(expected[i][1], xy[2 * vertices[i] + 1]) << vertices[i];
        }
    }
}

TEST_F(TextGeometryTest, BoundsWithoutBackgroundAreTheText) {
    TextLayout layout;
    SetUpLayout(layout, "ab\nabcd");
    TextMeshSettings settings;
    settings.mFlags = eTextFlag_Centered;
    // Has no effect without the background flag: the longer line "abcd" is 40 wide, so centred it
    // runs from -20 to 20 and not from -250 to 250.
    settings.mMinWidth = 500.0f;
    const std::unique_ptr<TextMesh> mesh = BuildMesh(layout, settings);
    EXPECT_FLOAT_EQ(-20.0f, mesh->GetMinX());
    EXPECT_FLOAT_EQ(20.0f, mesh->GetMaxX());
    EXPECT_FLOAT_EQ(-40.0f, mesh->GetMinY());
    EXPECT_FLOAT_EQ(0.0f, mesh->GetMaxY());
    EXPECT_EQ(nullptr, mesh->GetBackgroundState());
}

TEST_F(TextGeometryTest, AnInlineImageDrawsAfterTheGlyphsAndReadsAsEscape) {
    K3Texture sign;
    sign.mWidth = 16;
    sign.mHeight = 8;
    sign.mNumMipLevels = 1;
    mHeld.Hold("sign.d3dtx", &sign);
    const struct {
        const char* mpText;
        // The escape character stands where the image was, and an image that isn't found leaves no
        // mark. The literals are split because the b would otherwise be read as part of the hex
        // escape.
        const char* mpLine;
        size_t mRuns;
    } cases[] = {
        {"a<sign>b", "a\x1B" "b", 2},
        {"a<sign.d3dtx>b", "a\x1B" "b", 2},
        {"a<unknown>b", "ab", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpText);
        TextLayout layout;
        SetUpLayout(layout, c.mpText);
        DCArray<String> lines;
        layout.GetLines(lines);
        ASSERT_EQ(1, lines.GetSize());
        EXPECT_EQ(c.mpLine, std::string(lines[0]));
        const std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
        ASSERT_EQ(1u, mesh->GetBatches().size());
        const TextGeometry& batch = *mesh->GetBatches()[0];
        const std::vector<GlyphRun>& runs = batch.GetMainRuns();
        ASSERT_EQ(c.mRuns, runs.size());
        EXPECT_EQ(mFont.GetTexturePage(0), runs[0].mpTexture);
        EXPECT_EQ(12, runs[0].mIndexCount);
        if (c.mRuns == 2) {
            // The image after 'a', drawn from its texture after the glyphs.
            EXPECT_EQ(&sign, runs[1].mpTexture);
            // The two glyph quads take 12 indices and 8 vertices, so the image starts after them
            // although it stands between them in the text. It runs from 10, after 'a', to 10 + 16
            // = 26, and 'b' follows at 26 + 1 = 27.
            EXPECT_EQ(12, runs[1].mIndexStart);
            const GlyphVertex* const v = BatchVertices(batch);
            ASSERT_NE(nullptr, v);
            EXPECT_FLOAT_EQ(10.0f, v[8].mX);
            EXPECT_FLOAT_EQ(26.0f, v[10].mX);
            EXPECT_FLOAT_EQ(8.0f, v[8].mY - v[9].mY);
            EXPECT_FLOAT_EQ(27.0f, v[4].mX) << "'b' after the image";
        }
    }
}

TEST_F(TextGeometryTest, APageMissingGivesAnEmptyMesh) {
    TextLayout layout;
    SetUpLayout(layout, "");
    TextMeshSettings settings;
    settings.mFlags = eTextFlag_Background | eTextFlag_Centered;
    settings.mMinWidth = 2.0f;
    // An empty text has no page 3. Build still returns a mesh, without batches, and its background
    // takes the minimum width of 2, centred: from -1 to 1.
    const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, 3, settings, &mRebuilds, nullptr);
    EXPECT_TRUE(mesh->GetBatches().empty());
    EXPECT_FLOAT_EQ(-1.0f, mesh->GetMinX());
    EXPECT_FLOAT_EQ(1.0f, mesh->GetMaxX());
    std::vector<int32_t> counts;
    mesh->GetBatchReveals(0, 10, counts);
    EXPECT_TRUE(counts.empty());
}

TEST_F(TextGeometryTest, AResetPageTextureAsksForARebuild) {
    TextLayout layout;
    SetUpLayout(layout, "an", 0.1f);
    std::unique_ptr<TextMesh> mesh = BuildMesh(layout);
    ASSERT_EQ(1u, mesh->GetBatches().size());
    TextGeometry& batch = *mesh->GetBatches()[0];
    K3Texture* const page0 = mFont.GetTexturePage(0);
    K3Texture* const page1 = mFont.GetTexturePage(1);
    EXPECT_EQ(2u, batch.GetTextures().size());
    // The shadow gives each page two runs, yet the batch lists a page once and listens to it once.
    EXPECT_EQ(1u, page0->GetResetListeners().Count());

    page1->Reset();
    EXPECT_EQ(1, mRebuilds.mCalls);
    // A reset page leaves the batch's list and loses its listener, while page 0 stays. This is why
    // the second reset below asks for nothing.
    EXPECT_EQ(std::vector<K3Texture*>{page0}, batch.GetTextures());
    EXPECT_EQ(0u, page1->GetResetListeners().Count());
    page1->Reset();   // forgotten: no second call
    EXPECT_EQ(1, mRebuilds.mCalls);

    // A mesh that goes stops listening.
    mesh.reset();
    // The font's textures outlive the mesh, so a listener left behind would be called on a batch
    // that is gone.
    EXPECT_EQ(0u, page0->GetResetListeners().Count());
    page0->Reset();
    EXPECT_EQ(1, mRebuilds.mCalls);
}

TEST_F(TextGeometryTest, ATextureThatGoesAsksForARebuild) {
    auto image = std::make_unique<K3Texture>();
    // Declared after the image, so it would normally be destroyed first. The image.reset() below
    // forces the other order: the texture goes while the batch still lists it, and the batch has
    // to forget it and ask for one rebuild.
    TextGeometry batch(1, &mRebuilds);
    batch.GetGlyphBuilder(1)->AddGlyph(0, false, GlyphQuad(), image.get(), GlyphQuadKind::Image);
    batch.Build(nullptr);
    ASSERT_EQ(std::vector<K3Texture*>{image.get()}, batch.GetTextures());

    image.reset();
    EXPECT_EQ(1, mRebuilds.mCalls);
    EXPECT_TRUE(batch.GetTextures().empty());   // the batch's end touches it no more
}

} // namespace
