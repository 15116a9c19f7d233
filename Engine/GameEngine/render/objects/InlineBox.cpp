/*
 * Turns styled text, images and line breaks into measured boxes and writes their glyph quads. The
 * builder gathers characters in one shared code point store, and each flush makes the range added
 * since the last one a text box, so characters still pending at the end need a final Flush.
 * CountQuads applies the same font, page and batch tests as Emit, which keeps its count equal to
 * the quads written; a change to one must be made in the other.
 */
#include "GameEngine/render/objects/InlineBox.h"

#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/RichText.h"


// With a font height of 40, a base of 30 and a glyph scale of 0.5, the height is 20 and the
// descent (40 - 30) * 0.5 = 5.
FontLineMetrics FontLineMetrics::Of(const TextStyle& style) {
    FontLineMetrics metrics;
    if (const Font* const font = style.mhFont.Get()) {
        metrics.mHeight = font->mHeight * style.mGlyphScale;
        metrics.mDescent = (font->mHeight - font->mBase) * style.mGlyphScale;
    }
    return metrics;
}

// Makes a store of its own, so mFirst stays 0. Without a font the width stays 0, but the
// characters still count.
TextInlineBox::TextInlineBox(std::span<const uint32_t> codePoints, const TextStyle& style)
    : mStyle(style), mpStore(new CodePointStore), mCount(codePoints.size()), mMetrics(FontLineMetrics::Of(style)) {
    mpStore->mCodePoints.assign(codePoints.begin(), codePoints.end());
    if (const Font* const font = mStyle.mhFont.Get()) {
        for (const uint32_t codePoint : codePoints)
            mWidth += GetCharacterAdvance(*font, codePoint, mStyle);
    }
}

// Only mCount shrinks: the code points stay in the store, which other boxes may share. "ab"
// followed by a space and a tab goes from 4 characters to 2. Without a font the characters are
// still dropped and the answer is 0.
float TextInlineBox::TrimTrailingWhitespace() {
    const Font* const font = mStyle.mhFont.Get();
    float width = 0.0f;
    const uint32_t* const codePoints = GetCodePoints().data();
    for (; mCount > 0 && (codePoints[mCount - 1] == ' ' || codePoints[mCount - 1] == '\t'); --mCount) {
        if (font)
            width += GetCharacterAdvance(*font, codePoints[mCount - 1], mStyle);
    }
    mWidth -= width;
    return width;
}

