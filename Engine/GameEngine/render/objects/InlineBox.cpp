#include "GameEngine/render/objects/InlineBox.h"

#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/RichText.h"

#include <algorithm>

namespace {

// The quad of a rectangle from (left, bottom) to (right, top), its top edge
// pushed right by skew; texture coordinates from the rectangle given.
GlyphQuad MakeGlyphQuad(float left, float right, float bottom, float top, float skew, const TRect<float>& uv,
                        uint32_t color) {
    return {{left + skew, left, right, right + skew}, top, bottom, uv, color};
}

GlyphQuad OffsetGlyphQuad(GlyphQuad quad, float dx, float dy, uint32_t color) {
    for (float& x : quad.mX)
        x += dx;
    quad.mTop += dy;
    quad.mBottom += dy;
    quad.mColor = color;
    return quad;
}

} // namespace

FontLineMetrics FontLineMetrics::Of(const TextStyle& style) {
    FontLineMetrics metrics;
    if (const Font* const font = style.mhFont.Get()) {
        metrics.mHeight = font->mHeight * style.mGlyphScale;
        metrics.mDescent = (font->mHeight - font->mBase) * style.mGlyphScale;
    }
    return metrics;
}

TextInlineBox::TextInlineBox(const std::vector<uint32_t>& codePoints, const TextStyle& style)
    : mStyle(style), mCodePoints(codePoints), mMetrics(FontLineMetrics::Of(style)) {
    if (const Font* const font = mStyle.mhFont.Get()) {
        for (const uint32_t codePoint : mCodePoints)
            mWidth += GetCharacterAdvance(*font, codePoint, mStyle);
    }
}

float TextInlineBox::GetTrailingWhitespaceWidth() const {
    const Font* const font = mStyle.mhFont.Get();
    float width = 0.0f;
    for (auto it = mCodePoints.rbegin(); font && it != mCodePoints.rend() && (*it == ' ' || *it == '\t'); ++it)
        width += GetCharacterAdvance(*font, *it, mStyle);
    return width;
}

void TextInlineBox::Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const {
    Font* const font = mStyle.mhFont.Get();
    if (!font)
        return;
    builder.AddResource(mStyle.mhFont);
    const float scale = mStyle.mGlyphScale;
    // The box sits with its baseline on the line's unless it hangs lower
    // (FontLineMetrics::GetDrop); the font's top is mBase above its baseline.
    const float top = originY + std::min(mMetrics.mDescent, base) + font->mBase * scale;
    const uint32_t color = ColorToVertexColor(mStyle.mColor);
    const uint32_t shadowColor = ColorToVertexColor(mStyle.mShadowColor);
    const bool bShadow = HasShadow();
    // Style values in locals: the quads written cannot change them.
    const float kerning = mStyle.mKerning;
    const float skew = mStyle.mSkew;
    const float shadowOffset = mStyle.mShadowHeight;
    // Glyphs of a run mostly share one page: its texture and run key are
    // looked up when it changes (the key only for a glyph of the batch).
    int32_t pageIndex = -1;
    K3Texture* page = nullptr;
    int32_t key = 0;
    float x = penX;
    for (const uint32_t codePoint : mCodePoints) {
        const Font::GlyphInfo& glyph = font->GetGlyph(int32_t(codePoint));
        if (glyph.mWidth > 0.0f && glyph.mHeight > 0.0f && codePoint != ' ' && codePoint != '\t' &&
            builder.HoldsGlyph(glyphIndex)) {
            const float left = x + glyph.mXOffset * scale;
            const float glyphTop = top - glyph.mYOffset * scale;
            const float height = glyph.mHeight * scale;
            const GlyphQuad quad = MakeGlyphQuad(left, left + glyph.mWidth * scale, glyphTop - height, glyphTop,
                                                 skew * height, glyph.mGlyph, color);
            if (glyph.mTexturePage != pageIndex) {
                pageIndex = glyph.mTexturePage;
                page = font->GetTexturePage(pageIndex);
                key = 0;
            }
            if (key == 0)
                key = builder.GetKey(page, font->mIsDistanceField);
            if (bShadow) {
                builder.AddQuad(glyphIndex, true, key,
                                OffsetGlyphQuad(quad, shadowOffset, -shadowOffset, shadowColor));
            }
            builder.AddQuad(glyphIndex, false, key, quad);
        }
        // GetCharacterAdvance without a second lookup.
        x += glyph.mXAdvance * kerning * scale;
        ++glyphIndex;
    }
}

String TextInlineBox::GetText() const {
    String text;
    for (const uint32_t codePoint : mCodePoints)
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
    if (!image)
        return;
    builder.AddResource(mhTexture);
    const float bottom = originY + GetBottom(base);
    const TRect<float> whole{0.0f, 1.0f, 0.0f, 1.0f};
    builder.AddGlyph(glyphIndex, false,
                     MakeGlyphQuad(penX, penX + mWidth, bottom, bottom + mHeight, 0.0f, whole,
                                   ColorToVertexColor(mStyle.mImageColor)),
                     image, false);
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
    mBoxes.emplace_back(new LineBreakInlineBox(mpStyle ? *mpStyle : TextStyle()));
}

void InlineBoxBuilder::Flush() {
    if (mPending.empty())
        return;
    mBoxes.emplace_back(new TextInlineBox(mPending, mpStyle ? *mpStyle : TextStyle(), mPendingWidth));
    mPending.clear();
    mPendingWidth = 0.0f;
}
