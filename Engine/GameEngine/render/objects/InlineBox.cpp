#include "GameEngine/render/objects/InlineBox.h"

#include "GameEngine/render/objects/RichText.h"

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

void InlineBoxBuilder::SetStyle(const TextStyle& style) {
    // Characters of one span come with the span's own style: no compare.
    if (mpStyle == &style || (mpStyle && *mpStyle == style))
        return;
    Flush();
    mpStyle = &style;
}

void InlineBoxBuilder::AddCharacter(uint32_t codePoint, const TextStyle& style) {
    SetStyle(style);
    mPending.push_back(codePoint);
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
    mBoxes.emplace_back(new TextInlineBox(mPending, mpStyle ? *mpStyle : TextStyle()));
    mPending.clear();
}
