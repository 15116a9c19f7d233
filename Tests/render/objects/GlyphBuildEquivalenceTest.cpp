// Glyph batches built from random texts, fonts and layouts are the same, to
// the byte, as those of the staged way of building them: every quad added
// to the builder, one glyph lookup per character, the builder sorting and
// writing the quads at the end. That way is kept here as the reference, and
// so is the wrap that reads every element into a word before adding it: the
// layout's boxes and lines are the same as its own, to the bit.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/objects/RichText.h"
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

// ---- The reference wrap: every element read, copied into its word and added one by one

// One element with the style of its span, its width in that style and,
// for a character, its code point.
struct ReferenceElement {
    const IElement* mpElement;   // null for a character of a span of characters
    const TextStyle* mpStyle;
    float mWidth;
    uint32_t mCodePoint;
    bool mbCharacter;

    bool IsWhitespace() const {
        return mbCharacter ? mCodePoint == ' ' || mCodePoint == '\t' : mpElement->IsWhitespace();
    }
    bool IsLineBreak() const {
        return mbCharacter ? mCodePoint == '\n' || mCodePoint == '\r' : mpElement->IsLineBreak();
    }
    void AddTo(InlineBoxBuilder& builder) const {
        if (mbCharacter)
            builder.AddCharacter(mCodePoint, mWidth, *mpStyle);
        else
            mpElement->AddTo(builder, *mpStyle);
    }
};

// Always true when either element is not a character (an image).
bool ReferenceCanBreak(const ReferenceElement& current, const ReferenceElement& next) {
    return !current.mbCharacter || !next.mbCharacter || CanBreakBetween(current.mCodePoint, next.mCodePoint);
}

// Walks the elements of all spans in order, each read and measured once
// (one ahead, for Peek). The span's font is resolved once per span, not per
// character.
class ReferenceCursor {
public:
    explicit ReferenceCursor(const ElementSpanList& spans) : mSpans(spans) {
        SkipEmptySpans();
        ReadNext();
    }

    bool AtEnd() const { return mSpan >= mSpans.size(); }
    // Null at the end.
    const ReferenceElement* Peek() const { return AtEnd() ? nullptr : &mNext; }
    ReferenceElement Take() {
        const ReferenceElement taken = mNext;
        ++mElement;
        SkipEmptySpans();
        ReadNext();
        return taken;
    }

private:
    // Moves to the next span with elements and reads what its elements share.
    void SkipEmptySpans() {
        if (mElement < mSpanCount)
            return;
        if (mpSpan) {
            ++mSpan;
            mElement = 0;
        }
        for (; mSpan < mSpans.size(); ++mSpan) {
            mpSpan = mSpans[mSpan].Get();
            mSpanCount = mpSpan->GetCount();
            if (mSpanCount > 0) {
                mpStyle = &mpSpan->GetStyle();
                mpCodePoints = mpSpan->GetCodePoints();
                mpFont = nullptr;
                mbFontResolved = false;
                std::fill(std::begin(mbAdvanceKnown), std::end(mbAdvanceKnown), false);
                return;
            }
        }
    }

    void ReadNext() {
        if (AtEnd())
            return;
        // A span of characters is read from its code points, without a
        // virtual call; a character needs no element.
        const IElement* element = nullptr;
        const TextElement* character = nullptr;
        if (!mpCodePoints) {
            element = &mpSpan->GetElement(mElement);
            character = element->AsTextElement();
        }
        // Made in a local and stored whole.
        ReferenceElement next{element, mpStyle, 0.0f, 0, false};
        if (mpCodePoints || character) {
            next.mbCharacter = true;
            next.mCodePoint = mpCodePoints ? mpCodePoints[mElement] : character->GetCodePoint();
            if (!mbFontResolved) {
                mpFont = mpStyle->mhFont.Get();
                mbFontResolved = true;
            }
            if (mpFont)
                next.mWidth = GetAdvance(next.mCodePoint);
        } else {
            next.mWidth = element->GetWidth(*mpStyle);
        }
        mNext = next;
    }

    // The advance of a character of the span in its font, each code below
    // kKnownAdvances looked up once per span.
    float GetAdvance(uint32_t codePoint) {
        if (codePoint >= kKnownAdvances)
            return GetCharacterAdvance(*mpFont, codePoint, *mpStyle);
        if (!mbAdvanceKnown[codePoint]) {
            mAdvances[codePoint] = GetCharacterAdvance(*mpFont, codePoint, *mpStyle);
            mbAdvanceKnown[codePoint] = true;
        }
        return mAdvances[codePoint];
    }

    static constexpr uint32_t kKnownAdvances = 128;

