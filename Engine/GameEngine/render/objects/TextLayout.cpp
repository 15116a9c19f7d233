#include "GameEngine/render/objects/TextLayout.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/objects/LineBreakTables.h"
#include "GameEngine/render/objects/TextDialogService.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

bool IsBreakingSpace(uint32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Latin (with its extensions), Greek and Cyrillic letters, and the
// apostrophe U+2019: runs of these are words.
bool IsWordCharacter(uint32_t c) {
    return c <= 0x024F || (c >= 0x0370 && c <= 0x03FF) || (c >= 0x0400 && c <= 0x052F) ||
           (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x1F00 && c <= 0x1FFF) || c == 0x2019;
}

// One element with the style of its span, its width in that style and,
// for a character, its code point.
struct StyledElement {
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

bool CanBreakBetweenCharacters(uint32_t current, uint32_t next) {
    if (IsBreakingSpace(current) || IsBreakingSpace(next))
        return true;
    if (IsWordCharacter(current) && IsWordCharacter(next))
        return false;
    return !MayNotBeginLine(next) && !MayNotEndLine(current);
}

// The same, inline: two codes below 0x80 are both word characters.
inline bool CanBreakAfter(uint32_t current, uint32_t next) {
    if ((current | next) < 0x80)
        return IsBreakingSpace(current) || IsBreakingSpace(next);
    return CanBreakBetweenCharacters(current, next);
}

// Always true when either element is not a character (an image).
bool CanBreakBetweenElements(const StyledElement& current, const StyledElement& next) {
    return !current.mbCharacter || !next.mbCharacter || CanBreakBetweenCharacters(current.mCodePoint, next.mCodePoint);
}

// Walks the elements of all spans in order, each read and measured once
// (one ahead, for Peek). The span's font is resolved once per span, not per
// character.
class ElementCursor {
public:
    explicit ElementCursor(const ElementSpanList& spans) : mSpans(spans) {
        SkipEmptySpans();
        ReadNext();
    }

    bool AtEnd() const { return mSpan >= mSpans.size(); }
    // Null at the end.
    const StyledElement* Peek() {
        if (AtEnd())
            return nullptr;
        ReadIfStale();
        return &mNext;
    }
    StyledElement Take() {
        ReadIfStale();
        const StyledElement taken = mNext;
        ++mElement;
        SkipEmptySpans();
        ReadNext();
        return taken;
    }

    // A word of one span of characters, read from its code points.
    struct SpanWord {
        const uint32_t* mpCodePoints;   // after the leading spaces skipped
        size_t mCount;
        const TextStyle* mpStyle;
        float mWidth;                    // the advances summed in order, from 0
        float mAfterPending;             // the same, from the pending width given
        bool mbLineBreak;                // a line break and no characters
    };
    // Takes what CollectWord would take from here when all of it, and the
    // element after it that decides its end, lie in the current span of
    // characters with a font; false, with nothing taken, otherwise.
    bool TakeSpanWord(bool bSkipLeading, float pendingWidth, SpanWord& word) {
        if (AtEnd() || !mpCodePoints || !mpFont)
            return false;
        const uint32_t* const codePoints = mpCodePoints;
        const int32_t count = mSpanCount;
        int32_t next = mElement;
        if (bSkipLeading)
            while (next < count && IsSpaceOrTab(codePoints[next]))
                ++next;
        if (next >= count)
            return false;
        if (codePoints[next] == '\n' || codePoints[next] == '\r') {
            word = {codePoints + next, 0, mpStyle, 0.0f, pendingWidth, true};
            mElement = next + 1;
            SkipEmptySpans();
            mbNextStale = true;
            return true;
        }
        const int32_t first = next;
        // Two sums in one pass: the word's own, and the pending characters'
        // with the word's after them.
        float width = 0.0f;
        float afterPending = pendingWidth;
        for (;; ++next) {
            if (next + 1 >= count)
                return false;
            const float advance = GetAdvance(codePoints[next]);
            width += advance;
            afterPending += advance;
            if (CanBreakAfter(codePoints[next], codePoints[next + 1]))
                break;
        }
        word = {codePoints + first, size_t(next + 1 - first), mpStyle, width, afterPending, false};
        mElement = next + 1;
        mbNextStale = true;
        return true;
    }

    // The advance of a character of the current span, as its elements have it.
    float AdvanceOf(uint32_t codePoint) { return mpFont ? GetAdvance(codePoint) : 0.0f; }

    static bool IsSpaceOrTab(uint32_t c) { return c == ' ' || c == '\t'; }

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

    // The next element is read when a general step needs it, not after a
    // word read in place.
    void ReadIfStale() {
        if (mbNextStale) {
            mbNextStale = false;
            ReadNext();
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
        StyledElement next{element, mpStyle, 0.0f, 0, false};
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
    StyledElement mNext{};
    bool mbNextStale = false;
};

struct WrapWord {
    std::vector<StyledElement> mElements;
    float mWidth = 0.0f;
    bool mbTaken = false;                  // an element was taken, if only a skipped space
    bool mbEndedByLineBreak = false;
    const TextStyle* mpBreakStyle = nullptr;   // the line break's style
};

// The elements up to the next break opportunity, or the line break that
// comes next, into word (its element list reused from word to word).
// Leading spaces of a line are skipped when trimming.
void CollectWord(ElementCursor& cursor, float lineWidth, bool bTrimLeading, WrapWord& word) {
    word.mElements.clear();
    word.mWidth = 0.0f;
    word.mbTaken = false;
    word.mbEndedByLineBreak = false;
    word.mpBreakStyle = nullptr;
    // In a local: the element stores cannot change it.
    float width = 0.0f;
    while (!cursor.AtEnd()) {
        StyledElement taken = cursor.Take();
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
        const StyledElement* const next = cursor.Peek();
        if (!next || CanBreakBetweenElements(taken, *next))
            break;
    }
    word.mWidth = width;
}

// Emits the elements, leaving out the leading whitespace when asked;
// returns the width left out.
float EmitElements(InlineBoxBuilder& builder, const StyledElement* first, const StyledElement* last,
                   bool bDropLeading) {
    float dropped = 0.0f;
    for (; first != last && bDropLeading && first->IsWhitespace(); ++first)
        dropped += first->mWidth;
    while (first != last) {
        // Characters of one style go in together.
        const StyledElement* run = first;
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

// EmitElements for a word of one span: the same characters, style and
// advances.
float EmitSpanWord(InlineBoxBuilder& builder, const ElementCursor::SpanWord& word, bool bDropLeading,
                   ElementCursor& cursor) {
    const uint32_t* first = word.mpCodePoints;
    const uint32_t* const last = first + word.mCount;
    float dropped = 0.0f;
    for (; first != last && bDropLeading && ElementCursor::IsSpaceOrTab(*first); ++first)
        dropped += cursor.AdvanceOf(*first);
    if (first == word.mpCodePoints)
        builder.AddCodePoints(*word.mpStyle, first, word.mCount, word.mWidth, word.mAfterPending);
    else if (first != last)
        builder.AddCodePoints(*word.mpStyle, first, size_t(last - first),
                              [&cursor](uint32_t codePoint) { return cursor.AdvanceOf(codePoint); });
    return dropped;
}

// Splits a word wider than any line where the lines end. An element that
// cannot stand on an empty line is left out, and leaves no empty line.
void SplitWideWord(InlineBoxBuilder& builder, const StyledElement* begin, const StyledElement* end, bool bTrimLeading,
                   float width, float& lineWidth) {
    for (const StyledElement* next = begin; next != end;) {
        const StyledElement* taken = next;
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
            lineWidth += takenWidth - EmitElements(builder, next, taken, bTrimLeading && lineWidth <= 0.0f);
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

// Wraps the elements into boxes, a line-break box wherever a line ends.
// The fit is strict: a word as wide as the space left goes to the next line.
void WrapIntoLines(InlineBoxList& boxes, const ElementSpanList& spans, bool bTrimLeading, bool bWrap, float width) {
    InlineBoxBuilder builder(boxes);
    size_t elements = 0;
    for (const Ptr<IElementSpan>& span : spans)
        elements += size_t(span->GetCount());
    builder.Reserve(elements);
    ElementCursor cursor(spans);
    float lineWidth = 0.0f;
    WrapWord word;
    const auto breakLine = [&](const TextStyle& style) {
        builder.SetStyle(style);
        builder.AddLineBreak();
        lineWidth = 0.0f;
    };
    // A measured word goes on this line, after a break, or split over lines;
    // emit(bDrop) adds it and answers the leading width it left out.
    const auto place = [&](float wordWidth, auto&& emit, auto&& split) {
        if (!bWrap || lineWidth + wordWidth < width) {
            const float dropped = emit(bTrimLeading && lineWidth <= 0.0f);
            lineWidth += wordWidth - dropped;
        } else if (wordWidth < width) {
            builder.AddLineBreak();
            lineWidth = wordWidth - emit(bTrimLeading);
        } else {
            split();
        }
    };
    for (;;) {
        // Most words lie inside a span of characters: read in place.
        ElementCursor::SpanWord spanWord;
        if (cursor.TakeSpanWord(bTrimLeading && lineWidth <= 0.0f, builder.GetPendingWidth(), spanWord)) {
            if (spanWord.mbLineBreak) {
                breakLine(*spanWord.mpStyle);
                continue;
            }
            const auto emit = [&](bool bDrop) { return EmitSpanWord(builder, spanWord, bDrop, cursor); };
            place(spanWord.mWidth, emit, [&] {
                word.mElements.clear();
                for (size_t i = 0; i < spanWord.mCount; ++i) {
                    const uint32_t codePoint = spanWord.mpCodePoints[i];
                    word.mElements.push_back(
                        {nullptr, spanWord.mpStyle, cursor.AdvanceOf(codePoint), codePoint, true});
                }
                SplitWideWord(builder, word.mElements.data(), word.mElements.data() + word.mElements.size(),
                              bTrimLeading, width, lineWidth);
            });
            continue;
        }
        CollectWord(cursor, lineWidth, bTrimLeading, word);
        if (!word.mbTaken)
            break;
        if (word.mbEndedByLineBreak) {
            breakLine(*word.mpBreakStyle);
            continue;
        }
        const StyledElement* const begin = word.mElements.data();
        const StyledElement* const end = begin + word.mElements.size();
        place(
            word.mWidth, [&](bool bDrop) { return EmitElements(builder, begin, end, bDrop); },
            [&] { SplitWideWord(builder, begin, end, bTrimLeading, width, lineWidth); });
    }
    builder.Flush();
}

}

bool CanBreakBetween(uint32_t current, uint32_t next) {
    return CanBreakBetweenCharacters(current, next);
}

TextLine TextLayout::BuildLine(const InlineBoxList& boxes, size_t first, bool bTrimTrailing, float leading,
                               bool bLeadingFix, size_t& consumed) {
    TextLine line;
    consumed = 0;
    for (size_t i = first; i < boxes.size(); ++i) {
        IInlineBox& box = *boxes[i];
        line.mWidth += box.GetWidth();
        ++consumed;
        if (box.IsLineBreak()) {
            if (line.mBoxes.empty())
                line.mBoxes.push_back(boxes[i]);
            break;
        }
        line.mBoxes.push_back(boxes[i]);
    }
    if (bTrimTrailing && !line.mBoxes.empty())
        line.mWidth -= line.mBoxes.back()->TrimTrailingWhitespace();

    // The baseline: the box of the smallest whole descent, the first of equals.
    const IInlineBox* baseBox = nullptr;
    for (const Ptr<IInlineBox>& box : line.mBoxes) {
        const float descent = box->GetDescent();
        if (descent >= 0.0f && (!baseBox || std::trunc(descent) < std::trunc(baseBox->GetDescent())))
            baseBox = box.Get();
    }
    line.mBaseHeight = baseBox ? baseBox->GetDescent() : 0.0f;

    float ascent = 0.0f;
    float descent = 0.0f;
    for (const Ptr<IInlineBox>& box : line.mBoxes) {
        ascent = std::max(ascent, box->GetTop(line.mBaseHeight));
        descent = std::min(descent, box->GetBottom(line.mBaseHeight));
        line.mGlyphCount += box->GetCharacterCount();
    }
    line.mHeight = (ascent - descent) * (bLeadingFix ? 1.0f : leading);
    line.mDescent = -descent;
    return line;
}

TextPage TextLayout::Paginate(std::vector<TextLine>& lines, size_t first, int32_t linesPerPage, float leading,
                              bool bLeadingFix, size_t& consumed) {
    TextPage page;
    float spaced = 0.0f;   // the lines so far, each leading times its height apart
    consumed = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        TextLine& line = lines[i];
        if (bLeadingFix)
            page.mHeight = std::max(page.mHeight, spaced + line.mHeight);
        else
            page.mHeight += line.mHeight * leading;
        spaced += line.mHeight * leading;
        page.mGlyphCount += line.mGlyphCount;
        page.mLines.push_back(std::move(line));
        ++consumed;
        if (linesPerPage > 0 && int32_t(consumed) == linesPerPage)
            break;
    }
    return page;
}

bool TextLayout::SetFont(const Handle<Font>& font) {
    if (mhFont.Equals(font))
        return false;
    mhFont = font;
    mbValid = false;
    return true;
}

bool TextLayout::SetDialog(const Handle<Dlg>& dialog) {
    if (mhDialog.Equals(dialog))
        return false;
    mhDialog = dialog;
    mbDialogTextStale = true;
    mbValid = false;
    return true;
}

bool TextLayout::SetDialogNodeName(const String& name) {
    if (mDialogNodeName == name)
        return false;
    mDialogNodeName = name;
    mbDialogTextStale = true;
    mbValid = false;
    return true;
}

const String& TextLayout::ResolveText() {
    if (mbDialogTextStale) {
        mbDialogTextStale = false;
        mDialogText.clear();
        TextDialogService* const dialogs = Service<TextDialogService>::Get();
        if (dialogs && !mhDialog.IsEmpty() && !mDialogNodeName.empty() &&
            !dialogs->GetTextNodeText(mhDialog, Symbol(mDialogNodeName), mDialogText))
            mDialogText.clear();
    }
    return mDialogText.empty() ? mText : mDialogText;
}

TextStyle TextLayout::MakeBaseStyle() const {
    TextStyle style;
    style.mhFont = mhFont;
    style.mColor = mTextColor;
    style.mImageColor = mImageColor;
    style.mShadowColor = mShadowColor;
    style.mKerning = mKerning;
    style.mLeading = mLeading;
    style.mSkew = mSkew;
    style.mShadowHeight = mShadowHeight;
    style.mGlyphScale = mGlyphScale;
    style.mImageScale = mImageScale;
    return style;
}

void TextLayout::Update() {
    if (mbValid)
        return;
    const bool bLeadingFix = RenderDevice::GetRenderPrefs().mbTextLeadingFix;
    mPages.clear();
    mPageStarts.Truncate(0);
    mTotalGlyphs = 0;
    mbValid = true;
    if (mhFont.IsEmpty() || !mhFont.Get())
        return;

    ElementSpanList spans;
    ParseRichText(ResolveText(), MakeBaseStyle(), spans);
    if (spans.empty())
        return;

    InlineBoxList boxes;
    const bool bAligned = mAlignmentCode >= eAlignment_Left && mAlignmentCode <= eAlignment_Right;
    WrapIntoLines(boxes, spans, bAligned, mWrapWidth > 0.0f, mWrapWidth);

    const bool bTrimTrailing = mAlignmentCode == eAlignment_Centered || mAlignmentCode == eAlignment_Right;
    std::vector<TextLine> lines;
    for (size_t first = 0, consumed = 0; first < boxes.size(); first += consumed)
        lines.push_back(BuildLine(boxes, first, bTrimTrailing, mLeading, bLeadingFix, consumed));

    for (size_t first = 0, consumed = 0; first < lines.size(); first += consumed) {
        mPages.push_back(Paginate(lines, first, mMaxLinesPerPage, mLeading, bLeadingFix, consumed));
        mTotalGlyphs += mPages.back().mGlyphCount;
    }

    if (mPages.empty())
        return;
    int32_t start = 0;
    mPageStarts.PushBack(start);
    for (const TextPage& page : mPages) {
        start += page.mGlyphCount;
        mPageStarts.PushBack(start);
    }
}

int32_t TextLayout::GetNumPages() {
    Update();
    return int32_t(mPages.size());
}

const TextPage* TextLayout::GetPage(int32_t index) {
    Update();
    return index >= 0 && size_t(index) < mPages.size() ? &mPages[size_t(index)] : nullptr;
}

int32_t TextLayout::GetNumLines() {
    Update();
    int32_t count = 0;
    for (const TextPage& page : mPages)
        count += int32_t(page.mLines.size());
    return count;
}

void TextLayout::GetLines(DCArray<String>& lines) {
    Update();
    for (const TextPage& page : mPages) {
        for (const TextLine& line : page.mLines) {
            String text;
            for (const Ptr<IInlineBox>& box : line.mBoxes)
                text += box->GetText();
            lines.PushBack(text);
        }
    }
}

int32_t TextLayout::GetTotalGlyphs() {
    Update();
    return mTotalGlyphs;
}

const DCArray<int32_t>& TextLayout::GetPageStarts() {
    Update();
    return mPageStarts;
}

int32_t TextLayout::GetPageAtFraction(float fraction) {
    Update();
    const int32_t count = mPageStarts.GetSize();
    if (count < 2 || mTotalGlyphs <= 0)
        return 0;
    const float total = float(mTotalGlyphs);
    int32_t k = 0;
    while (k < count && !(fraction < float(mPageStarts[k]) / total))
        ++k;
    return std::min(std::max(k - 1, 0), count - 2);
}

float TextLayout::GetPageStartFraction(int32_t page) {
    Update();
    const int32_t count = mPageStarts.GetSize();
    if (page >= count - 1)
        return 1.0f;
    if (page < 0 || mTotalGlyphs <= 0)
        return 0.0f;
    return float(mPageStarts[page]) / float(mTotalGlyphs);
}

void TextLayout::PushTextOverride(TextOverride& saved, const String& text) {
    saved.mhDialog = mhDialog;
    saved.mText = mText;
    if (!mhDialog.IsEmpty()) {
        mhDialog.Clear();
        mbDialogTextStale = true;
        mbValid = false;
    }
    Store(mText, text);
}

void TextLayout::PopTextOverride(const TextOverride& saved) {
    SetDialog(saved.mhDialog);
    Store(mText, saved.mText);
}
