// Text layout: the inline boxes and their builder, the line-breaking rules,
// wrapping at the wrap width, lines and their measures, pages with their
// glyph starts and the reveal fractions, the dialog node's text and the text
// override.
//
// The font: TextTestFont.h.

#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"
#include "TextTestFont.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/objects/RichText.h"
#include "GameEngine/render/objects/TextDialogService.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using TextTest::FillLayoutFont;

// Asking for the lines is what hands out the finished layout, so set the text, font and widths
// first. The copy into std::string lets a failed comparison print the lines and lets the tests
// compare against plain vectors.
std::vector<std::string> LaidOutLines(TextLayout& layout) {
    DCArray<String> lines;
    layout.GetLines(lines);
    return std::vector<std::string>(lines.begin(), lines.end());
}

// Copies the starts out of the layout, because the returned reference belongs to it and a later
// setting may change what it holds.
std::vector<int32_t> LaidOutPageStarts(TextLayout& layout) {
    const DCArray<int32_t>& starts = layout.GetPageStarts();
    return std::vector<int32_t>(starts.begin(), starts.end());
}

// A dialog system that knows the text nodes of one dialog by name.
class DialogTexts final : public TextDialogService {
public:
    // Answers for one dialog name and the nodes in mNodes. On failure it returns false and leaves
    // text as it was, which is how the tests reach the fallback to the layout's plain text.
    bool GetTextNodeText(const Handle<Dlg>& dialog, Symbol nodeName, String& text) override {
        // Counted before the checks, so failed look-ups count too and a test can tell whether the
        // layout asked again.
        ++mQueries;
        if (!(dialog.GetObjectName() == Symbol("harbour.dlog")))
            return false;
        // Nodes are keyed by the CRC of their name's Symbol, so a test must fill mNodes through
        // Symbol(...).GetCRC() as well.
        const auto found = mNodes.find(nodeName.GetCRC());
        if (found == mNodes.end())
            return false;
        text = String(found->second);
        return true;
    }

    bool GetDialogResourceText(const Handle<DialogResource>&, const String&, String&) override { return false; }
    // Node text by name CRC. Tests fill it before the layout first asks.
    std::map<uint64_t, std::string> mNodes;
    int mQueries = 0;
};

// Shared ground for the layout tests: one font with known advances, held under a handle, and a
// style that uses it. The expected numbers follow from that font: most letters and the
// hyphen-minus are 10 wide, space and tab 5, the kana 20, and the glyph of code 0 is 7. It is 20
// high with its base at 16, which leaves a descent of 4.
class TextLayoutTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // check and stop before it makes handles.
        if (HasFatalFailure())
            return;
        FillLayoutFont(mFont);
        mhFont = mHeld.Hold("layout.font", &mFont);
        mStyle.mhFont = mhFont;
    }
    void TearDown() override {
        // The leading fix is a global preference, not part of a layout. LinesAndPagesMeasure
        // leaves it at its last row's value, so it is put back here for the tests that follow.
        RenderDevice::GetRenderPrefs().mbTextLeadingFix = false;
        // The style holds a copy of the font handle. It and mhFont let go before mHeld releases
        // its objects, and all of that comes before the base class tears down.
        mStyle = TextStyle();
        mhFont.Clear();
        mHeld.Release();
        HandleRegistryFixture::TearDown();
    }

    // Sets what decides the line and page breaks. The defaults mean no wrapping (width 0), no
    // alignment and no page limit (0 lines). Kerning, glyph scale and leading are not touched, so
    // tests that need them set them afterwards.
    void SetUpLayout(TextLayout& layout, const char* text, float wrapWidth = 0.0f,
                     int32_t alignment = TextLayout::eAlignment_None, int32_t linesPerPage = 0) {
        layout.SetFont(mhFont);
        layout.SetText(String(text));
        layout.SetWrapWidth(wrapWidth);
        layout.SetAlignment(alignment);
        layout.SetMaxLinesPerPage(linesPerPage);
    }

    // A handle naming a dialog; only its name matters to the dialog texts.
    static Handle<Dlg> DialogHandle(const char* name) {
        // The registry fills an untyped handle from the address, with no object given, and the
        // typed handle is made from that. GetObjectName then yields the name that DialogTexts
        // compares.
        HandleBase handle;
        HandleObjectInfoRegistry::Get()->GetHandle(handle, ResourceAddress::ConstructFromString(String(name)),
                                                   nullptr);
        return Handle<Dlg>(handle);
    }

    Font mFont;
    ScriptTest::HeldObjects mHeld;
    Handle<Font> mhFont;
    TextStyle mStyle;
};

