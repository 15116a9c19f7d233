// Rich text: markup read into element spans (escapes, style and image tags,
// malformed tags), the style attributes and colours tags set, the plain-name
// rule for fonts and images named by markup, and the UTF-8 characters.

#include "../../fuzz/RichTextFuzzInputs.h"
#include "../../fuzz/FuzzReplay.h"
#include "../../script/ScriptTestSupport.h"
#include "../../support/HandleRegistryFixture.h"

#include "GameEngine/render/objects/InlineBox.h"
#include "GameEngine/render/objects/RichText.h"
#include "GameEngine/render/objects/TextStyle.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands markup strings to ParseRichText and compares the spans that come back with hand-written
// ones, then tries the smaller steps on their own: setting and resetting one attribute, reading a
// colour, decoding and encoding UTF-8. Tags find fonts and images by name, so the fixture holds
// its objects under names before a case runs and releases them before the base fixture tears down.
// ExpectSpans takes a case from text to verdict: parse with the base style, compare the count,
// then each span's style and content.
constexpr Color kBaseColor{0.2f, 0.4f, 0.6f, 1.0f};
// A colour value that can't be read gives white, so the base colour has to differ from white.
// Otherwise an unreadable value and a return to the base style would look the same.
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Color kRed{1.0f, 0.0f, 0.0f, 1.0f};

// What one span must be: a run of characters or one image, and the parts of
// its style the cases change.
struct ExpectedSpan {
    std::u32string mText;            // empty for an image
    const char* mpImage = nullptr;   // the texture's name
    Color mColor = kBaseColor;
    // SetUp leaves the base kerning alone, so this 1 stands for TextStyle's own default. If that
    // default changes, the cases that name no kerning fail.
    float mKerning = 1.0f;
    const char* mpFont = "base.font";
};

ExpectedSpan Image(const char* name, Color color = kBaseColor) {
    ExpectedSpan span;
    span.mpImage = name;
    span.mColor = color;
    return span;
}

ExpectedSpan Colored(std::u32string text, Color color, float kerning = 1.0f) {
    // Aggregate initialisation fills the first member and leaves the others at their defaults, so
    // mText must stay first in ExpectedSpan. The cases rely on this too when they write {U"b"}.
    ExpectedSpan span{std::move(text)};
    span.mColor = color;
    span.mKerning = kerning;
    return span;
}

ExpectedSpan InFont(std::u32string text, const char* font) {
    ExpectedSpan span{std::move(text)};
    span.mpFont = font;
    return span;
}

// Fonts and textures held under plain names, and under names markup must
// not reach; the base style in a font of its own and a colour not white.
class RichTextTest : public HandleRegistryFixture {
protected:
    void SetUp() override {
        HandleRegistryFixture::SetUp();
        // A failed ASSERT inside the base SetUp returns from that function alone. This check keeps
        // the fixture from holding objects after a setup that failed.
        if (HasFatalFailure())
            return;
        mBase.mhFont = mHeld.Hold("base.font", &mBaseFont);
        mBase.mColor = kBaseColor;
        mHeld.Hold("serif.font", &mSerifFont);
        mSign.mWidth = 64;
        mHeld.Hold("sign.d3dtx", &mSign);
        // Reachable only by names that are not plain: markup must not find them.
        for (const char* name : {"cellar/sign.d3dtx", "cellar\\sign.d3dtx", "outer!sign.d3dtx", "..sign.d3dtx"})
            mHeld.Hold(name, &mHidden);
        for (const char* name : {"fonts/serif.font", "outer!serif.font", "..serif.font"})
            mHeld.Hold(name, &mHiddenFont);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the base style drops its font handle, the held objects are
        // released, and the base fixture goes last.
        mBase = TextStyle();
        mHeld.Release();
        HandleRegistryFixture::TearDown();
    }

