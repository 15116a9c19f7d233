#include "GameEngine/render/objects/InlineBox.h"

#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/RichText.h"


FontLineMetrics FontLineMetrics::Of(const TextStyle& style) {
    FontLineMetrics metrics;
    if (const Font* const font = style.mhFont.Get()) {
        metrics.mHeight = font->mHeight * style.mGlyphScale;
        metrics.mDescent = (font->mHeight - font->mBase) * style.mGlyphScale;
    }
    return metrics;
}

TextInlineBox::TextInlineBox(std::span<const uint32_t> codePoints, const TextStyle& style)
    : mStyle(style), mpStore(new CodePointStore), mCount(codePoints.size()), mMetrics(FontLineMetrics::Of(style)) {
    mpStore->mCodePoints.assign(codePoints.begin(), codePoints.end());
    if (const Font* const font = mStyle.mhFont.Get()) {
        for (const uint32_t codePoint : codePoints)
            mWidth += GetCharacterAdvance(*font, codePoint, mStyle);
    }
}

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
    const float lineHeight = font->mHeight;
    const GlyphQuadKind kind = font->mIsDistanceField ? GlyphQuadKind::DistanceField : GlyphQuadKind::Glyph;
    const uint32_t color = ColorToVertexColor(mStyle.mColor);
    const uint32_t shadowColor = ColorToVertexColor(mStyle.mShadowColor);
    const bool bShadow = HasShadow();
    // Style values in locals: the quads written cannot change them.
    const float scale = mStyle.mGlyphScale;
    const float kerning = mStyle.mKerning;
    const float skew = mStyle.mSkew;
    const float shadowOffset = mStyle.mShadowHeight;
    // Glyphs of a run mostly share one page: its texture, half texel and run
    // key are looked up when it changes (the key only for a glyph of the
    // batch).
    int32_t pageIndex = -1;
    K3Texture* page = nullptr;
    HalfTexel half;
    int32_t key = 0;
    float x = penX;
    for (const uint32_t codePoint : GetCodePoints()) {
        const Font::GlyphInfo& glyph = font->GetGlyph(int32_t(codePoint));
        if (glyph.mWidth > 0.0f && glyph.mHeight > 0.0f && codePoint != ' ' && codePoint != '\t' &&
            builder.HoldsGlyph(glyphIndex)) {
            if (glyph.mTexturePage != pageIndex) {
                pageIndex = glyph.mTexturePage;
                page = font->GetTexturePage(pageIndex);
                half = page ? HalfTexel::Of(*page) : HalfTexel();
                key = 0;
            }
            // A glyph on a page the font lacks draws nothing.
            if (page) {
                if (key == 0)
                    key = builder.GetKey(page, kind);
                const GlyphQuad quad = GlyphQuad::MakeGlyph(glyph, half, lineHeight, x, lineY, skew, scale, color);
                if (bShadow)
                    builder.AddQuad(glyphIndex, true, key, quad.Offset(shadowOffset, -shadowOffset, shadowColor));
                builder.AddQuad(glyphIndex, false, key, quad);
            }
        }
        // GetCharacterAdvance without a second lookup.
        x += glyph.mXAdvance * kerning * scale;
        ++glyphIndex;
    }
}

String TextInlineBox::GetText() const {
    String text;
    for (const uint32_t codePoint : GetCodePoints())
        AppendUtf8(text, codePoint);
    return text;
}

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
    const GlyphQuad quad = GlyphQuad::MakeImage(*image, penX, originY + GetBottom(base), mStyle.mImageScale,
                                                ColorToVertexColor(mStyle.mImageColor));
    if (HasShadow()) {
        const float offset = mStyle.mShadowHeight;
        builder.AddGlyph(glyphIndex, true, quad.Offset(offset, -offset, ColorToVertexColor(mStyle.mShadowColor)),
                         image, GlyphQuadKind::Image);
    }
    builder.AddGlyph(glyphIndex, false, quad, image, GlyphQuadKind::Image);
}

const TextStyle& InlineBoxBuilder::GetStyle() const {
    static const TextStyle kDefaultStyle;
    return mpStyle ? *mpStyle : kDefaultStyle;
}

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
    Flush();
    mBoxes.emplace_back(new ImageInlineBox(texture, offset, style));
}

void InlineBoxBuilder::AddLineBreak() {
    Flush();
    mBoxes.emplace_back(new LineBreakInlineBox(GetStyle()));
}

void InlineBoxBuilder::Flush() {
    const size_t end = mpStore->mCodePoints.size();
    if (end == mPendingFirst)
        return;
    mBoxes.emplace_back(new TextInlineBox(mpStore, mPendingFirst, end - mPendingFirst, GetStyle(), mPendingWidth));
    mPendingFirst = end;
    mPendingWidth = 0.0f;
}