void TextInlineBox::Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const {
    Font* const font = mStyle.mhFont.Get();
    if (!font)
        return;
    builder.AddResource(mStyle.mhFont);
    // The box sits with its baseline on the line's unless it hangs lower
    // (FontLineMetrics::GetDrop): the bottom of the box's own line.
    const float lineY = originY - mMetrics.GetDrop(base);
    const GlyphQuadKind kind = font->mIsDistanceField ? GlyphQuadKind::DistanceField : GlyphQuadKind::Glyph;
    const uint32_t color = ColorToVertexColor(mStyle.mColor);
    const uint32_t shadowColor = ColorToVertexColor(mStyle.mShadowColor);
    const bool bShadow = HasShadow();
    // Style values in locals: the quads written cannot change them.
    const float lean = mStyle.mSkew * mStyle.mGlyphScale;
    const float shadowOffset = mStyle.mShadowHeight;
    PlacedGlyphTable& placed = builder.GetPlacedGlyphs();
    // The table must be set to this font, scale and kerning before any Get, since the builder's
    // table serves boxes of other styles too.
    placed.Use(*font, mStyle.mGlyphScale, mStyle.mKerning);
    // Glyphs of a run mostly share one page: its run key is looked up when
    // it changes, and only for a glyph of the batch.
    K3Texture* keyPage = nullptr;
    int32_t key = 0;
    // Cursors in locals: the vertex stores cannot move them.
    GlyphBuilder::DirectCursor cursor = builder.GetDirectCursor();
    const bool bDirect = cursor.mpMain != nullptr;
    float x = penX;
    for (const uint32_t codePoint : GetCodePoints()) {
        const PlacedGlyph& glyph = placed.Get(codePoint);
        // A glyph without a page or outside the batch writes nothing, but the pen and the index
        // still move on below. Glyph indexes therefore count characters, spaces included, not
        // quads.
        if (glyph.mpPage && builder.HoldsGlyph(glyphIndex)) {
            if (glyph.mpPage != keyPage) {
                keyPage = glyph.mpPage;
                key = builder.GetKey(keyPage, kind);
            }
            const GlyphQuad quad = glyph.MakeQuad(x, lineY, lean, color);
            if (bDirect) {
                if (bShadow) {
                    // Each quad is four corners, so the corner cursors step by 4, while the
                    // texture keys are stored by glyph index.
                    quad.Offset(shadowOffset, -shadowOffset, shadowColor).WriteCorners(cursor.mpShadow);
                    cursor.mpShadow += 4;
                    cursor.mpShadowTextures[glyphIndex] = key;
                }
                quad.WriteCorners(cursor.mpMain);
                cursor.mpMain += 4;
                cursor.mpMainTextures[glyphIndex] = key;
            } else {
                if (bShadow)
                    builder.AddQuad(glyphIndex, true, key, quad.Offset(shadowOffset, -shadowOffset, shadowColor));
                builder.AddQuad(glyphIndex, false, key, quad);
            }
        }
        x += glyph.mAdvance;
        ++glyphIndex;
    }
    // The cursor was advanced in a local copy; handing it back lets the next box write after these
    // corners.
    if (bDirect)
        builder.SetDirectCursor(cursor);
}

void TextInlineBox::CountQuads(int32_t glyphIndex, GlyphBuilder& builder, GlyphQuadCount& count) const {
    Font* const font = mStyle.mhFont.Get();
    if (!font)
        return;
    const GlyphQuadKind kind = font->mIsDistanceField ? GlyphQuadKind::DistanceField : GlyphQuadKind::Glyph;
    const bool bShadow = HasShadow();
    PlacedGlyphTable& placed = builder.GetPlacedGlyphs();
    placed.Use(*font, mStyle.mGlyphScale, mStyle.mKerning);
    // In locals: the sums stay in registers.
    K3Texture* first = nullptr;
    bool bMixed = false;
    int32_t quads = 0;
    const std::span<const uint32_t> codePoints = GetCodePoints();
    const int32_t end = glyphIndex + int32_t(codePoints.size());
    // Testing just the first and last glyph relies on a batch holding one contiguous range. A box
    // of 5 characters at index 10 has end 15 and tests 10 and 14.
    if (codePoints.empty() || !builder.HoldsGlyph(glyphIndex) || !builder.HoldsGlyph(end - 1)) {
        // Part of a line cut into batches: glyph by glyph.
        for (const uint32_t codePoint : codePoints) {
            K3Texture* const page = placed.Get(codePoint).mpPage;
            if (page && builder.HoldsGlyph(glyphIndex)) {
                first = first ? first : page;
                bMixed = bMixed || page != first;
                ++quads;
            }
            ++glyphIndex;
        }
    } else {
        // The whole box, without a branch on the spaces between words: the
        // pages that differ from the first one drawn leave bits in `other`.
        const uint32_t* next = codePoints.data();
        const uint32_t* const last = next + codePoints.size();
        // The increment leaves next just past the first glyph with a page, so that glyph is
        // counted here and not by the loop below.
        while (next != last && !first)
            first = placed.Get(*next++).mpPage;
        quads = first ? 1 : 0;
        uintptr_t other = 0;
        for (; next != last; ++next) {
            const uintptr_t page = reinterpret_cast<uintptr_t>(placed.Get(*next).mpPage);
            quads += page != 0 ? 1 : 0;
            // The same page gives 0 from the exclusive or. A missing page would give the bits of
            // first, so the mask clears it.
            other |= (page ^ reinterpret_cast<uintptr_t>(first)) & (page != 0 ? ~uintptr_t(0) : 0);
        }
        bMixed = other != 0;
    }
    count.Add(first, kind, bShadow, quads);
    count.mbMixed = count.mbMixed || bMixed;
}