TEST_F(TextLayoutTest, InlineBoxMeasures) {
    // This test changes its own fixture's font, which is filled anew for each test. The differing
    // advances 10 and 12 show that each character is measured by its own glyph.
    Font::GlyphInfo& a = mFont.EditGlyph('a');
    a.mXAdvance = 10.0f;
    mFont.EditGlyph('b').mXAdvance = 12.0f;
    mFont.mBase = 14.0f;   // descent 6 at glyph scale 1
    // Scale 2 shows that the glyph scale reaches widths and heights alike: (10 + 12) * 2 = 44 wide
    // and 20 * 2 = 40 high.
    TextStyle doubled = mStyle;
    doubled.mGlyphScale = 2.0f;

    const TextInlineBox ab({'a', 'b'}, doubled);
    EXPECT_FLOAT_EQ(44.0f, ab.GetWidth());
    EXPECT_FLOAT_EQ(40.0f, ab.GetHeight());
    EXPECT_EQ(2, ab.GetCharacterCount());
    EXPECT_EQ("ab", std::string(ab.GetText()));

    // Trimming removes the spaces and tabs that end the box, and only those.
    const struct {
        // The trimmed width is measured at the style's scale. For "ab", space and tab it is (5 +
        // 5) * 2 = 20, which leaves 44. In "a b" the space is inside the box, so nothing goes and
        // the width stays (10 + 5 + 12) * 2 = 54.
        std::vector<uint32_t> mCodePoints;
        float mTrimmed;
        float mWidthLeft;
        const char* mpTextLeft;
    } trims[] = {
        {{'a', 'b', ' ', '\t'}, 20.0f, 44.0f, "ab"},
        {{'a', ' ', 'b'}, 0.0f, 54.0f, "a b"},
        {{' ', ' '}, 20.0f, 0.0f, ""},
        {{}, 0.0f, 0.0f, ""},
    };
    for (const auto& t : trims) {
        SCOPED_TRACE(t.mpTextLeft);
        // A fresh box for each row, because trimming changes the box itself: its width, text and
        // character count all shrink together.
        TextInlineBox box(t.mCodePoints, doubled);
        EXPECT_FLOAT_EQ(t.mTrimmed, box.TrimTrailingWhitespace());
        EXPECT_FLOAT_EQ(t.mWidthLeft, box.GetWidth());
        EXPECT_EQ(t.mpTextLeft, std::string(box.GetText()));
        EXPECT_EQ(int32_t(std::strlen(t.mpTextLeft)), box.GetCharacterCount());
    }

    // A box sits on a baseline its descent reaches, else on the line's origin.
    const struct {
        // With base 14 and descent 6, a baseline of 4 puts the top at 4 + 14 = 18 and the bottom
        // at 4 - 6 = -2, below the line's origin. At 8 the box would float at 2, so it is set down
        // on 0 and its top is 20, the same as at 6.
        float mBaseline;
        float mTop;
        float mBottom;
    } placements[] = {{4.0f, 18.0f, -2.0f}, {6.0f, 20.0f, 0.0f}, {8.0f, 20.0f, 0.0f}};
    const TextInlineBox plain({'a'}, mStyle);
    const LineBreakInlineBox lineBreak(mStyle);
    EXPECT_FLOAT_EQ(6.0f, plain.GetDescent());
    EXPECT_FLOAT_EQ(6.0f, lineBreak.GetDescent());
    for (const auto& p : placements) {
        SCOPED_TRACE(p.mBaseline);
        EXPECT_FLOAT_EQ(p.mTop, plain.GetTop(p.mBaseline));
        EXPECT_FLOAT_EQ(p.mBottom, plain.GetBottom(p.mBaseline));
        EXPECT_FLOAT_EQ(p.mTop, lineBreak.GetTop(p.mBaseline));
        EXPECT_FLOAT_EQ(p.mBottom, lineBreak.GetBottom(p.mBaseline));
    }
    EXPECT_TRUE(lineBreak.IsLineBreak());
    EXPECT_FALSE(plain.IsLineBreak());
    // A line break has a height but no width and no glyphs, so it can give an empty line its size
    // without adding to the page's glyph starts.
    EXPECT_EQ(0, lineBreak.GetCharacterCount());
    EXPECT_FLOAT_EQ(0.0f, lineBreak.GetWidth());
    EXPECT_EQ("\n", std::string(lineBreak.GetText()));

    // A code the font lacks measures as the glyph of code 0.
    EXPECT_FLOAT_EQ(14.0f, TextInlineBox({0x4E00}, doubled).GetWidth());
    // Without a font a box has no measures.
    EXPECT_FLOAT_EQ(0.0f, TextInlineBox({'a'}, TextStyle()).GetWidth());
    EXPECT_FLOAT_EQ(0.0f, LineBreakInlineBox(TextStyle()).GetHeight());
}

TEST_F(TextLayoutTest, ImageBoxesStandOnTheBaselineRaisedByTheirOffset) {
    K3Texture image;
    image.mWidth = 64;
    image.mHeight = 32;
    const Handle<K3Texture> texture = mHeld.Hold("inline.d3dtx", &image);
    TextStyle halved = mStyle;
    // The image scale applies to the size and to the raise: 64 x 32 becomes 32 x 16, and the
    // offset of 4 becomes 2. The glyph scale has no part in it.
    halved.mImageScale = 0.5f;

    const ImageInlineBox box(texture, 4.0f, halved);
    EXPECT_FLOAT_EQ(32.0f, box.GetWidth());
    EXPECT_FLOAT_EQ(16.0f, box.GetHeight());
    // The value -1 marks a box without a baseline. BuildLine must not take it for a small descent,
    // or an image would set the baseline of its line.
    EXPECT_FLOAT_EQ(-1.0f, box.GetDescent()) << "no baseline of its own";
    // Baseline 3 plus the scaled offset 2 puts the bottom at 5, and the height of 16 puts the top
    // at 21.
    EXPECT_FLOAT_EQ(21.0f, box.GetTop(3.0f));
    EXPECT_FLOAT_EQ(5.0f, box.GetBottom(3.0f));
    // An image counts as one glyph and shows in the text as a single escape character, so it takes
    // its place in the page starts and in the reveal.
    EXPECT_EQ(1, box.GetCharacterCount());
    EXPECT_EQ("\x1B", std::string(box.GetText()));
    // An image has no trailing spaces to give up, so trimming returns 0.
    EXPECT_FLOAT_EQ(0.0f, ImageInlineBox(texture, 4.0f, halved).TrimTrailingWhitespace());

    const ImageElement element(texture, 4.0f);
    EXPECT_FLOAT_EQ(32.0f, element.GetWidth(halved));
    EXPECT_FALSE(element.IsWhitespace());
    EXPECT_FALSE(element.IsLineBreak());
    EXPECT_EQ(nullptr, element.AsTextElement());

    // An image ends the pending characters' box and stands in its own.
    InlineBoxList boxes;
    InlineBoxBuilder builder(boxes);
    TextElement('a').AddTo(builder, mStyle);
    element.AddTo(builder, halved);
    TextElement('b').AddTo(builder, halved);
    // The builder keeps the last characters pending until a style change, a line break, an image
    // or this call ends them. Without it the box for 'b' would be missing from the list.
    builder.Flush();
    ASSERT_EQ(3u, boxes.size());
    EXPECT_EQ("a", std::string(boxes[0]->GetText()));
    EXPECT_FLOAT_EQ(32.0f, boxes[1]->GetWidth());
    EXPECT_EQ("b", std::string(boxes[2]->GetText()));
    boxes.clear();
    EXPECT_FLOAT_EQ(0.0f, ImageElement(Handle<K3Texture>(), 0.0f).GetWidth(halved)) << "no texture, no width";
}

