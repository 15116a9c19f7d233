// Glyph batches built from random texts, fonts and layouts are the same, to
// the byte, as those of the staged way of building them: every quad added
// to the builder, one glyph lookup per character, the builder sorting and
// writing the quads at the end. That way is kept here as the reference.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- The reference: the staged build ----------------------------------------

void ReferenceEmit(const TextInlineBox& box, float penX, float base, float originY, int32_t glyphIndex,
                   GlyphBuilder& builder) {
    const TextStyle& style = box.GetStyle();
    Font* const font = style.mhFont.Get();
    if (!font)
        return;
    builder.AddResource(style.mhFont);
    const float lineY = originY - FontLineMetrics::Of(style).GetDrop(base);
    const float lineHeight = font->mHeight;
    const GlyphQuadKind kind = font->mIsDistanceField ? GlyphQuadKind::DistanceField : GlyphQuadKind::Glyph;
    const uint32_t color = ColorToVertexColor(style.mColor);
    const uint32_t shadowColor = ColorToVertexColor(style.mShadowColor);
    const bool bShadow = style.mShadowHeight > 0.0f;
    const float scale = style.mGlyphScale;
    const float kerning = style.mKerning;
    const float skew = style.mSkew;
    const float shadowOffset = style.mShadowHeight;
    int32_t pageIndex = -1;
    K3Texture* page = nullptr;
    HalfTexel half;
    int32_t key = 0;
    float x = penX;
    for (const uint32_t codePoint : box.GetCodePoints()) {
        const Font::GlyphInfo& glyph = font->GetGlyph(int32_t(codePoint));
        if (glyph.mWidth > 0.0f && glyph.mHeight > 0.0f && codePoint != ' ' && codePoint != '\t' &&
            builder.HoldsGlyph(glyphIndex)) {
            if (glyph.mTexturePage != pageIndex) {
                pageIndex = glyph.mTexturePage;
                page = font->GetTexturePage(pageIndex);
                half = page ? HalfTexel::Of(*page) : HalfTexel();
                key = 0;
            }
            if (page) {
                if (key == 0)
                    key = builder.GetKey(page, kind);
                const GlyphQuad quad = GlyphQuad::MakeGlyph(glyph, half, lineHeight, x, lineY, skew, scale, color);
                if (bShadow)
                    builder.AddQuad(glyphIndex, true, key, quad.Offset(shadowOffset, -shadowOffset, shadowColor));
                builder.AddQuad(glyphIndex, false, key, quad);
            }
        }
        x += glyph.mXAdvance * kerning * scale;
        ++glyphIndex;
    }
}

struct ReferencePlan {
    size_t mFirstLine = 0;
    size_t mEndLine = 0;
    int32_t mLineOffset = 0;
    int32_t mGlyphCount = 0;
};

std::vector<ReferencePlan> ReferencePlanBatches(const TextPage& page) {
    std::vector<ReferencePlan> batches;
    for (size_t i = 0; i < page.mLines.size(); ++i) {
        const TextLine& line = page.mLines[i];
        const bool bShadow = std::any_of(line.mBoxes.begin(), line.mBoxes.end(),
                                         [](const Ptr<IInlineBox>& box) { return box->HasShadow(); });
        const int32_t glyphs = line.mGlyphCount;
        const int32_t limit = TextMesh::GetMaxLineGlyphs(bShadow);
        if (glyphs > limit) {
            for (int32_t offset = 0; offset < glyphs; offset += limit)
                batches.push_back({i, i + 1, offset, std::min(limit, glyphs - offset)});
            continue;
        }
        ReferencePlan* const last = batches.empty() ? nullptr : &batches.back();
        if (last && last->mEndLine == i && last->mLineOffset == 0 &&
            (last->mGlyphCount == 0 || last->mGlyphCount + glyphs <= TextMesh::kMaxBatchGlyphs)) {
            last->mEndLine = i + 1;
            last->mGlyphCount += glyphs;
        } else {
            batches.push_back({i, i + 1, 0, glyphs});
        }
    }
    return batches;
}

