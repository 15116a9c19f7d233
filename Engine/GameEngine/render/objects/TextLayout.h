#pragma once

// The layout of one text render object's text: the text (plain, or the text
// of a dialog's text node) is parsed into element spans, wrapped into inline
// boxes at the wrap width with the line-breaking rules of Latin, Greek,
// Cyrillic and Japanese text, measured into lines and grouped into pages of
// at most a number of lines. For every page it keeps the index of its first
// glyph, which the reveal of the text's playback works from.
//
// Lazy: every setting that changes marks the layout not valid, and every
// query brings it up to date first. Main thread, no locks.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/objects/RichText.h"
#include "GameEngine/render/objects/TextStyle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Dlg;

struct TextLine {
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mDescent = 0.0f;      // depth below the line's origin, 0 or more
    float mBaseHeight = 0.0f;   // the line's baseline above its origin
    InlineBoxList mBoxes;
    int32_t mGlyphCount = 0;
};

struct TextPage {
    float mHeight = 0.0f;
    std::vector<TextLine> mLines;
    int32_t mGlyphCount = 0;
};

class TextLayout {
public:
    enum Alignment : int32_t {
        eAlignment_Left = 0,
        eAlignment_Centered = 1,
        eAlignment_Right = 2,
        eAlignment_None = 3,
    };

    // What PushTextOverride saves and PopTextOverride puts back.
    struct TextOverride {
        Handle<Dlg> mhDialog;
        String mText;
    };

    TextLayout() = default;
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // Settings; a change marks the layout not valid and answers true. The
    // dialog and its node name also have the node's text resolved again.
    bool SetLeading(float leading) { return Store(mLeading, leading); }
    // In layout units; 0 or less: no wrapping.
    bool SetWrapWidth(float width) { return Store(mWrapWidth, width); }
    // 0 or less: one page for everything.
    bool SetMaxLinesPerPage(int32_t lines) { return Store(mMaxLinesPerPage, lines); }
    bool SetAlignment(int32_t alignment) { return Store(mAlignmentCode, alignment); }
    bool SetFont(const Handle<Font>& font);
    bool SetKerning(float kerning) { return Store(mKerning, kerning); }
    bool SetSkew(float skew) { return Store(mSkew, skew); }
    bool SetTextColor(const Color& color) { return Store(mTextColor, color); }
    bool SetImageColor(const Color& color) { return Store(mImageColor, color); }
    bool SetShadowColor(const Color& color) { return Store(mShadowColor, color); }
    bool SetShadowHeight(float height) { return Store(mShadowHeight, height); }
    bool SetGlyphScale(float scale) { return Store(mGlyphScale, scale); }
    bool SetImageScale(float scale) { return Store(mImageScale, scale); }
    bool SetText(const String& text) { return Store(mText, text); }
    bool SetDialog(const Handle<Dlg>& dialog);
    bool SetDialogNodeName(const String& name);
    // The pages are built again at the next query ("Text Leading Fix" changed).
    void Invalidate() { mbValid = false; }

    float GetLeading() const { return mLeading; }
    int32_t GetAlignment() const { return mAlignmentCode; }
    const String& GetText() const { return mText; }

    // Brings the pages up to date; a no-op while valid.
    void Update();
    // The dialog node's text when there is one, else the plain text.
    const String& ResolveText();

    int32_t GetNumPages();
    // Null for an index outside the pages.
    const TextPage* GetPage(int32_t index);
    // Lines over all pages.
    int32_t GetNumLines();
    // Appends, for every line of every page in order, the text of its boxes.
    void GetLines(DCArray<String>& lines);
    int32_t GetTotalGlyphs();
    // [0, g0, g0 + g1, ..., total]: empty without pages.
    const DCArray<int32_t>& GetPageStarts();

    // The page a reveal fraction falls in, and the fraction a page starts
    // at (1 from the last page on). Without pages, or without glyphs, the
    // page is 0 and the fraction 0 below the last page: nothing divides by 0.
    int32_t GetPageAtFraction(float fraction);
    float GetPageStartFraction(int32_t page);

    // Lays out another text until the pop (the text-measuring queries): the
    // dialog is set aside and the text replaced; the pop puts both back.
    void PushTextOverride(TextOverride& saved, const String& text);
    void PopTextOverride(const TextOverride& saved);

    // The line that starts at box first, with the boxes it took in consumed.
    // A line break ends a line and is kept only as an empty line's one box,
    // so that the empty line keeps its height. The baseline is the smallest
    // whole descent among boxes that have one (the first of equals); with
    // trimTrailing the last box's trailing spaces are left out of the width.
    // Without the leading fix the height includes the leading.
    static TextLine BuildLine(const InlineBoxList& boxes, size_t first, bool bTrimTrailing, float leading,
                              bool bLeadingFix, size_t& consumed);
    // Moves the lines from first on into one page, at most linesPerPage of
    // them when that is above 0, with their number in consumed.
    static TextPage Paginate(std::vector<TextLine>& lines, size_t first, int32_t linesPerPage, float leading,
                             bool bLeadingFix, size_t& consumed);

private:
    template <class T>
    bool Store(T& member, const T& value) {
        if (member == value)
            return false;
        member = value;
        mbValid = false;
        return true;
    }

    TextStyle MakeBaseStyle() const;

    float mLeading = 1.0f;
    float mWrapWidth = 0.0f;
    int32_t mMaxLinesPerPage = 0;
    int32_t mAlignmentCode = eAlignment_None;
    Handle<Font> mhFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    bool mbValid = false;
    std::vector<TextPage> mPages;
    DCArray<int32_t> mPageStarts;
    int32_t mTotalGlyphs = 0;
    Handle<Dlg> mhDialog;
    String mDialogNodeName;
    String mDialogText;
    bool mbDialogTextStale = false;
};

// True when a line may break between the two characters: at tabs, line
// feeds, carriage returns and spaces; never inside a run of Latin, Greek or
// Cyrillic letters; never before a character that may not begin a line nor
// after one that may not end a line (the Japanese rules); else true.
bool CanBreakBetween(uint32_t current, uint32_t next);