    void ExpectSpans(const std::string& text, const std::vector<ExpectedSpan>& expected) {
        ElementSpanList spans;
        ParseRichText(String(text), mBase, spans);
        // Stops before the loop indexes expected with a count that doesn't match. The ASSERT
        // leaves this helper and not the calling test, so the caller's remaining cases still run.
        ASSERT_EQ(expected.size(), spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            SCOPED_TRACE(i);
            const ExpectedSpan& want = expected[i];
            const TextStyle& style = spans[i]->GetStyle();
            EXPECT_EQ(want.mColor, style.mColor);
            EXPECT_FLOAT_EQ(want.mKerning, style.mKerning);
            EXPECT_EQ(Symbol(want.mpFont), style.mhFont.GetObjectName());
            if (want.mpImage) {
                ASSERT_EQ(1, spans[i]->GetCount());
                EXPECT_EQ(nullptr, spans[i]->GetCodePoints());
                EXPECT_FLOAT_EQ(64.0f, spans[i]->GetElement(0).GetWidth(style));
                continue;
            }
            const uint32_t* const codePoints = spans[i]->GetCodePoints();
            ASSERT_NE(nullptr, codePoints);
            EXPECT_EQ(want.mText, std::u32string(codePoints, codePoints + spans[i]->GetCount()));
        }
    }

    Font mBaseFont;
    Font mSerifFont;
    Font mHiddenFont;
    K3Texture mSign;
    K3Texture mHidden;
    ScriptTest::HeldObjects mHeld;
    TextStyle mBase;
};