    const ElementSpanList& mSpans;
    size_t mSpan = 0;
    int32_t mElement = 0;
    // The current span, its element count and style, and its font once a
    // character needed it.
    const IElementSpan* mpSpan = nullptr;
    int32_t mSpanCount = 0;
    const TextStyle* mpStyle = nullptr;
    const uint32_t* mpCodePoints = nullptr;   // the span's, when all are characters
    const Font* mpFont = nullptr;
    bool mbFontResolved = false;
    bool mbAdvanceKnown[kKnownAdvances] = {};
    float mAdvances[kKnownAdvances] = {};
    ReferenceElement mNext{};
};

struct ReferenceWord {
    std::vector<ReferenceElement> mElements;
    float mWidth = 0.0f;
    bool mbTaken = false;                  // an element was taken, if only a skipped space
    bool mbEndedByLineBreak = false;
    const TextStyle* mpBreakStyle = nullptr;   // the line break's style
};

// The elements up to the next break opportunity, or the line break that
// comes next, into word (its element list reused from word to word).
// Leading spaces of a line are skipped when trimming.
void ReferenceCollectWord(ReferenceCursor& cursor, float lineWidth, bool bTrimLeading, ReferenceWord& word) {
    word.mElements.clear();
    word.mWidth = 0.0f;
    word.mbTaken = false;
    word.mbEndedByLineBreak = false;
    word.mpBreakStyle = nullptr;
    // In a local: the element stores cannot change it.
    float width = 0.0f;
    while (!cursor.AtEnd()) {
        ReferenceElement taken = cursor.Take();
        word.mbTaken = true;
        if (taken.IsWhitespace() && bTrimLeading && lineWidth <= 0.0f && word.mElements.empty())
            continue;
        if (taken.IsLineBreak()) {
            word.mbEndedByLineBreak = true;
            word.mpBreakStyle = taken.mpStyle;
            break;
        }
        word.mElements.push_back(taken);
        width += taken.mWidth;
        const ReferenceElement* const next = cursor.Peek();
        if (!next || ReferenceCanBreak(taken, *next))
            break;
    }
    word.mWidth = width;
}

// Emits the elements, leaving out the leading whitespace when asked;
// returns the width left out.
float ReferenceEmitElements(InlineBoxBuilder& builder, const ReferenceElement* first, const ReferenceElement* last,
                   bool bDropLeading) {
    float dropped = 0.0f;
    for (; first != last && bDropLeading && first->IsWhitespace(); ++first)
        dropped += first->mWidth;
    while (first != last) {
        // Characters of one style go in together.
        const ReferenceElement* run = first;
        while (run != last && run->mbCharacter && run->mpStyle == first->mpStyle)
            ++run;
        if (run == first) {
            first->AddTo(builder);
            ++first;
            continue;
        }
        builder.AddCharacters(
            size_t(run - first), *first->mpStyle, [first](size_t i) { return first[i].mCodePoint; },
            [first](size_t i) { return first[i].mWidth; });
        first = run;
    }
    return dropped;
}