// The batches of the page as the staged build makes them.
std::vector<std::unique_ptr<TextGeometry>> ReferenceBatches(TextLayout& layout, int32_t pageIndex, uint32_t flags) {
    std::vector<std::unique_ptr<TextGeometry>> batches;
    const TextPage* const page = layout.GetPage(pageIndex);
    if (!page)
        return batches;
    float y = flags & eTextFlag_Middle ? page->mHeight * 0.5f : flags & eTextFlag_Bottom ? page->mHeight : 0.0f;
    std::vector<float> penX(page->mLines.size());
    std::vector<float> originY(page->mLines.size());
    for (size_t i = 0; i < page->mLines.size(); ++i) {
        const TextLine& line = page->mLines[i];
        y -= line.mHeight;
        penX[i] = flags & eTextFlag_Centered         ? -0.5f * line.mWidth
                  : flags & eTextFlag_RightJustified ? -line.mWidth
                                                     : 0.0f;
        originY[i] = y + line.mDescent;
    }
    for (const ReferencePlan& plan : ReferencePlanBatches(*page)) {
        auto batch = std::make_unique<TextGeometry>(plan.mGlyphCount, nullptr);
        GlyphBuilder& builder = *batch->GetGlyphBuilder(plan.mGlyphCount);
        int32_t glyph = -plan.mLineOffset;
        for (size_t i = plan.mFirstLine; i < plan.mEndLine; ++i) {
            const TextLine& line = page->mLines[i];
            float x = penX[i];
            for (const Ptr<IInlineBox>& box : line.mBoxes) {
                if (const auto* const text = dynamic_cast<const TextInlineBox*>(box.Get()))
                    ReferenceEmit(*text, x, line.mBaseHeight, originY[i], glyph, builder);
                else
                    box->Emit(x, line.mBaseHeight, originY[i], glyph, builder);
                glyph += box->GetCharacterCount();
                x += box->GetWidth();
            }
        }
        batch->Build(nullptr);
        batches.push_back(std::move(batch));
    }
    return batches;
}

// ---- Random fonts and texts ------------------------------------------------------

// Codes the texts draw from: letters, spaces, tabs, breaks, accented and
// Japanese letters, and codes the font lacks.
constexpr uint32_t kCodes[] = {'a', 'b', 'c', 'm', 'n', 'x', 'z', 'Q', '!', '.', ' ', ' ', ' ', '\t', '\n',
                               0xE9, 0xFC, 0x3042, 0x3044, 0x300C, 0x2603, 0x7F, 'a', 'e', 'o'};

float Pick(std::mt19937& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

void FillRandomFont(Font& font, std::mt19937& random) {
    font.mHeight = Pick(random, 12.0f, 30.0f);
    font.mBase = font.mHeight * Pick(random, 0.6f, 0.9f);
    font.mIsDistanceField = random() % 4 == 0;
    const int32_t pages = 1 + int32_t(random() % 3);
    for (int32_t i = 0; i < pages; ++i) {
        K3Texture* const page = font.mTexturePages.AddElement();
        page->mWidth = uint32_t(64 << (random() % 3));
        page->mHeight = uint32_t(64 << (random() % 3));
    }
    // Half the fonts draw every glyph from their first page, but for glyphs
    // on a page they lack: their quads go straight into the batch.
    const bool bOnePage = random() % 2 == 0;
    const auto fill = [&](uint32_t code) {
        Font::GlyphInfo& glyph = font.EditGlyph(code);
        const float u = Pick(random, 0.0f, 0.9f);
        const float v = Pick(random, 0.0f, 0.9f);
        glyph.mGlyph = {u, u + Pick(random, 0.01f, 0.1f), v, v + Pick(random, 0.01f, 0.1f)};
        // Now and then a page the font lacks, or a glyph of no size.
        glyph.mTexturePage = bOnePage ? (random() % 6 == 0 ? 3 : 0) : int32_t(random() % 4);
        glyph.mWidth = random() % 8 == 0 ? 0.0f : Pick(random, 2.0f, 14.0f);
        glyph.mHeight = Pick(random, 4.0f, 20.0f);
        glyph.mXOffset = Pick(random, -2.0f, 3.0f);
        glyph.mYOffset = Pick(random, 0.0f, 6.0f);
        glyph.mXAdvance = Pick(random, 3.0f, 16.0f);
    };
    fill(0);
    for (const uint32_t code : kCodes) {
        if (code != '\n' && code != 0x2603 && code != 0x7F)
            fill(code);
    }
}

// Words of random codes, with style tags now and then.
std::string RandomText(std::mt19937& random, size_t length) {
    static const char* const kTags[] = {"^shadowHeight:1.5^", "^shadowHeight:0^", "^glyphScale:1.25^",
                                        "^kerning:0.9^",      "^skew:0.3^",       "^^",
                                        "^glyphScale:-0^",    "^glyphScale:0^"};
    String text;
    for (size_t i = 0; i < length; ++i) {
        if (random() % 40 == 0)
            text += kTags[random() % std::size(kTags)];
        AppendUtf8(text, kCodes[random() % std::size(kCodes)]);
    }
    return std::string(text.c_str());
}

// ---- The comparison --------------------------------------------------------------

const GlyphVertex* VerticesOf(const TextGeometry& batch) {
    const K3MeshVertexState* const state = batch.GetVertexState();
    const K3MeshBuffer* const buffer = state ? state->GetVertexBuffer(0) : nullptr;
    return buffer ? static_cast<const GlyphVertex*>(buffer->GetHeldCPUData()) : nullptr;
}

void ExpectSameRuns(const std::vector<GlyphRun>& expected, const std::vector<GlyphRun>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].mpTexture, actual[i].mpTexture) << i;
        EXPECT_EQ(expected[i].mIndexCount, actual[i].mIndexCount) << i;
        EXPECT_EQ(expected[i].mKey, actual[i].mKey) << i;
        EXPECT_EQ(expected[i].mbDistanceField, actual[i].mbDistanceField) << i;
        EXPECT_EQ(expected[i].mIndexStart, actual[i].mIndexStart) << i;
    }
}