TEST_F(TextLayoutTest, BuilderGathersCharactersOfOneStyle) {
    TextStyle red = mStyle;
    red.mColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    // A separate copy with equal values, so the shared box shows that styles are compared by value
    // and not by address.
    const TextStyle sameAsFirst = mStyle;
    InlineBoxList boxes;
    InlineBoxBuilder builder(boxes);
    builder.AddCharacter('a', mStyle);
    builder.AddCharacter('b', sameAsFirst);   // equal styles share a box
    builder.AddCharacter('c', red);
    builder.AddLineBreak();                   // in the current style, red
    // With no characters pending, a change of style adds no box by itself: the list goes straight
    // from the line break to "d".
    builder.SetStyle(mStyle);
    builder.AddCharacter('d', mStyle);
    // This ends the box of 'd' in the old style before red becomes current, so the line break that
    // follows is red while 'd' is not.
    builder.SetStyle(red);                    // a style change ends the pending box
    builder.AddLineBreak();
    builder.Flush();
    builder.Flush();                          // nothing pending: no box

    const struct {
        const char* mpText;
        const Color* mpColor;
    } expected[] = {{"ab", &mStyle.mColor}, {"c", &red.mColor}, {"\n", &red.mColor},
                    {"d", &mStyle.mColor},  {"\n", &red.mColor}};
    // Fatal on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(std::size(expected), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].mpText, std::string(boxes[i]->GetText()));
        // The colour is compared where the cast finds a text box; other boxes are checked by their
        // text alone.
        if (const auto* text = dynamic_cast<const TextInlineBox*>(boxes[i].Get())) {
            EXPECT_TRUE(text->GetStyle().mColor == *expected[i].mpColor);
        }
    }
}

