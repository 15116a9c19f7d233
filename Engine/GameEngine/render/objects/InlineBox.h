#pragma once

// Inline boxes: the pieces of a laid-out line (a run of characters in one
// style, an inline image or a line break) and the builder the rich-text
// elements emit themselves into. The layout reads a box's measures; the
// glyph quads a box writes come with the text geometry.
//
// Coordinates: x grows right, y up; measures are font units times the
// style's scales. A box's "descent" is the part of its line height below its
// font's baseline, (font height - font base) times the glyph scale; a line
// takes the smallest non-negative descent of its boxes as its baseline b.
// A box emits its quads into a GlyphBuilder, placed as it is measured.
// Boxes are made once and never changed but for the trim of a text box that
// ends a line; main thread, atomic counts only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/objects/TextStyle.h"

#include <cstdint>
#include <span>
#include <vector>

class GlyphBuilder;
struct GlyphQuadCount;

class IInlineBox {
public:
    virtual ~IInlineBox() = default;

    // Removes the spaces and tabs that end a text box and answers their
    // width; 0 and no change for other kinds.
    virtual float TrimTrailingWhitespace() = 0;
    // The box's descent; negative (-1) for a box without a baseline.
    virtual float GetDescent() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    // Height above and (negative) depth below the origin of a line whose
    // baseline is b above that origin.
    virtual float GetTop(float b) const = 0;
    virtual float GetBottom(float b) const = 0;
    // Glyphs the box draws: its characters, 1 for an image, 0 for a break.
    virtual int32_t GetCharacterCount() const = 0;
    // Its characters as UTF-8; an image is the one character 0x1B, a break "\n".
    virtual String GetText() const = 0;
    virtual bool IsLineBreak() const { return false; }
    // Writes the box's quads with its left edge at penX, on a line whose
    // origin is at originY and whose baseline is `base` above it; its first
    // character is glyph `glyphIndex` of the builder's batch. Nothing for a
    // break.
    virtual void Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const = 0;
    // Counts the quads Emit would add with the same first glyph, and their
    // textures. Nothing for a break.
    virtual void CountQuads(int32_t glyphIndex, GlyphBuilder& builder, GlyphQuadCount& count) const = 0;
    // Whether the box also writes shadow quads.
    virtual bool HasShadow() const { return false; }

    int32_t ModifyRefCount(int32_t delta) { return AdjustRefCountDestroyAtZero(this, mRefCount, delta); }

private:
    RefCount mRefCount;
};

inline void PtrModifyRefCount(IInlineBox* box, int32_t delta) { box->ModifyRefCount(delta); }

using InlineBoxList = std::vector<Ptr<IInlineBox>>;

// The font's measures in a style: height and descent, both 0 without a font.
struct FontLineMetrics {
    float mHeight = 0.0f;
    float mDescent = 0.0f;

    static FontLineMetrics Of(const TextStyle& style);
    // A text box sits with its baseline on b when its descent reaches b, else
    // with its bottom on the line's origin: the depth it hangs below the origin.
    float GetDrop(float b) const { return mDescent > b ? mDescent - b : 0.0f; }
};

// The code points of the text boxes of one builder in one array, each box
// a range of it: a box costs no allocation of its own.
class CodePointStore {
public:
    std::vector<uint32_t> mCodePoints;

    int32_t ModifyRefCount(int32_t delta) { return AdjustRefCountDestroyAtZero(this, mRefCount, delta); }

private:
    RefCount mRefCount;
};

inline void PtrModifyRefCount(CodePointStore* store, int32_t delta) { store->ModifyRefCount(delta); }