TEST_F(RichTextTest, MarkupBecomesSpans) {
    const Color orange{1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
    const struct {
        const char* mpName;
        // One literal is split before its b, because a hex escape takes in the hex digits that
        // follow and b is one. Its bytes C1 9E decode to 1 x 64 + 30 = 94, a caret, yet must not
        // open a tag.
        std::string mText;
        // A tag with no text before it adds no empty span, while an image that isn't found still
        // parts the text: x<missing>y gives two spans. Text ahead of a broken tag is kept and the
        // rest dropped. In ^color:red^^kerning:2^a the two middle carets close one tag and open
        // the next; in a^^b they are an empty tag.
        std::vector<ExpectedSpan> mSpans;
    } cases[] = {
        {"plain letters", "abcde", {{U"abcde"}}},
        {"empty text", "", {}},
        {"a colour from the tag on", "a^color:red^b", {{U"a"}, Colored(U"b", kRed)}},
        {"an empty value gives the attribute back", "^color:red^a^color:^b", {Colored(U"a", kRed), {U"b"}}},
        {"an empty tag gives the whole style back", "^color:red^^kerning:2^a^^b",
         {Colored(U"a", kRed, 2.0f), {U"b"}}},
        {"a bare colon gives the whole style back", "^color:red^a^ : ^b", {Colored(U"a", kRed), {U"b"}}},
        {"key and value trimmed; hex colour", "^ color \t: #ff8000 ^x", {Colored(U"x", orange)}},
        {"unreadable hex is white", "^color:#zz0000^x", {Colored(U"x", kWhite)}},
        {"colour names are case-sensitive", "^color:Red^x", {Colored(U"x", kWhite)}},
        {"an unknown key or an empty key changes nothing", "^size:3^^:red^^Color:red^x", {{U"x"}}},
        {"an empty tag first", "^^abc", {{U"abc"}}},
        {"escaped caret", "a\\^b", {{U"a^b"}}},
        {"escaped backslash", "a\\\\", {{U"a\\"}}},
        {"a backslash ending the text", "a\\", {{U"a"}}},
        {"no other escapes", "a\\nb\\<c\\>", {{U"anb<c>"}}},
        {"outside tags > and : are plain", "a>b:c", {{U"a>b:c"}}},
        {"a tag without a colon ends the text", "ab^nocolon^cd", {{U"ab"}}},
        {"an unclosed style tag ends the text", "ab^color:red", {{U"ab"}}},
        {"an unclosed image tag ends the text", "ab<sign", {{U"ab"}}},
        {"a caret alone at the end", "ab^", {{U"ab"}}},
        {"an image", "x<sign:4>y", {{U"x"}, Image("sign.d3dtx"), {U"y"}}},
        {"an image named with its extension", "x< sign.d3dtx >y", {{U"x"}, Image("sign.d3dtx"), {U"y"}}},
        {"a missing image is left out", "x<missing>y", {{U"x"}, {U"y"}}},
        {"an image takes the style in force", "^color:red^<sign>", {Image("sign.d3dtx", kRed)}},
        {"a font by name, then back", "^font:serif^a^font:serif.font^b^font:^c",
         {InFont(U"a", "serif.font"), InFont(U"b", "serif.font"), {U"c"}}},
        {"a missing font changes nothing", "^font:missing^a", {{U"a"}}},
        {"an overlong caret is a plain character", "a\xC1\x9E" "b", {{U"a^b"}}},
        {"tag bytes kept as they are", "^font:s\xC3\xA9rif^\xC3\xA9", {{U"\u00E9"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        ExpectSpans(c.mText, c.mSpans);
    }
}

// The offset is read as far as it forms a number and the rest is ignored: -2.5e1px gives -25,
// while nothing or x gives 0.
TEST_F(RichTextTest, ImageOffsetsAndLineBreaks) {
    const struct {
        std::string mText;
        float mOffset;
    } images[] = {{"<sign>", 0.0f}, {"<sign:>", 0.0f}, {"<sign: -2.5e1px>", -25.0f}, {"<sign:x>", 0.0f}};
    for (const auto& c : images) {
        SCOPED_TRACE(c.mText);
        ElementSpanList spans;
        ParseRichText(String(c.mText), mBase, spans);
        ASSERT_EQ(1u, spans.size());
        // The offset raises the image's box above its baseline.
        InlineBoxList boxes;
        InlineBoxBuilder builder(boxes);
        spans[0]->GetElement(0).AddTo(builder, spans[0]->GetStyle());
        builder.Flush();
        ASSERT_EQ(1u, boxes.size());
        // With the baseline at 0, the bottom of the box is the offset itself.
        EXPECT_FLOAT_EQ(c.mOffset, boxes[0]->GetBottom(0.0f));
    }

    ElementSpanList spans;
    ParseRichText(String("abcde\nfghij"), mBase, spans);
    ASSERT_EQ(1u, spans.size());
    // Five letters, the break and five letters: a newline stays in its span as an element and
    // doesn't end it as a tag does.
    ASSERT_EQ(11, spans[0]->GetCount());
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(i == 5, spans[0]->GetElement(i).IsLineBreak()) << i;
}

TEST_F(RichTextTest, MarkupNamesArePlainNamesOnly) {
    // Each name reaches a held object when taken as an address; markup takes
    // only plain names, so nothing changes.
    const char* const texts[] = {
        "<cellar/sign>a",      "<cellar\\sign>a",     "<outer!sign>a",   "<..sign>a",
        "^font:fonts/serif^a", "^font:outer!serif^a", "^font:..serif^a", "^font:file:serif^a",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // A texture that was found would add a span ahead of 'a', and a font that was found would
        // change the font name. One span in the base style rules out both.
        ExpectSpans(text, {{U"a"}});
    }
}

TEST(RichTextStyle, AttributesSetAndReset) {
    TextStyle defaults;
    // Gives the defaults a colour of their own, so a reset has to take its value from the style
    // passed in and not from a fresh TextStyle.
    defaults.mColor = kBaseColor;
    const struct {
        const char* mpName;
        const char* mpValue;
        // One of the two member pointers is null in each row; the other picks the member the key
        // should change. Numbers are read up to the first character that doesn't fit: 1e gives 1,
        // 0x10 stops at the x and gives 0, and abc and nan give 0.
        float TextStyle::*mpNumber;
        Color TextStyle::*mpColor;
        float mNumber;
        Color mColor;
    } cases[] = {
        {"kerning", "2.5", &TextStyle::mKerning, nullptr, 2.5f, {}},
        {"skew", "-0.5", &TextStyle::mSkew, nullptr, -0.5f, {}},
        {"shadowHeight", "3", &TextStyle::mShadowHeight, nullptr, 3.0f, {}},
        {"glyphScale", "2", &TextStyle::mGlyphScale, nullptr, 2.0f, {}},
        {"imageScale", ".5", &TextStyle::mImageScale, nullptr, 0.5f, {}},
        {"kerning", "abc", &TextStyle::mKerning, nullptr, 0.0f, {}},
        {"kerning", "0x10", &TextStyle::mKerning, nullptr, 0.0f, {}},
        {"kerning", "nan", &TextStyle::mKerning, nullptr, 0.0f, {}},
        {"kerning", "1e", &TextStyle::mKerning, nullptr, 1.0f, {}},
        {"color", "blue", nullptr, &TextStyle::mColor, 0.0f, {0, 0, 1, 1}},
        {"imageColor", "dark-cyan", nullptr, &TextStyle::mImageColor, 0.0f, {0, 0.5f, 0.5f, 1}},
        {"shadowColor", "gray", nullptr, &TextStyle::mShadowColor, 0.0f, {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mpName) + ":" + c.mpValue);
        TextStyle style = defaults;
        SetStyleAttribute(String(c.mpName), String(c.mpValue), style);
        // Differs from the defaults in one member, so comparing whole styles also catches a key
        // that touches some other attribute.
        TextStyle expected = defaults;
        if (c.mpNumber)
            expected.*c.mpNumber = c.mNumber;
        else
            expected.*c.mpColor = c.mColor;
        EXPECT_TRUE(expected == style);
        ResetStyleAttribute(String(c.mpName), defaults, style);
        EXPECT_TRUE(defaults == style);
    }
}

TEST(RichTextStyle, ColoursFromTagValues) {
    // Byte 0x80 is 128, and 128 x 0.003921569 is about 0.502, the green of ff8000. A hex value
    // needs six hex digits after the #. Text after them is ignored, but #fff is too short and
    // #-10000 has a sign among its six characters, so both give white.
    const float third = 128.0f * 0.003921569f;
    const struct {
        const char* mpValue;
        Color mColor;
    } cases[] = {
        {"", kWhite},
        {"#ff8000", {1, third, 0, 1}},
        {"#FF8000 and more", {1, third, 0, 1}},
        {"#zz0000", kWhite},
        {"#fff", kWhite},
        {"#-10000", kWhite},
        {"Red", kWhite},
        {"red", kRed},
        {"dark-yellow", {0.5f, 0.5f, 0, 1}},
        {"purple", kWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpValue);
        EXPECT_EQ(c.mColor, ParseStyleColor(String(c.mpValue)));
    }
}

// Bytes that form no whole sequence become code points of their own value: E3 81 at the end gives
// E3 and 81. A whole sequence is joined: E3 81 82 is 3 x 4096 + 1 x 64 + 2 = 0x3042. A backslash
// takes the whole character after it, not one byte.
TEST(RichTextParse, Utf8CharactersInPlainText) {
    const struct {
        const char* mpName;
        std::string mText;
        std::u32string mCodePoints;
    } cases[] = {
        {"two-byte character", "\xC3\xA9", U"\u00E9"},
        {"three-byte kana", "\xE3\x81\x82", U"\u3042"},
        {"four-byte character", "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"stray continuation byte", "\x80z", {0x80, 'z'}},
        {"sequence cut by the end", "a\xE3\x81", {'a', 0xE3, 0x81}},
        {"escaped multi-byte character", "\\\xE3\x81\x82", U"\u3042"},
        {"one-byte and longer characters mixed", "\x7F\xC3\xA9z\xE3\x81\x82", U"\x7F\u00E9z\u3042"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        ElementSpanList spans;
        ParseRichText(String(c.mText), TextStyle(), spans);
        ASSERT_EQ(1u, spans.size());
        const uint32_t* const codePoints = spans[0]->GetCodePoints();
        ASSERT_NE(nullptr, codePoints);
        EXPECT_EQ(c.mCodePoints, std::u32string(codePoints, codePoints + spans[0]->GetCount()));
        // The layout reads the code points; the elements must say the same.
        for (int32_t i = 0; i < spans[0]->GetCount(); ++i) {
            const TextElement* const element = spans[0]->GetElement(i).AsTextElement();
            ASSERT_NE(nullptr, element);
            EXPECT_EQ(codePoints[i], element->GetCodePoint());
        }
    }
}

// The values sit on both sides of the points where the encoding grows by a byte, such as 0x7FF and
// 0x800, and end at 0x10FFFF, the highest code point in Unicode.
TEST(RichTextParse, Utf8EncodingRoundTrips) {
    const struct {
        uint32_t mCodePoint;
        std::string mBytes;
    } cases[] = {
        {'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x3002, "\xE3\x80\x82"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCodePoint);
        String text;
        AppendUtf8(text, c.mCodePoint);
        EXPECT_EQ(c.mBytes, std::string(text));
        size_t position = 0;
        EXPECT_EQ(c.mCodePoint, NextCodePoint(text, position));
        // NextCodePoint moves position past the bytes it read, so one character must leave it at
        // the end: 3 for 0x3002.
        EXPECT_EQ(text.size(), position);
    }
}

class RichTextFuzzReplay : public HandleRegistryFixture {};

TEST_F(RichTextFuzzReplay, SavedInputsKeepTheRules) {
    // Named so that it lives until the test ends and covers the whole replay; an unnamed temporary
    // would be gone before the next statement.
    const RichTextFuzz::Session session;
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS,
                                         {"rich_text", RichTextFuzz::MakeSeeds, RichTextFuzz::ReadRichTextInput});
}

} // namespace
