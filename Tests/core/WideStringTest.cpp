/*
 * Checks text conversion between UTF-8 and UTF-16 in both directions, and the ordering of file
 * times stored as two halves. The tests are mostly tables of inputs and expected results, with a
 * trace that identifies the failing row. WideStringBuffer counts its closing NUL as a unit,
 * whereas WideToUtf8 takes only a pointer and relies on that NUL to find the end.
 */
#include "GameEngine/core/WideString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideStringBuffer, InlineUpToTheBufferThenHeap) {
    // The limit includes the NUL: 259 characters need 260 units and stay inline, while 260 need
    // 261 and go to the heap.
    const struct Case {
        size_t characters;
        bool held;
    } cases[] = {{0, false}, {1, false}, {259, false}, {260, true}, {5000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        const String text(c.characters, 'q');
        const WideStringBuffer wide(text);
        ASSERT_NE(wide.pointer, nullptr);
        EXPECT_EQ(wide.count, c.characters + 1);
        EXPECT_EQ(wide.IsHeld(), c.held);
        EXPECT_EQ(wide.pointer[c.characters], u'\0');
        // With no characters the index would wrap around to the largest size_t.
        if (c.characters) {
            EXPECT_EQ(wide.pointer[c.characters - 1], u'q');
        }
    }
}

TEST(WideStringBuffer, UnitsCountSurrogatePairsAndTheNul) {
    const struct Case {
        const char* name;
        const char* utf8;
        // The rows pass an explicit length, because construction from the pointer alone would stop
        // before the NUL. In the broken sequence E2 and 82 are each replaced, giving a, FFFD,
        // FFFD, z and NUL: 5 units.
        std::u16string units;   // with the NUL
    } cases[] = {
        {"ascii", "Ab", std::u16string(u"Ab\0", 3)},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", std::u16string(u"\u00E9\u20AC\0", 3)},
        {"four bytes", "\xF0\x9F\x98\x80", std::u16string(u"\xD83D\xDE00\0", 3)},
        {"broken sequence", "a\xE2\x82z", std::u16string(u"a\xFFFD\xFFFDz\0", 5)},
        {"encoded surrogate", "\xED\xA0\x80", std::u16string(u"\xFFFD\xFFFD\xFFFD\0", 4)},
        {"overlong slash", "\xC0\xAF", std::u16string(u"\xFFFD\xFFFD\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WideStringBuffer wide{String(c.utf8)};
        ASSERT_NE(wide.pointer, nullptr);
        EXPECT_EQ(std::u16string(wide.pointer, wide.count), c.units);
    }
}

TEST(WideStringBuffer, UnknownCodePageGivesNothing) {
    const WideStringBuffer wide(String("text"), 1252);
    // Differs from an empty text, which still gives a pointer and a count of 1 for its NUL.
    EXPECT_EQ(wide.count, 0u);
    EXPECT_EQ(wide.pointer, nullptr);
}

TEST(WideToUtf8, ConvertsBackAndReplacesUnpairedSurrogates) {
    const struct Case {
        const char* name;
        // Some literals are split before a b, since a hex escape would otherwise take that letter
        // as another digit.
        const char16_t* text;
        const char* utf8;
    } cases[] = {
        {"null", nullptr, ""},
        {"empty", u"", ""},
        {"ascii", u"Hello", "Hello"},
        {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"surrogate pair", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
        {"lone high surrogate", u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
        {"lone low surrogate", u"\xDC00", "\xEF\xBF\xBD"},
        {"high surrogate at the end", u"x\xDBFF", "x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WideToUtf8(c.text).ToStdString(), std::string(c.utf8));
    }
    // A long text round-trips through the heap buffer.
    String longText;
    // 400 characters of three bytes each become 400 units plus the NUL, well past the inline limit
    // of 260.
    for (int i = 0; i < 400; ++i)
        longText += "\xE2\x82\xAC";
    const WideStringBuffer wide(longText);
    EXPECT_EQ(WideToUtf8(wide.pointer), longText);
}

TEST(FileTime, LaterComparesBothHalves) {
    const struct Case {
        FileTime a;
        FileTime b;
        // True when b is after a; equal times are not later. Rows give the low half first, while
        // the trace prints the high half first.
        bool later;
    } cases[] = {
        {{0, 0}, {0, 0}, false},
        {{5, 0}, {6, 0}, true},
        {{6, 0}, {5, 0}, false},
        {{0xFFFFFFFF, 0}, {0, 1}, true},   // the high half decides
        {{0, 1}, {0xFFFFFFFF, 0}, false},
        {{0, 2}, {1, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.dwHighDateTime << ":" << c.a.dwLowDateTime << " vs "
                                        << c.b.dwHighDateTime << ":" << c.b.dwLowDateTime);
        EXPECT_EQ(FileTimeIsLater(c.a, c.b), c.later);
    }
}

} // namespace