class TextInlineBox final : public IInlineBox {
public:
    // Measures the characters in the style.
    TextInlineBox(std::span<const uint32_t> codePoints, const TextStyle& style);
    TextInlineBox(const std::vector<uint32_t>& codePoints, const TextStyle& style)
        : TextInlineBox(std::span<const uint32_t>(codePoints), style) {}
    // The store's count code points from first, their width already summed
    // in text order, as the layout measured it.
    TextInlineBox(const Ptr<CodePointStore>& store, size_t first, size_t count, const TextStyle& style, float width)
        : mStyle(style), mpStore(store), mFirst(first), mCount(count), mMetrics(FontLineMetrics::Of(style)),
          mWidth(width) {}

    float TrimTrailingWhitespace() override;
    float GetDescent() const override { return mMetrics.mDescent; }
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mMetrics.mHeight; }
    float GetTop(float b) const override { return mMetrics.mHeight - mMetrics.GetDrop(b); }
    float GetBottom(float b) const override { return -mMetrics.GetDrop(b); }
    int32_t GetCharacterCount() const override { return int32_t(mCount); }
    String GetText() const override;
    // One quad per character whose glyph has a size and lies on a page of
    // the font (spaces, tabs and the rest only advance), with a shadow quad
    // when the style has a shadow height: right and down by it, in the
    // shadow colour.
    void Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const override;
    void CountQuads(int32_t glyphIndex, GlyphBuilder& builder, GlyphQuadCount& count) const override;
    bool HasShadow() const override { return mStyle.mShadowHeight > 0.0f; }

    const TextStyle& GetStyle() const { return mStyle; }
    std::span<const uint32_t> GetCodePoints() const {
        return {mpStore->mCodePoints.data() + mFirst, mCount};
    }

private:
    TextStyle mStyle;
    Ptr<CodePointStore> mpStore;
    size_t mFirst = 0;
    size_t mCount = 0;
    FontLineMetrics mMetrics;
    float mWidth = 0.0f;
};

class ImageInlineBox final : public IInlineBox {
public:
    // Offset: the image's rise above the baseline before the image scale.
    ImageInlineBox(const Handle<K3Texture>& texture, float offset, const TextStyle& style);

    float TrimTrailingWhitespace() override { return 0.0f; }
    float GetDescent() const override { return -1.0f; }
    float GetWidth() const override { return mWidth; }
    float GetHeight() const override { return mHeight; }
    float GetTop(float b) const override { return mHeight + mOffset + b; }
    float GetBottom(float b) const override { return mOffset + b; }
    int32_t GetCharacterCount() const override { return 1; }
    String GetText() const override { return String("\x1B"); }
    // One quad of the texture in the image colour, its bottom `offset`
    // above the baseline, with a shadow quad as a text box has; nothing
    // without a texture.
    void Emit(float penX, float base, float originY, int32_t glyphIndex, GlyphBuilder& builder) const override;
    void CountQuads(int32_t glyphIndex, GlyphBuilder& builder, GlyphQuadCount& count) const override;
    bool HasShadow() const override { return mStyle.mShadowHeight > 0.0f; }

private:
    TextStyle mStyle;
    Handle<K3Texture> mhTexture;
    float mOffset = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};

class LineBreakInlineBox final : public IInlineBox {
public:
    explicit LineBreakInlineBox(const TextStyle& style) : mStyle(style), mMetrics(FontLineMetrics::Of(style)) {}

    float TrimTrailingWhitespace() override { return 0.0f; }
    float GetDescent() const override { return mMetrics.mDescent; }
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return mMetrics.mHeight; }
    float GetTop(float b) const override { return mMetrics.mHeight - mMetrics.GetDrop(b); }
    float GetBottom(float b) const override { return -mMetrics.GetDrop(b); }
    int32_t GetCharacterCount() const override { return 0; }
    String GetText() const override { return String("\n"); }
    bool IsLineBreak() const override { return true; }
    void Emit(float, float, float, int32_t, GlyphBuilder&) const override {}
    void CountQuads(int32_t, GlyphBuilder&, GlyphQuadCount&) const override {}

private:
    TextStyle mStyle;
    FontLineMetrics mMetrics;
};