// Wraps the elements into boxes, a line-break box wherever a line ends.
// The fit is strict: a word as wide as the space left goes to the next line.
void ReferenceWrapIntoLines(InlineBoxList& boxes, const ElementSpanList& spans, bool bTrimLeading, bool bWrap, float width) {
    InlineBoxBuilder builder(boxes);
    size_t elements = 0;
    for (const Ptr<IElementSpan>& span : spans)
        elements += size_t(span->GetCount());
    builder.Reserve(elements);
    ReferenceCursor cursor(spans);
    float lineWidth = 0.0f;
    ReferenceWord word;
    for (;;) {
        ReferenceCollectWord(cursor, lineWidth, bTrimLeading, word);
        if (!word.mbTaken)
            break;
        if (word.mbEndedByLineBreak) {
            builder.SetStyle(*word.mpBreakStyle);
            builder.AddLineBreak();
            lineWidth = 0.0f;
            continue;
        }
        const ReferenceElement* const begin = word.mElements.data();
        const ReferenceElement* const end = begin + word.mElements.size();
        if (!bWrap || lineWidth + word.mWidth < width) {
            const float dropped = ReferenceEmitElements(builder, begin, end, bTrimLeading && lineWidth <= 0.0f);
            lineWidth += word.mWidth - dropped;
            continue;
        }
        if (word.mWidth < width) {
            builder.AddLineBreak();
            lineWidth = word.mWidth - ReferenceEmitElements(builder, begin, end, bTrimLeading);
            continue;
        }
        // Wider than any line: split it where the lines end. An element that
        // cannot stand on an empty line is left out, and leaves no empty line.
        for (const ReferenceElement* next = begin; next != end;) {
            const ReferenceElement* taken = next;
            float takenWidth = 0.0f;
            while (taken != end) {
                const float elementWidth = taken->mWidth;
                if (!(lineWidth + takenWidth + elementWidth < width))
                    break;
                takenWidth += elementWidth;
                ++taken;
            }
            bool bPlaced = false;
            if (taken == next) {
                if (lineWidth <= 0.0f || !(next->mWidth < width))
                    ++next;
            } else {
                lineWidth += takenWidth - ReferenceEmitElements(builder, next, taken, bTrimLeading && lineWidth <= 0.0f);
                next = taken;
                bPlaced = true;
            }
            if (next != end && (bPlaced || lineWidth > 0.0f)) {
                builder.SetStyle(*next->mpStyle);
                builder.AddLineBreak();
                lineWidth = 0.0f;
            }
        }
    }
    builder.Flush();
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

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

void ExpectSameLine(const TextLine& expected, const TextLine& actual) {
    EXPECT_EQ(Bits(expected.mWidth), Bits(actual.mWidth));
    EXPECT_EQ(Bits(expected.mHeight), Bits(actual.mHeight));
    EXPECT_EQ(Bits(expected.mDescent), Bits(actual.mDescent));
    EXPECT_EQ(Bits(expected.mBaseHeight), Bits(actual.mBaseHeight));
    EXPECT_EQ(expected.mGlyphCount, actual.mGlyphCount);
    ASSERT_EQ(expected.mBoxes.size(), actual.mBoxes.size());
    for (size_t i = 0; i < expected.mBoxes.size(); ++i) {
        SCOPED_TRACE(i);
        const IInlineBox& a = *expected.mBoxes[i];
        const IInlineBox& b = *actual.mBoxes[i];
        EXPECT_EQ(a.IsLineBreak(), b.IsLineBreak());
        EXPECT_EQ(Bits(a.GetWidth()), Bits(b.GetWidth()));
        EXPECT_EQ(Bits(a.GetHeight()), Bits(b.GetHeight()));
        EXPECT_EQ(Bits(a.GetDescent()), Bits(b.GetDescent()));
        const auto* const textA = dynamic_cast<const TextInlineBox*>(&a);
        const auto* const textB = dynamic_cast<const TextInlineBox*>(&b);
        ASSERT_EQ(textA == nullptr, textB == nullptr);
        if (!textA)
            continue;
        const std::span<const uint32_t> codesA = textA->GetCodePoints();
        const std::span<const uint32_t> codesB = textB->GetCodePoints();
        EXPECT_TRUE(std::equal(codesA.begin(), codesA.end(), codesB.begin(), codesB.end()));
        EXPECT_TRUE(textA->GetStyle() == textB->GetStyle());
    }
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

// Random texts in every alignment, wrapped narrow, wide or not at all, make
// the reference wrap's boxes and lines: words across style tags, words wider
// than a line, line breaks, spaces trimmed where lines begin and end.
TEST_F(GlyphBuildEquivalenceTest, RandomTextsWrapAsTheElementByElementWay) {
    const bool bLeadingFix = RenderDevice::GetRenderPrefs().mbTextLeadingFix;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        TextStyle style;
        style.mhFont = MakeFont(random, "wrap" + std::to_string(seed));
        style.mGlyphScale = Pick(random, 0.5f, 2.0f);
        style.mKerning = Pick(random, 0.8f, 1.2f);
        const String text(RandomText(random, 20 + random() % 400));
        const uint32_t widthPick = random() % 4;
        const float wrap = widthPick == 0 ? 0.0f : widthPick == 1 ? Pick(random, 5.0f, 40.0f) : Pick(random, 40.0f, 400.0f);
        const int32_t alignment = int32_t(random() % 4);
        TextLayout layout;
        layout.SetFont(style.mhFont);
        layout.SetText(text);
        layout.SetWrapWidth(wrap);
        layout.SetGlyphScale(style.mGlyphScale);
        layout.SetKerning(style.mKerning);
        layout.SetAlignment(alignment);

        ElementSpanList spans;
        ParseRichText(text, style, spans);
        InlineBoxList boxes;
        ReferenceWrapIntoLines(boxes, spans, alignment <= TextLayout::eAlignment_Right, wrap > 0.0f, wrap);
        const bool bTrimTrailing =
            alignment == TextLayout::eAlignment_Centered || alignment == TextLayout::eAlignment_Right;
        std::vector<TextLine> expected;
        for (size_t first = 0, consumed = 0; first < boxes.size(); first += consumed)
            expected.push_back(
                TextLayout::BuildLine(boxes, first, bTrimTrailing, style.mLeading, bLeadingFix, consumed));

        std::vector<const TextLine*> actual;
        for (int32_t page = 0; page < layout.GetNumPages(); ++page)
            for (const TextLine& line : layout.GetPage(page)->mLines)
                actual.push_back(&line);
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameLine(expected[i], *actual[i]);
            if (HasFatalFailure())
                return;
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