TEST(TextLineBreaking, CanBreakBetweenCharacters) {
    const struct {
        const char* mpName;
        // The order of the pair matters. The full stop 0x3002 may not follow a break, so kana then
        // full stop is false, yet a break after it is allowed, so full stop then kana is true.
        uint32_t mCurrent;
        uint32_t mNext;
        // The answer concerns this one pair. Wrapping uses it to find the runs that have to stay
        // together, such as a kana and the full stop after it.
        bool mbCanBreak;
    } cases[] = {
        {"two letters", 'a', 'b', false},
        {"letter and space", 'a', ' ', true},
        {"space and letter", ' ', 'a', true},
        {"tab", '\t', 'a', true},
        {"line feed", 'a', '\n', true},
        {"carriage return", '\r', 'a', true},
        {"letter and hyphen-minus are both word characters", 'a', '-', false},
        {"hyphen-minus and letter", '-', 'b', false},
        {"Greek letters", 0x03B1, 0x03B2, false},
        {"Cyrillic letters", 0x0434, 0x0430, false},
        {"Latin extended additional", 0x1E00, 'a', false},
        {"the apostrophe joins", 'n', 0x2019, false},
        {"two kana", 0x3042, 0x3044, true},
        {"the ideographic full stop never starts a line", 0x3042, 0x3002, false},
        {"after the full stop", 0x3002, 0x3042, true},
        {"the opening corner bracket never ends a line", 0x300C, 0x3042, false},
        {"before the opening corner bracket", 0x3042, 0x300C, true},
        {"the closing corner bracket never starts a line", 0x3042, 0x300D, false},
        {"small katakana extension never starts a line", 0x3042, 0x31F5, false},
        {"its last character", 0x3042, 0x31FF, false},
        {"past its end", 0x3042, 0x3200, true},
        {"a kana then an exclamation mark", 0x3042, '!', false},
        {"a kana after an opening parenthesis", '(', 0x3042, false},
        {"an em dash never ends a line", 0x2014, 0x3042, false},
        {"an ideograph then a letter", 0x4E00, 'a', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(c.mbCanBreak, CanBreakBetween(c.mCurrent, c.mNext));
    }
}

TEST_F(TextLayoutTest, WrapsIntoLines) {
    struct WrapCase {
        const char* mpName;
        const char* mpText;
        // A run goes to the next line when it is as wide as the space left or wider. With "ab cd"
        // at 45, "ab " takes 25 and leaves 20, and "cd" needs 20, so it wraps; at 45.5 there is
        // 20.5 left and it stays. A width of 0 turns wrapping off.
        float mWrapWidth;
        // Alignment decides what happens to spaces at line ends. Left drops leading spaces but
        // keeps trailing ones, centred and right drop the trailing ones too, and none keeps them
        // all, even as a line of their own.
        int32_t mAlignment;
        std::vector<std::string> mLines;
        // Widths after trimming, one for each line. A line holding just its line break is 0 wide.
        std::vector<float> mWidths;
    };
    constexpr int32_t kLeft = TextLayout::eAlignment_Left;
    constexpr int32_t kCentered = TextLayout::eAlignment_Centered;
    constexpr int32_t kRight = TextLayout::eAlignment_Right;
    constexpr int32_t kNone = TextLayout::eAlignment_None;
    // A run wider than the line is split by characters: at 35, "abc" takes 30 and leaves 5, so "d"
    // starts the next line. 'W' is as wide as the line of 50 and fits nowhere, so it is dropped
    // and the lines close around it. In the kana rows, each character is 20 wide and the one
    // before the full stop moves down with it: 40 is needed and 30 is left.
    const WrapCase cases[] = {
        {"no wrap width: one line", "ab cd ef", 0.0f, kNone, {"ab cd ef"}, {70}},
        {"a word as wide as the space left wraps", "ab cd", 45.0f, kNone, {"ab ", "cd"}, {25, 20}},
        {"a word narrower than the space left stays", "ab cd", 45.5f, kNone, {"ab cd"}, {45}},
        {"the space stays on the first line", "ab cd", 44.0f, kLeft, {"ab ", "cd"}, {25, 20}},
        {"centred lines leave the trailing space out", "ab cd", 44.0f, kCentered, {"ab", "cd"}, {20, 20}},
        {"right-justified lines too", "ab cd", 44.0f, kRight, {"ab", "cd"}, {20, 20}},
        {"a space that wraps starts no aligned line", "ab cd", 22.0f, kLeft, {"ab", "cd"}, {20, 20}},
        {"without alignment it makes a line of its own", "ab cd", 22.0f, kNone, {"ab", " ", "cd"}, {20, 5, 20}},
        {"aligned text drops its leading spaces", "  ab", 0.0f, kLeft, {"ab"}, {20}},
        {"hyphen-minus joins words", "x ab-cd", 55.0f, kNone, {"x ", "ab-cd"}, {15, 50}},
        {"a space separates them", "x ab cd", 55.0f, kNone, {"x ab ", "cd"}, {40, 20}},
        {"a word wider than a line is split", "abcdefg", 35.0f, kNone, {"abc", "def", "g"}, {30, 30, 10}},
        {"an element as wide as the line is left out", "abWcd", 50.0f, kNone, {"ab", "cd"}, {20, 20}},
        {"the full stop never starts a line",
         "\xE3\x81\x82\xE3\x81\x84\xE3\x80\x82\xE3\x81\x86", 50.0f, kNone,
         {"\xE3\x81\x82", "\xE3\x81\x84\xE3\x80\x82", "\xE3\x81\x86"}, {20, 40, 20}},
        {"the opening bracket never ends a line", "\xE3\x81\x82\xE3\x81\x84\xE3\x80\x8C\xE3\x81\x86", 50.0f, kNone,
         {"\xE3\x81\x82\xE3\x81\x84", "\xE3\x80\x8C\xE3\x81\x86"}, {40, 40}},
        {"line feeds end lines", "ab\ncd", 0.0f, kNone, {"ab", "cd"}, {20, 20}},
        {"an empty line is its line break", "ab\n\ncd", 0.0f, kNone, {"ab", "\n", "cd"}, {20, 0, 20}},
        {"a line break ends the text", "ab\n", 0.0f, kNone, {"ab"}, {20}},
        {"a missing character measures as code 0", "a\xE4\xB8\x80", 0.0f, kNone, {"a\xE4\xB8\x80"}, {17}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, c.mpText, c.mWrapWidth, c.mAlignment);
        EXPECT_EQ(c.mLines, LaidOutLines(layout));
        // With no limit on lines a page, all lines stand on page 0, so its lines match the list
        // from GetLines one for one.
        const TextPage* const page = layout.GetPage(0);
        ASSERT_NE(nullptr, page);
        // Has to be fatal, because the loop below indexes the page's lines by the expected count.
        ASSERT_EQ(c.mWidths.size(), page->mLines.size());
        for (size_t i = 0; i < c.mWidths.size(); ++i)
            EXPECT_FLOAT_EQ(c.mWidths[i], page->mLines[i].mWidth) << i;
    }
}

TEST_F(TextLayoutTest, LinesOfMixedBoxesTakeTheSmallestWholeDescentAsBaseline) {
    // Fonts of descent 6 (height 30) and 4.5 (height 20) beside the base
    // font's 4; an image of 32 x 16 raised by 2.
    Font tall;
    FillLayoutFont(tall);
    tall.mHeight = 30.0f;
    // Height 30 less base 24 gives the descent of 6; below, 20 less 15.5 gives 4.5. The whole part
    // of 4.5 equals the base font's 4, which makes the tie that two of the rows test.
    tall.mBase = 24.0f;
    Font low;
    FillLayoutFont(low);
    low.mBase = 15.5f;
    K3Texture image;
    image.mWidth = 64;
    image.mHeight = 32;
    TextStyle tallStyle = mStyle;
    tallStyle.mhFont = mHeld.Hold("tall.font", &tall);
    TextStyle lowStyle = mStyle;
    lowStyle.mhFont = mHeld.Hold("low.font", &low);
    TextStyle imageStyle = mStyle;
    imageStyle.mImageScale = 0.5f;
    const Handle<K3Texture> texture = mHeld.Hold("inline.d3dtx", &image);

    // These boxes are shared between rows, which works because BuildLine changes a box just when
    // it trims spaces from the end of the line.
    const Ptr<IInlineBox> base = new TextInlineBox({'a', ' '}, mStyle);
    const Ptr<IInlineBox> high = new TextInlineBox({'b'}, tallStyle);
    const Ptr<IInlineBox> lower = new TextInlineBox({'c'}, lowStyle);
    const Ptr<IInlineBox> picture = new ImageInlineBox(texture, 4.0f, imageStyle);
    const Ptr<IInlineBox> lineBreak = new LineBreakInlineBox(tallStyle);
    // Trimmed by the case that ends on it: no other case shares it.
    const Ptr<IInlineBox> trimmed = new TextInlineBox({'a', ' '}, mStyle);

    struct LineCase {
        const char* mpName;
        // Boxes in line order. Order matters for ties alone: 4.5 and 4 have the same whole part,
        // so whichever stands first gives the baseline, with its fraction kept.
        InlineBoxList mBoxes;
        bool mbTrimTrailing;
        // Counts the boxes used up, including a line break that ends the line and is left out. It
        // can therefore exceed the number kept, and the next line starts after it.
        size_t mConsumed;
        size_t mKept;
        float mBaseHeight;
        // From the lowest bottom to the highest top. With baseline 4, the tall box reaches from 4
        // - 6 = -2 to 4 + 24 = 28, which makes 30. The image beside the base font ends at 4 + 2 +
        // 16 = 22.
        float mHeight;
        // How far the deepest box hangs below the line's origin, as a positive number: a descent
        // of 6 on a baseline of 4 gives 2, and on 4.5 it gives 1.5. It is 0 when nothing hangs
        // below.
        float mDescent;
        float mWidth;
        // Counts what is left after trimming. The tall 'b' with the trimmed "a " has 2 glyphs, not
        // 3; a line break adds none and an image adds one.
        int32_t mGlyphs;
    };
    const LineCase cases[] = {
        {"the smaller descent is the baseline; the deeper box hangs below", {high, base}, false, 2, 2, 4, 30, 2, 25, 3},
        {"the same in the other order", {base, high}, false, 2, 2, 4, 30, 2, 25, 3},
        {"equal whole descents: the first in line", {lower, base, high}, false, 3, 3, 4.5f, 30, 1.5f, 35, 4},
        {"the other first", {base, lower, high}, false, 3, 3, 4, 30, 2, 35, 4},
        {"an image has no baseline but rises above it", {base, picture}, false, 2, 2, 4, 22, 0, 47, 3},
        {"an image alone stands on the origin", {picture}, false, 1, 1, 0, 18, 0, 32, 1},
        {"a line break ends the line and is left out", {base, lineBreak, high}, false, 2, 1, 4, 20, 0, 15, 2},
        {"an empty line keeps its break's height", {lineBreak, base}, false, 1, 1, 6, 30, 0, 0, 0},
        {"trimming leaves the last box's spaces out", {high, trimmed}, true, 2, 2, 4, 30, 2, 20, 2},
        {"only the last box's", {base, high}, true, 2, 2, 4, 30, 2, 25, 3},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        size_t consumed = 0;
        const TextLine line = TextLayout::BuildLine(c.mBoxes, 0, c.mbTrimTrailing, 1.0f, false, consumed);
        EXPECT_EQ(c.mConsumed, consumed);
        EXPECT_EQ(c.mKept, line.mBoxes.size());
        EXPECT_FLOAT_EQ(c.mBaseHeight, line.mBaseHeight);
        EXPECT_FLOAT_EQ(c.mHeight, line.mHeight);
        EXPECT_FLOAT_EQ(c.mDescent, line.mDescent);
        EXPECT_FLOAT_EQ(c.mWidth, line.mWidth);
        EXPECT_EQ(c.mGlyphs, line.mGlyphCount);
    }
    // Starts at a value other than the expected 0, so the check proves that BuildLine writes it
    // even when there is no line.
    size_t consumed = 1;
    EXPECT_TRUE(TextLayout::BuildLine({base}, 1, false, 1.0f, false, consumed).mBoxes.empty());
    EXPECT_EQ(0u, consumed) << "past the end there is no line";
}

TEST_F(TextLayoutTest, LinesAndPagesMeasure) {
    struct MeasureCase {
        const char* mpName;
        const char* mpText;
        float mLeading;
        // Selects between two ways of applying the leading. Without the fix it counts in the lines
        // and again in the page: 20 * 1.5 = 30 a line, then (30 + 30) * 1.5 = 90.
        bool mbLeadingFix;
        std::vector<float> mLineHeights;
        // With the fix, lines stay at 20 and one of them counts in full while the others are
        // scaled. Two lines at 1.5 give 20 + 30 = 50, and three at 0.5 give 20 + 10 + 10 = 40.
        float mPageHeight;
    };
    const MeasureCase cases[] = {
        {"one line is the font's height", "ab", 1.0f, false, {20}, 20},
        {"an empty line keeps its height", "ab\n\ncd", 1.0f, false, {20, 20, 20}, 60},
        {"leading widens lines and pages", "ab\ncd", 1.5f, false, {30, 30}, 90},
        {"with the leading fix lines keep their height", "ab\ncd", 1.5f, true, {20, 20}, 50},
        {"the fix with tight leading", "ab\ncd\nef", 0.5f, true, {20, 20, 20}, 40},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Set in each row, on or off, before the layout is made, so no row depends on the one
        // before it.
        RenderDevice::GetRenderPrefs().mbTextLeadingFix = c.mbLeadingFix;
        TextLayout layout;
        SetUpLayout(layout, c.mpText);
        layout.SetLeading(c.mLeading);
        const TextPage* const page = layout.GetPage(0);
        ASSERT_NE(nullptr, page);
        ASSERT_EQ(c.mLineHeights.size(), page->mLines.size());
        for (size_t i = 0; i < page->mLines.size(); ++i) {
            EXPECT_FLOAT_EQ(c.mLineHeights[i], page->mLines[i].mHeight) << i;
            // Leading changes the line's height but not its baseline, which stays at the font's
            // descent of 4 in all rows.
            EXPECT_FLOAT_EQ(4.0f, page->mLines[i].mBaseHeight) << i;
            EXPECT_FLOAT_EQ(0.0f, page->mLines[i].mDescent) << i;
        }
        EXPECT_FLOAT_EQ(c.mPageHeight, page->mHeight);
    }
}

TEST_F(TextLayoutTest, PagesStartAtTheirFirstGlyph) {
    struct PageCase {
        const char* mpName;
        const char* mpText;
        int32_t mLinesPerPage;
        // One entry for each page plus a last one holding the total. Lines of 2, 3 and 1 glyphs,
        // two a page, start at 0 and 5 and end at 6. Pages without glyphs repeat the same number,
        // and a text without pages has no entries at all, not a single 0.
        std::vector<int32_t> mStarts;
        int32_t mLines;
    };
    const PageCase cases[] = {
        {"lines of 2, 3 and 1 glyphs, two a page", "ab\ncde\nf", 2, {0, 5, 6}, 3},
        {"one a page", "ab\ncde\nf", 1, {0, 2, 5, 6}, 3},
        {"no limit: one page", "ab\ncde\nf", 0, {0, 6}, 3},
        {"spaces are glyphs", "a b", 0, {0, 3}, 1},
        {"empty lines have no glyphs", "\n\n", 1, {0, 0, 0}, 2},
        {"an empty text has no page", "", 2, {}, 0},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, c.mpText, 0.0f, TextLayout::eAlignment_None, c.mLinesPerPage);
        EXPECT_EQ(c.mStarts, LaidOutPageStarts(layout));
        // The page count is one less than the entries, except for an empty list, where the
        // subtraction would give -1.
        EXPECT_EQ(c.mStarts.empty() ? 0 : int32_t(c.mStarts.size()) - 1, layout.GetNumPages());
        EXPECT_EQ(c.mStarts.empty() ? 0 : c.mStarts.back(), layout.GetTotalGlyphs());
        EXPECT_EQ(c.mLines, layout.GetNumLines());
    }
}