// The sink elements emit into: characters of one style gather into one text
// box, images and breaks become boxes of their own, appended in order.
class InlineBoxBuilder {
public:
    explicit InlineBoxBuilder(InlineBoxList& boxes) : mBoxes(boxes), mpStore(new CodePointStore) {}
    InlineBoxBuilder(const InlineBoxBuilder&) = delete;
    InlineBoxBuilder& operator=(const InlineBoxBuilder&) = delete;

    // Room for that many characters, so that adding them moves none.
    void Reserve(size_t characters) { mpStore->mCodePoints.reserve(characters); }
    // The styles given must outlive the builder (they are the spans' own).
    // A different style first turns the pending characters into a box, so
    // they keep the style they were added in.
    void SetStyle(const TextStyle& style) {
        // Characters of one span come with the span's own style: no compare.
        if (mpStyle != &style)
            ChangeStyle(style);
    }
    // Measures the character in the style.
    void AddCharacter(uint32_t codePoint, const TextStyle& style);
    // With its advance as GetCharacterAdvance gives it (0 without a font).
    // Inline: called for every character of a text.
    void AddCharacter(uint32_t codePoint, float width, const TextStyle& style) {
        SetStyle(style);
        mpStore->mCodePoints.push_back(codePoint);
        mPendingWidth += width;
    }
    // AddCharacter for each of count characters of one style, their code
    // points and advances read through the accessors; the advances are
    // summed in the same order.
    template <class CodePointOf, class WidthOf>
    void AddCharacters(size_t count, const TextStyle& style, CodePointOf&& codePointOf, WidthOf&& widthOf) {
        SetStyle(style);
        std::vector<uint32_t>& codePoints = mpStore->mCodePoints;
        // In a local: the stores of the code points cannot change it.
        float width = mPendingWidth;
        for (size_t i = 0; i < count; ++i) {
            codePoints.push_back(codePointOf(i));
            width += widthOf(i);
        }
        mPendingWidth = width;
    }
    // AddCharacters of count code points in one array, each advance the
    // accessor's of its code point.
    template <class WidthOf>
    void AddCodePoints(const TextStyle& style, const uint32_t* codePoints, size_t count, WidthOf&& widthOf) {
        SetStyle(style);
        std::vector<uint32_t>& stored = mpStore->mCodePoints;
        stored.insert(stored.end(), codePoints, codePoints + count);
        float width = mPendingWidth;
        for (size_t i = 0; i < count; ++i)
            width += widthOf(codePoints[i]);
        mPendingWidth = width;
    }
    // The same, their advances summed already: from 0 (fresh), and from the
    // pending width read before (afterPending), with nothing added since.
    void AddCodePoints(const TextStyle& style, const uint32_t* codePoints, size_t count, float fresh,
                       float afterPending) {
        SetStyle(style);
        std::vector<uint32_t>& stored = mpStore->mCodePoints;
        // A style that ended a box left nothing pending.
        mPendingWidth = stored.size() == mPendingFirst ? fresh : afterPending;
        // Words are short: a loop rather than a library copy.
        for (size_t i = 0; i < count; ++i)
            stored.push_back(codePoints[i]);
    }
    // The pending characters' advances summed.
    float GetPendingWidth() const { return mPendingWidth; }
    void AddImage(const Handle<K3Texture>& texture, float offset, const TextStyle& style);
    // With the current style; the default style before any was given.
    void AddLineBreak();
    // The pending characters become one text box.
    void Flush();

private:
    // A style at another address: a box ends unless the styles are equal.
    void ChangeStyle(const TextStyle& style);
    // The current style; the default style before any was given.
    const TextStyle& GetStyle() const;

    InlineBoxList& mBoxes;
    // The characters of the boxes made, then the pending ones from mPendingFirst.
    Ptr<CodePointStore> mpStore;
    size_t mPendingFirst = 0;
    float mPendingWidth = 0.0f;   // the pending characters' advances, in order
    const TextStyle* mpStyle = nullptr;
};