String TextInlineBox::GetText() const {
    String text;
    for (const uint32_t codePoint : GetCodePoints())
        AppendUtf8(text, codePoint);
    return text;
}

// The offset is scaled like the size: at an image scale of 0.5, a 64 by 32 texture with offset 4
// measures 32 by 16 and rises 2.
ImageInlineBox::ImageInlineBox(const Handle<K3Texture>& texture, float offset, const TextStyle& style)
    : mStyle(style), mhTexture(texture), mOffset(offset * style.mImageScale) {
    if (const K3Texture* const image = mhTexture.Get()) {
        mWidth = float(image->mWidth) * style.mImageScale;
        mHeight = float(image->mHeight) * style.mImageScale;
    }
}

void ImageInlineBox::Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const {
    K3Texture* const image = mhTexture.Get();
    if (!image || !builder.HoldsGlyph(glyphIndex))
        return;
    builder.AddResource(mhTexture);
    // With originY 100, a base of 5 and a scaled offset of 2, the image's bottom lies at 107.
    const GlyphQuad quad = GlyphQuad::MakeImage(*image, penX, originY + GetBottom(base), mStyle.mImageScale,
                                                ColorToVertexColor(mStyle.mImageColor));
    if (HasShadow()) {
        const float offset = mStyle.mShadowHeight;
        builder.AddGlyph(glyphIndex, true, quad.Offset(offset, -offset, ColorToVertexColor(mStyle.mShadowColor)),
                         image, GlyphQuadKind::Image);
    }
    builder.AddGlyph(glyphIndex, false, quad, image, GlyphQuadKind::Image);
}

void ImageInlineBox::CountQuads(int32_t glyphIndex, GlyphBuilder& builder, GlyphQuadCount& count) const {
    if (K3Texture* const image = mhTexture.Get(); image && builder.HoldsGlyph(glyphIndex))
        count.Add(image, GlyphQuadKind::Image, HasShadow());
}

const TextStyle& InlineBoxBuilder::GetStyle() const {
    static const TextStyle kDefaultStyle;
    return mpStyle ? *mpStyle : kDefaultStyle;
}

// An equal style at another address keeps the old pointer. Otherwise Flush must come before the
// assignment, because it builds the pending box with the current style.
void InlineBoxBuilder::ChangeStyle(const TextStyle& style) {
    if (mpStyle && *mpStyle == style)
        return;
    Flush();
    mpStyle = &style;
}

void InlineBoxBuilder::AddCharacter(uint32_t codePoint, const TextStyle& style) {
    const Font* const font = style.mhFont.Get();
    AddCharacter(codePoint, font ? GetCharacterAdvance(*font, codePoint, style) : 0.0f, style);
}

void InlineBoxBuilder::AddImage(const Handle<K3Texture>& texture, float offset, const TextStyle& style) {
    SetStyle(style);
    // SetStyle flushes only when the style differs; this call ends pending text of the same style,
    // so the image keeps its place in the order.
    Flush();
    mBoxes.emplace_back(new ImageInlineBox(texture, offset, style));
}

void InlineBoxBuilder::AddLineBreak() {
    Flush();
    mBoxes.emplace_back(new LineBreakInlineBox(GetStyle()));
}

void InlineBoxBuilder::Flush() {
    const size_t end = mpStore->mCodePoints.size();
    // Nothing pending makes no box, so repeated calls are harmless.
    if (end == mPendingFirst)
        return;
    mBoxes.emplace_back(new TextInlineBox(mpStore, mPendingFirst, end - mPendingFirst, GetStyle(), mPendingWidth));
    // After 5 characters from 0 the box covers 0 to 4 and the next one starts at 5.
    mPendingFirst = end;
    mPendingWidth = 0.0f;
}