TEST_F(TextLayoutTest, RevealFractionsFindPages) {
    struct FractionCase {
        const char* mpName;
        const char* mpText;
        // The fraction is taken of all glyphs, and the page holding that glyph is returned. Of 40
        // glyphs, 0.25 is glyph 10, the first of page 1, while 0.2499 is 9.996 and still page 0.
        // Results stay within the pages, so 1.0 and 2.0 give the last page and -1.0 the first.
        std::vector<std::pair<float, int32_t>> mPageAtFraction;
        // The page's first glyph divided by the total: 10 / 40 = 0.25 for page 1. A page past the
        // end gives 1 and a negative one 0. With no pages the answer is 1 whatever is asked, and
        // with pages but no glyphs it is 0 up to the last page.
        std::vector<std::pair<int32_t, float>> mStartOfPage;
    };
    const FractionCase cases[] = {
        {"pages of 10, 10 and 20 glyphs", "aaaaaaaaaa\nbbbbbbbbbb\ncccccccccccccccccccc",
         {{0.5f, 2}, {0.25f, 1}, {0.0f, 0}, {0.2499f, 0}, {1.0f, 2}, {2.0f, 2}, {-1.0f, 0}},
         {{0, 0.0f}, {1, 0.25f}, {2, 0.5f}, {3, 1.0f}, {9, 1.0f}, {-1, 0.0f}}},
        {"a text with no pages", "", {{0.5f, 0}, {0.0f, 0}, {1.0f, 0}}, {{0, 1.0f}, {-1, 1.0f}}},
        {"pages without glyphs divide by nothing", "\n\n", {{0.5f, 0}, {0.0f, 0}}, {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}}},
    };
    for (const FractionCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        // One line a page, so each line break in the text also starts a new page.
        SetUpLayout(layout, c.mpText, 0.0f, TextLayout::eAlignment_None, 1);
        for (const auto& [fraction, page] : c.mPageAtFraction)
            EXPECT_EQ(page, layout.GetPageAtFraction(fraction)) << fraction;
        for (const auto& [page, fraction] : c.mStartOfPage)
            EXPECT_FLOAT_EQ(fraction, layout.GetPageStartFraction(page)) << page;
    }
}