void ExpectSameBatch(const TextGeometry& expected, const TextGeometry& actual) {
    ASSERT_EQ(expected.GetGlyphCapacity(), actual.GetGlyphCapacity());
    ASSERT_EQ(expected.GetVertexCount(), actual.GetVertexCount());
    ASSERT_EQ(expected.GetVerticesWritten(), actual.GetVerticesWritten());
    ExpectSameRuns(expected.GetMainRuns(), actual.GetMainRuns());
    ExpectSameRuns(expected.GetShadowRuns(), actual.GetShadowRuns());
    EXPECT_EQ(expected.GetTextures(), actual.GetTextures());
    // Every reveal's draws: the per-glyph run keys.
    for (int32_t glyphs = 0; glyphs <= expected.GetGlyphCapacity(); glyphs += 1 + glyphs / 4) {
        std::vector<TextGeometry::GlyphDraw> expectedDraws;
        std::vector<TextGeometry::GlyphDraw> actualDraws;
        expected.GetGlyphDraws(glyphs, expectedDraws);
        actual.GetGlyphDraws(glyphs, actualDraws);
        ASSERT_EQ(expectedDraws.size(), actualDraws.size()) << glyphs;
        for (size_t i = 0; i < expectedDraws.size(); ++i) {
            EXPECT_EQ(expectedDraws[i].mbShadow, actualDraws[i].mbShadow);
            EXPECT_EQ(expectedDraws[i].mpTexture, actualDraws[i].mpTexture);
            EXPECT_EQ(expectedDraws[i].mIndexStart, actualDraws[i].mIndexStart);
            EXPECT_EQ(expectedDraws[i].mGlyphCount, actualDraws[i].mGlyphCount) << glyphs;
        }
    }
    const GlyphVertex* const expectedVertices = VerticesOf(expected);
    const GlyphVertex* const actualVertices = VerticesOf(actual);
    ASSERT_EQ(expectedVertices == nullptr, actualVertices == nullptr);
    if (expectedVertices)
        EXPECT_EQ(0, std::memcmp(expectedVertices, actualVertices, sizeof(GlyphVertex) * size_t(expected.GetVertexCount())));
}

class GlyphBuildEquivalenceTest : public HandleRegistryFixture {
protected:
    void TearDown() override {
        mHeld.Release();
        mFonts.clear();
        HandleRegistryFixture::TearDown();
    }

    // A random font, held under a name of the seed.
    Handle<Font> MakeFont(std::mt19937& random, const std::string& name) {
        mFonts.push_back(std::make_unique<Font>());
        FillRandomFont(*mFonts.back(), random);
        Handle<Font> font;
        font = mHeld.Hold((name + ".font").c_str(), mFonts.back().get());
        return font;
    }

