#pragma once

// Rich text as the text layout reads it: elements (one character or one
// inline image) that it measures and wraps, and element spans, runs of
// elements sharing one style, which the parser makes of a text with markup.
// Main thread; only the spans' reference counts are atomic.
//
// Markup, read from UTF-8 text:
//   \x       the character x as plain text, whatever it is; a backslash that
//            ends the text is dropped
//   ^k:v^    sets the style attribute k (TextStyle.h) to v from here on;
//            ^k:^ gives k back its starting value, ^^ the whole style
//   <name:n> the texture name(.d3dtx) inline, raised by n (0 without ":n")
// Tag contents are raw bytes, key, value and name trimmed of white space.
// Only the one-byte forms of '\', '^' and '<' are markup.
// Line feeds and carriage returns are plain characters that break lines.
// A tag that is not closed, or a style tag with content but no ":", ends
// the text there. An image that is not a plain name or cannot be loaded is
// left out.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/objects/TextStyle.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class InlineBoxBuilder;
class TextElement;

class IElement {
public:
    virtual ~IElement() = default;
    // A text element '\n' or '\r'.
    virtual bool IsLineBreak() const = 0;
    // A text element ' ' or '\t'.
    virtual bool IsWhitespace() const = 0;
    // Advance width of the element in that style.
    virtual float GetWidth(const TextStyle& style) const = 0;
    // Hands the element to the builder: a character or an image.
    virtual void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const = 0;
    // The one kind the layout tests: null unless a text element.
    virtual const TextElement* AsTextElement() const { return nullptr; }
};

class TextElement final : public IElement {
public:
    explicit TextElement(uint32_t codePoint) : mCodePoint(codePoint) {}

    bool IsLineBreak() const override { return mCodePoint == '\n' || mCodePoint == '\r'; }
    bool IsWhitespace() const override { return mCodePoint == ' ' || mCodePoint == '\t'; }
    // The advance of the glyph the style's font gives, times kerning and
    // glyph scale; 0 when the font cannot be had.
    float GetWidth(const TextStyle& style) const override;
    void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const override;
    const TextElement* AsTextElement() const override { return this; }

    uint32_t GetCodePoint() const { return mCodePoint; }

private:
    uint32_t mCodePoint;
};

class ImageElement final : public IElement {
public:
    ImageElement(const Handle<K3Texture>& texture, float offset) : mhTexture(texture), mOffset(offset) {}

    bool IsLineBreak() const override { return false; }
    bool IsWhitespace() const override { return false; }
    // The texture's width times the image scale; 0 when it cannot be had.
    float GetWidth(const TextStyle& style) const override;
    void AddTo(InlineBoxBuilder& builder, const TextStyle& style) const override;

private:
    Handle<K3Texture> mhTexture;
    float mOffset;   // raises the image above the baseline
};

// A run of elements in one style, shared by reference count.
class IElementSpan {
public:
    virtual ~IElementSpan() = default;
    virtual const TextStyle& GetStyle() const = 0;
    // No bounds test: index below GetCount.
    virtual const IElement& GetElement(int32_t index) const = 0;
    virtual int32_t GetCount() const = 0;
    // The elements' code points, one array, when all are characters; null
    // otherwise.
    virtual const uint32_t* GetCodePoints() const { return nullptr; }

    int32_t ModifyRefCount(int32_t delta) { return AdjustRefCountDestroyAtZero(this, mRefCount, delta); }

private:
    RefCount mRefCount;
};

inline void PtrModifyRefCount(IElementSpan* span, int32_t delta) { span->ModifyRefCount(delta); }

class TextElementSpan final : public IElementSpan {
public:
    TextElementSpan(const TextStyle& style, std::vector<uint32_t> codePoints)
        : mStyle(style), mCodePoints(std::move(codePoints)) {}

    const TextStyle& GetStyle() const override { return mStyle; }
    const IElement& GetElement(int32_t index) const override;
    int32_t GetCount() const override { return int32_t(mCodePoints.size()); }
    const uint32_t* GetCodePoints() const override { return mCodePoints.data(); }

private:
    TextStyle mStyle;
    std::vector<uint32_t> mCodePoints;
    // One per code point, made on the first GetElement: the layout reads the
    // code points.
    mutable std::vector<TextElement> mElements;
};

class ImageElementSpan final : public IElementSpan {
public:
    ImageElementSpan(const TextStyle& style, const Handle<K3Texture>& texture, float offset)
        : mStyle(style), mElement(texture, offset) {}

    const TextStyle& GetStyle() const override { return mStyle; }
    const IElement& GetElement(int32_t) const override { return mElement; }
    int32_t GetCount() const override { return 1; }

private:
    TextStyle mStyle;
    ImageElement mElement;
};

// Advance of the character's glyph in the font, times the style's kerning
// and glyph scale: what a text element and a text box measure.
inline float GetCharacterAdvance(const Font& font, uint32_t codePoint, const TextStyle& style) {
    return font.GetGlyph(int32_t(codePoint)).mXAdvance * style.mKerning * style.mGlyphScale;
}

using ElementSpanList = std::vector<Ptr<IElementSpan>>;

// Appends the spans of the marked-up text, in text order: one for each run
// of characters between tags and one for each image, each with a copy of
// the style in force there, which starts as style.
void ParseRichText(const String& text, const TextStyle& style, ElementSpanList& spans);

// The character that starts at position, which moves past it. A lead byte
// of 2 to 4 bytes takes the low bits of that many following bytes as they
// are; a stray continuation byte, an invalid lead byte or a sequence cut
// short by the end of the text is a character of the byte's value.
// Position must be below the text's size.
uint32_t NextCodePoint(const String& text, size_t& position);

// Appends the character as 1 to 4 UTF-8 bytes; any value below 2^21 is
// written by its bits, surrogates included.
void AppendUtf8(String& text, uint32_t codePoint);