TEST_F(TextLayoutTest, OddSettingsAndTextsStillGivePagesInOrder) {
    // Comparisons with a not-a-number are false, so these rows check that no such comparison sends
    // the layout round without end or gives a page outside the range.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct OddCase {
        const char* mpName;
        std::string mText;
        float mWrapWidth;
        // Multiplies the advances: -1 makes each character's width negative, so a line never fills
        // up, and a not-a-number makes the widths so too.
        float mKerning;
        float mGlyphScale;
        float mLeading;
        int32_t mLinesPerPage;
        // Can be 0 although the text is not empty, when the characters are too wide for the line
        // or when left alignment drops all the spaces.
        int32_t mPages;
    };
    const OddCase cases[] = {
        {"every character wider than a line", "ab cd", 0.001f, 1, 1, 1, 0, 0},
        {"only line breaks survive", "ab\ncd", 0.001f, 1, 1, 1, 1, 1},
        {"a not-a-number wrap width does not wrap", "ab cd", kNaN, 1, 1, 1, 0, 1},
        {"an infinite wrap width", "ab cd", kInfinity, 1, 1, 1, 0, 1},
        {"negative advances", "ab cd ef gh", 30.0f, -1, 1, 1, 1, 1},
        {"not-a-number advances are left out", "ab cd", 30.0f, kNaN, 1, 1, 0, 0},
        {"glyphs of no size", "ab cd ef", 30.0f, 1, 0, 1, 1, 1},
        {"not-a-number leading", "ab\ncd", 0.0f, 1, 1, kNaN, 1, 2},
        {"negative lines per page: one page", "a\nb\nc", 0.0f, 1, 1, 1, -3, 1},
        {"control characters and stray bytes", std::string("\x01\x02\t\r\n\x80\xFF\xF0\x9F", 9), 25.0f, 1, 1, 1, 2, 2},
        {"only spaces, all leading", "     ", 12.0f, 1, 1, 1, 1, 0},
        {"fractional kerning and glyph scale", "abc de fgh", 30.0f, 1.3f, 0.7f, 1, 0, 1},
    };
    for (const OddCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        TextLayout layout;
        SetUpLayout(layout, c.mText.c_str(), c.mWrapWidth, TextLayout::eAlignment_Left, c.mLinesPerPage);
        layout.SetKerning(c.mKerning);
        layout.SetGlyphScale(c.mGlyphScale);
        layout.SetLeading(c.mLeading);
        const int32_t pages = layout.GetNumPages();
        EXPECT_EQ(c.mPages, pages);
        const std::vector<int32_t> starts = LaidOutPageStarts(layout);
        // The starts have one entry more than the pages, or none without pages. Fatal, because the
        // loop reads starts by page number.
        ASSERT_EQ(pages == 0 ? 0u : size_t(pages) + 1, starts.size());
        int32_t glyphs = 0;
        for (int32_t i = 0; i < pages; ++i) {
            const TextPage* const page = layout.GetPage(i);
            ASSERT_NE(nullptr, page);
            EXPECT_FALSE(page->mLines.empty()) << i;
            // The sum of the glyphs on the pages before this one must be its start, so the pages
            // follow each other without gap or overlap.
            EXPECT_EQ(glyphs, starts[size_t(i)]) << i;
            glyphs += page->mGlyphCount;
            // A text box is as wide as its characters measure, to the bit:
            // the layout hands over the widths it summed.
            for (const TextLine& line : page->mLines) {
                for (const Ptr<IInlineBox>& box : line.mBoxes) {
                    const auto* const text = dynamic_cast<const TextInlineBox*>(box.Get());
                    if (!text)
                        continue;
                    // Measures the same characters again in a new box. Fractional kerning and
                    // scale make the sum depend on the order of rounding, which a comparison with
                    // a tolerance would hide.
                    const float measured = TextInlineBox(text->GetCodePoints(), text->GetStyle()).GetWidth();
                    // Compares the bits, so even a difference in the last place fails. Two
                    // not-a-numbers may differ in their bits, so they are accepted as a pair.
                    EXPECT_TRUE(std::bit_cast<uint32_t>(measured) == std::bit_cast<uint32_t>(text->GetWidth()) ||
                                (std::isnan(measured) && std::isnan(text->GetWidth())))
                        << std::string(text->GetText()) << ": " << text->GetWidth() << " measures " << measured;
                }
            }
        }
        EXPECT_EQ(glyphs, layout.GetTotalGlyphs());
        for (const float fraction : {kNaN, -kInfinity, 0.0f, 0.5f, 1.0f, kInfinity}) {
            const int32_t page = layout.GetPageAtFraction(fraction);
            EXPECT_GE(page, 0) << fraction;
            // Without pages the upper bound is 0 and not -1, so callers get page 0 even then.
            EXPECT_LE(page, std::max(pages - 1, 0)) << fraction;
        }
        // Goes one page beyond each end, so the answers outside the range are checked as well,
        // also where there are no glyphs to divide by.
        for (int32_t page = -1; page <= pages; ++page)
            EXPECT_TRUE(std::isfinite(layout.GetPageStartFraction(page))) << page;
    }
}

