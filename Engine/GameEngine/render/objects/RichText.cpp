#include "GameEngine/render/objects/RichText.h"

#include "GameEngine/render/objects/InlineBox.h"

float TextElement::GetWidth(const TextStyle& style) const {
    const Font* const font = style.mhFont.Get();
    return font ? GetCharacterAdvance(*font, mCodePoint, style) : 0.0f;
}

void TextElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    builder.AddCharacter(mCodePoint, style);
}

float ImageElement::GetWidth(const TextStyle& style) const {
    const K3Texture* const texture = mhTexture.Get();
    return texture ? float(texture->mWidth) * style.mImageScale : 0.0f;
}

void ImageElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    builder.AddImage(mhTexture, mOffset, style);
}

TextElementSpan::TextElementSpan(const TextStyle& style, const String& text) : mStyle(style) {
    mCodePoints.reserve(text.size());
    for (size_t position = 0; position < text.size();) {
        // Most characters are one byte.
        const uint8_t byte = uint8_t(text[position]);
        if (byte < 0x80) {
            mCodePoints.push_back(byte);
            ++position;
        } else {
            mCodePoints.push_back(NextCodePoint(text, position));
        }
    }
}

const IElement& TextElementSpan::GetElement(int32_t index) const {
    if (mElements.empty()) {
        mElements.reserve(mCodePoints.size());
        for (const uint32_t codePoint : mCodePoints)
            mElements.emplace_back(codePoint);
    }
    return mElements[size_t(index)];
}

void ParseRichText(const String& text, const TextStyle& style, ElementSpanList& spans) {
    // Every byte position starts a character: a text with bytes has one.
    if (!text.empty())
        spans.emplace_back(new TextElementSpan(style, text));
}

uint32_t NextCodePoint(const String& text, size_t& position) {
    const uint8_t lead = uint8_t(text[position]);
    size_t length = 1;
    uint32_t codePoint = lead;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07u;
    }
    if (length > text.size() - position) {
        ++position;
        return lead;
    }
    for (size_t i = 1; i < length; ++i)
        codePoint = codePoint << 6 | (uint8_t(text[position + i]) & 0x3Fu);
    position += length;
    return codePoint;
}

void AppendUtf8(String& text, uint32_t codePoint) {
    if (codePoint < 0x80) {
        text.push_back(char(codePoint));
        return;
    }
    // Continuation bytes after the lead, six bits each.
    int continuations;
    uint8_t lead;
    if (codePoint < 0x800) {
        continuations = 1;
        lead = 0xC0;
    } else if (codePoint < 0x10000) {
        continuations = 2;
        lead = 0xE0;
    } else {
        continuations = 3;
        lead = 0xF0;
    }
    text.push_back(char(lead | ((codePoint >> (6 * continuations)) & (0x3Fu >> continuations))));
    for (int i = continuations - 1; i >= 0; --i)
        text.push_back(char(0x80 | ((codePoint >> (6 * i)) & 0x3Fu)));
}