    // The mesh of every page of the text against the reference's batches.
    void ExpectSameBuild(TextLayout& layout, uint32_t flags) {
        TextMeshSettings settings;
        settings.mFlags = flags;
        const int32_t pages = std::max(layout.GetNumPages(), 1);
        for (int32_t page = 0; page < pages; ++page) {
            SCOPED_TRACE(page);
            const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, page, settings, nullptr, nullptr);
            const std::vector<std::unique_ptr<TextGeometry>> expected = ReferenceBatches(layout, page, flags);
            ASSERT_EQ(expected.size(), mesh->GetBatches().size());
            for (size_t i = 0; i < expected.size(); ++i) {
                SCOPED_TRACE(i);
                ExpectSameBatch(*expected[i], *mesh->GetBatches()[i]);
            }
        }
    }

    // A random font and text, wrapped or not, in random scales.
    void SetUpRandomLayout(TextLayout& layout, std::mt19937& random, const std::string& name) {
        layout.SetFont(MakeFont(random, name));
        layout.SetText(String(RandomText(random, 20 + random() % 400)));
        layout.SetWrapWidth(random() % 4 == 0 ? 0.0f : Pick(random, 30.0f, 400.0f));
        layout.SetGlyphScale(Pick(random, 0.5f, 2.0f));
        layout.SetKerning(Pick(random, 0.8f, 1.2f));
    }

    ScriptTest::HeldObjects mHeld;
    std::vector<std::unique_ptr<Font>> mFonts;
};

constexpr uint32_t kHorizontal[] = {eTextFlag_LeftJustified, eTextFlag_Centered, eTextFlag_RightJustified};
constexpr uint32_t kVertical[] = {eTextFlag_Top, eTextFlag_Middle, eTextFlag_Bottom};

TEST_F(GlyphBuildEquivalenceTest, RandomTextsBuildAsTheStagedWay) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TextLayout layout;
        SetUpRandomLayout(layout, random, "random" + std::to_string(seed));
        layout.SetAlignment(int32_t(random() % 4));
        layout.SetMaxLinesPerPage(random() % 3 == 0 ? int32_t(2 + random() % 4) : 0);
        layout.SetShadowHeight(random() % 2 == 0 ? 0.0f : Pick(random, 0.5f, 3.0f));
        layout.SetSkew(random() % 2 == 0 ? 0.0f : Pick(random, -0.5f, 0.5f));
        layout.SetTextColor(Color(Pick(random, 0.0f, 1.0f), 0.5f, 0.25f, 1.0f));
        ExpectSameBuild(layout, kHorizontal[random() % 3] | kVertical[random() % 3]);
        if (HasFatalFailure())
            return;
    }
}

// A text box's width is its characters' advances summed in text order, as
// a box measuring its own characters sums them (no line trims a box here).
TEST_F(GlyphBuildEquivalenceTest, RandomTextsMeasureTheirBoxesCharacterByCharacter) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TextLayout layout;
        SetUpRandomLayout(layout, random, "measure" + std::to_string(seed));
        layout.SetAlignment(random() % 2 == 0 ? TextLayout::eAlignment_Left : TextLayout::eAlignment_None);
        int32_t boxes = 0;
        for (int32_t page = 0; page < layout.GetNumPages(); ++page) {
            for (const TextLine& line : layout.GetPage(page)->mLines) {
                for (const Ptr<IInlineBox>& box : line.mBoxes) {
                    const auto* const text = dynamic_cast<const TextInlineBox*>(box.Get());
                    if (!text)
                        continue;
                    const std::span<const uint32_t> codePoints = text->GetCodePoints();
                    const TextInlineBox measured(std::vector<uint32_t>(codePoints.begin(), codePoints.end()),
                                                 text->GetStyle());
                    EXPECT_EQ(std::bit_cast<uint32_t>(measured.GetWidth()), std::bit_cast<uint32_t>(text->GetWidth()))
                        << "box " << boxes;
                    ++boxes;
                }
            }
        }
    }
}

// Lines too long for one batch are cut; each batch counts and writes its own
// share, with and without shadows.
TEST_F(GlyphBuildEquivalenceTest, LinesCutAcrossBatchesBuildAsTheStagedWay) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const Handle<Font> hFont = MakeFont(random, "long" + std::to_string(seed));
        std::string text;
        while (text.size() < 12000)
            text += random() % 5 == 0 ? ' ' : char('a' + random() % 26);
        TextLayout layout;
        layout.SetFont(hFont);
        layout.SetText(String(text));
        layout.SetShadowHeight(seed % 2 == 0 ? 1.0f : 0.0f);
        ExpectSameBuild(layout, eTextFlag_LeftJustified);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