TEST_F(TextLayoutTest, WithoutAFontThereIsNoPage) {
    TextLayout layout;
    layout.SetText(String("ab"));
    EXPECT_EQ(0, layout.GetNumPages());
    EXPECT_EQ(nullptr, layout.GetPage(0));
    EXPECT_TRUE(LaidOutLines(layout).empty());
    // The layout was already asked and had no pages. Setting the font has to discard that empty
    // result, or the next call would still give 0.
    layout.SetFont(mhFont);
    EXPECT_EQ(1, layout.GetNumPages());
    EXPECT_EQ(nullptr, layout.GetPage(1));
    EXPECT_EQ(nullptr, layout.GetPage(-1));
}

TEST_F(TextLayoutTest, SettingsRebuildOnlyWhenChanged) {
    TextLayout layout;
    SetUpLayout(layout, "ab cd", 0.0f);
    const TextPage* const first = layout.GetPage(0);
    ASSERT_NE(nullptr, first);
    // The address of a box tells whether the pages were built again: a rebuild makes new boxes,
    // while unchanged settings must leave this one in place.
    const IInlineBox* const box = first->mLines[0].mBoxes[0].Get();
    layout.SetText(String("ab cd"));
    layout.SetWrapWidth(0.0f);
    EXPECT_EQ(box, layout.GetPage(0)->mLines[0].mBoxes[0].Get()) << "the same values keep the pages";
    // Now "ab " takes 25 of 30 and leaves 5, too little for "cd".
    layout.SetWrapWidth(30.0f);
    EXPECT_EQ((std::vector<std::string>{"ab ", "cd"}), LaidOutLines(layout));
    // At half scale the whole text is 22.5 wide and fits into 30 again.
    layout.SetGlyphScale(0.5f);
    EXPECT_EQ((std::vector<std::string>{"ab cd"}), LaidOutLines(layout));
    // Kerning multiplies the scaled advances: a letter is 10 * 0.5 * 2.5 = 12.5 and a space 6.25.
    // "ab" takes 25 and leaves 5, so the space wraps; after it 23.75 is left, and "cd" needs 25.
    layout.SetKerning(2.5f);
    EXPECT_EQ((std::vector<std::string>{"ab", " ", "cd"}), LaidOutLines(layout));
}

TEST_F(TextLayoutTest, DialogNodeTextReplacesThePlainText) {
    DialogTexts dialogs;
    dialogs.mNodes[Symbol("greeting").GetCRC()] = "ahoy";
    dialogs.mNodes[Symbol("farewell").GetCRC()] = "fair winds";
    // Declared after dialogs, so it is destroyed first and the service is gone before the object
    // it points to.
    ScopedService<TextDialogService> installed(dialogs);

    struct DialogCase {
        const char* mpName;
        const char* mpDialog;   // null: none
        const char* mpNode;
        const char* mpShown;
    };
    const DialogCase cases[] = {
        {"the node's text", "harbour.dlog", "greeting", "ahoy"},
        {"another node after a change of name", "harbour.dlog", "farewell", "fair winds"},
        {"a name that finds no text node", "harbour.dlog", "nobody", "plain"},
        {"a dialog that cannot be had", "missing.dlog", "greeting", "plain"},
        {"no node name", "harbour.dlog", "", "plain"},
        {"no dialog", nullptr, "greeting", "plain"},
        {"the node again", "harbour.dlog", "greeting", "ahoy"},
    };
    // One layout through all rows: each row changes what the last left.
    TextLayout layout;
    SetUpLayout(layout, "plain");
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Dialog and node name are set one after the other, and the text is asked for once both
        // are in place. Either change alone must be enough to have the text resolved again, since
        // some rows alter just one of them.
        layout.SetDialog(c.mpDialog ? DialogHandle(c.mpDialog) : Handle<Dlg>());
        layout.SetDialogNodeName(String(c.mpNode));
        EXPECT_EQ(std::vector<std::string>{c.mpShown}, LaidOutLines(layout));
    }

    // Taken after the last row has laid out "ahoy", so neither ResolveText nor the layout below
    // may ask the service again.
    const int queries = dialogs.mQueries;
    EXPECT_EQ("ahoy", std::string(layout.ResolveText()));
    layout.SetDialogNodeName(String("greeting"));
    // Asks for the pages so that any work the repeated name might have caused would happen before
    // the count is compared.
    layout.GetNumPages();
    EXPECT_EQ(queries, dialogs.mQueries) << "an unchanged name is not resolved again";
}

TEST_F(TextLayoutTest, TextOverrideLaysOutAnotherTextUntilPopped) {
    DialogTexts dialogs;
    dialogs.mNodes[Symbol("greeting").GetCRC()] = "ahoy";
    ScopedService<TextDialogService> installed(dialogs);

    TextLayout layout;
    SetUpLayout(layout, "plain");
    TextLayout::TextOverride saved;
    // What the override replaces is kept in saved until the matching pop, so saved has to outlive
    // the override and must go back to the same layout.
    layout.PushTextOverride(saved, String("measured"));
    EXPECT_EQ(std::vector<std::string>{"measured"}, LaidOutLines(layout));
    layout.PopTextOverride(saved);
    EXPECT_EQ(std::vector<std::string>{"plain"}, LaidOutLines(layout));

    layout.SetDialog(DialogHandle("harbour.dlog"));
    layout.SetDialogNodeName(String("greeting"));
    EXPECT_EQ(std::vector<std::string>{"ahoy"}, LaidOutLines(layout));
    // The same saved object serves again, which is possible because the first pop has already
    // restored its contents.
    layout.PushTextOverride(saved, String("measured"));
    EXPECT_EQ(std::vector<std::string>{"measured"}, LaidOutLines(layout)) << "the dialog is set aside";
    layout.PopTextOverride(saved);
    EXPECT_EQ(std::vector<std::string>{"ahoy"}, LaidOutLines(layout));
    // The dialog's text is shown in place of the plain text but does not overwrite it, so the
    // plain text is still there after the push and pop.
    EXPECT_EQ("plain", std::string(layout.GetText()));
}

}  // namespace
