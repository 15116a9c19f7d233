/*
 * Checks the C-style text helpers: bounded copying and formatting, number parsing and printing,
 * hex decoding, GUID shape and pattern lists. Each table row is run against a buffer or String
 * filled with a known value first, where the helper writes one, so that writes beyond the limit or
 * leftovers from before show up. Null input, zero sizes and cut-off results are part of the
 * expected behaviour.
 */
#include "GameEngine/core/TextHelpers.h"

#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// bufferSize includes the terminator, while copied does not count it: size 4 gives "Mai" and 3.
struct CopyCase {
    const char* source;
    uint32_t bufferSize;
    const char* expected;
    uint32_t copied;
};

TEST(TextHelpers, CopyCStringStopsOneShortOfTheBufferSize) {
    const CopyCase cases[] = {
        {"MainThread", 4, "Mai", 3},
        {"MainThread", 11, "MainThread", 10},
        {"MainThread", 10, "MainThrea", 9},
        {"MainThread", 1, "", 0},
        {"", 8, "", 0},
        {nullptr, 8, "", 0},
    };
    for (const CopyCase& test : cases) {
        SCOPED_TRACE(testing::Message() << (test.source ? test.source : "(null)") << " into " << test.bufferSize);
        // Larger than the biggest size in the table, 11, so reading the byte just past the given
        // size stays inside the array.
        char buffer[16];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(CopyCString(buffer, test.source, test.bufferSize), test.copied);
        EXPECT_STREQ(buffer, test.expected);
        EXPECT_EQ(buffer[test.bufferSize], 'x');   // nothing written past the size
    }
}

TEST(TextHelpers, CopyCStringIntoAnEmptyBufferWritesNothing) {
    char buffer[2] = {'x', 'y'};
    // With size 0 there is no room even for the terminator, so the buffer must not be touched.
    EXPECT_EQ(CopyCString(buffer, "abc", 0), 0u);
    EXPECT_EQ(buffer[0], 'x');
}

struct FormatCase {
    uint32_t size;
    const char* expected;
    // Counts the characters kept in the buffer, not the length the full text would have had as
    // snprintf reports it. For size 8 that is 7, not 10.
    int length;
};

TEST(TextHelpers, FormatBoundedCutsAtTheLastPosition) {
    // The formatted text is "0123456789", 10 characters.
    const FormatCase cases[] = {
        {8, "0123456", 7},
        {10, "012345678", 9},
        {11, "0123456789", 10},
        {32, "0123456789", 10},
        {1, "", 0},
    };
    for (const FormatCase& test : cases) {
        SCOPED_TRACE(test.size);
        char buffer[40];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(FormatBounded(buffer, test.size, "%s%d", "01234", 56789), test.length);
        EXPECT_STREQ(buffer, test.expected);
        EXPECT_EQ(buffer[test.size], 'x');
    }
    char untouched = 'x';
    EXPECT_EQ(FormatBounded(&untouched, 0, "%d", 5), 0);
    EXPECT_EQ(untouched, 'x');
}

// Passes its variable arguments on as a va_list, the only form FormatBoundedV takes; va_end has to
// follow before returning.
int FormatThroughList(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatBoundedV(buffer, size, format, args);
    va_end(args);
    return length;
}

TEST(TextHelpers, FormatBoundedVTakesAnArgumentList) {
    char buffer[8];
    EXPECT_EQ(FormatThroughList(buffer, sizeof(buffer), "%s-%u", "ab", 42u), 5);
    EXPECT_STREQ(buffer, "ab-42");
    // The full text "abcdef-42" has nine characters, so only seven and the terminator fit in the
    // eight bytes.
    EXPECT_EQ(FormatThroughList(buffer, sizeof(buffer), "%s-%u", "abcdef", 42u), 7);
    EXPECT_STREQ(buffer, "abcdef-");
}

struct ParseCase {
    const char* text;
    int radix;
    uint64_t expected;
};

// A digit is valid only if it is below the radix: "1019" in radix 2 reads 101, which is 5, and
// stops at the 9. Radix 16 accepts a leading "0x". Text without a leading digit gives 0, as does
// null, so 0 alone does not tell failure from a real zero.
TEST(TextHelpers, ParseUInt64StopsAtTheFirstNonDigit) {
    const ParseCase cases[] = {
        {"123", 10, 123},
        {"12z9", 10, 12},
        {"z", 10, 0},
        {"", 10, 0},
        {"ff", 16, 255},
        {"0x1F", 16, 31},
        {"777", 8, 511},
        {"1019", 2, 5},
        {"18446744073709551615", 10, UINT64_MAX},
        {"zz", 36, 36 * 35 + 35},
        {nullptr, 10, 0},
    };
    for (const ParseCase& test : cases) {
        SCOPED_TRACE(test.text ? test.text : "(null)");
        EXPECT_EQ(ParseUInt64(test.text, test.radix), test.expected);
    }
}

TEST(TextHelpers, ParseInt64TakesASign) {
    EXPECT_EQ(ParseInt64("-42", 10), -42);
    EXPECT_EQ(ParseInt64("+17x", 10), 17);
    // The magnitude, 2^63, is one more than INT64_MAX, so it cannot be held as a positive int64_t
    // before the sign is applied.
    EXPECT_EQ(ParseInt64("-8000000000000000", 16), INT64_MIN);
    EXPECT_EQ(ParseInt64("7fffffffffffffff", 16), INT64_MAX);
    EXPECT_EQ(ParseInt64("q", 10), 0);
    EXPECT_EQ(ParseInt64(nullptr, 10), 0);
}

struct ToStringCase {
    uint64_t value;
    int radix;
    const char* expected;
};

TEST(TextHelpers, UInt64ToStringWritesTheDigitsOfTheRadix) {
    // 64 binary digits are the longest possible result and set the space the conversion needs.
    const std::string allOnes(64, '1');
    const ToStringCase cases[] = {
        {0, 10, "0"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {UINT64_MAX, 10, "18446744073709551615"},
        {UINT64_MAX, 2, allOnes.c_str()},
        {35, 36, "z"},
        {511, 8, "777"},
        {12, 1, ""},
        {12, 37, ""},
    };
    for (const ToStringCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.value << " radix " << test.radix);
        // Old text makes sure the result replaces what was there. It matters most for radix 1 and
        // 37, which are outside the usable range and must leave the String empty.
        String out = "old";
        EXPECT_EQ(&UInt64ToString(out, test.value, test.radix), &out);
        EXPECT_EQ(out, test.expected);
    }
}

struct HexCase {
    const char* hex;
    uint32_t count;
    bool ok;
    std::vector<uint8_t> written;   // the bytes that must have been written
};

// Decoding stops at the first bad pair but keeps the bytes before it: "12zz" returns false with
// 0x12 already written. Signs and spaces are refused, though some library number parsers would
// accept them.
TEST(TextHelpers, HexToBytesDecodesPairsUntilABadOne) {
    const HexCase cases[] = {
        {"0aFf", 2, true, {0x0a, 0xff}},
        {"00ff7E", 3, true, {0x00, 0xff, 0x7e}},
        {"12zz", 2, false, {0x12}},
        {"0g", 1, false, {}},
        {"1", 1, false, {}},          // the terminator is not a digit
        {"abcd", 1, true, {0xab}},    // only count bytes are read
        {" f", 1, false, {}},
        {"+f", 1, false, {}},
        {"", 0, true, {}},
    };
    for (const HexCase& test : cases) {
        SCOPED_TRACE(test.hex);
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(HexToBytes(out, test.hex, test.count), test.ok);
        for (size_t i = 0; i < test.written.size(); ++i)
            EXPECT_EQ(out[i], test.written[i]) << i;
        // Bytes from the failed pair onwards must still hold the fill value, so a half-decoded
        // byte may not be stored.
        for (size_t i = test.written.size(); i < 4; ++i)
            EXPECT_EQ(out[i], 0xEE) << i;
    }
    // A count of 0 succeeds without either pointer being used.
    EXPECT_TRUE(HexToBytes(nullptr, nullptr, 0));
}

TEST(TextHelpers, IsGuidTextChecksOnlyLengthBracesAndDashes) {
    // A match needs 38 characters, braces at 0 and 37, and dashes at 9, 14, 19 and 24. The other
    // positions are not looked at, which is why the row full of 'z' passes.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"{01234567-89ab-cdef-0123-456789abcdef}", true},
        {"{zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz}", true},
        {"{01234567-89ab-cdef-0123-456789abcde}", false},     // 37 characters
        {"{01234567-89ab-cdef-0123-456789abcdef0}", false},   // 39 characters
        {"(01234567-89ab-cdef-0123-456789abcdef}", false},
        {"{01234567-89ab-cdef-0123-456789abcdef)", false},
        {"{01234567089ab-cdef-0123-456789abcdef}", false},
        {"{01234567-89ab0cdef-0123-456789abcdef}", false},
        {"{01234567-89ab-cdef00123-456789abcdef}", false},
        {"{01234567-89ab-cdef-01230456789abcdef}", false},
        {"", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(IsGuidText(String(test.text)), test.expected);
    }
}

struct PatternListCase {
    const char* text;
    const char* list;
    int mode;
    bool matches;
    // Tells a text that an exclusion rejected from one that no pattern included; matches is false
    // for both.
    bool excluded;
};

// Patterns are separated by ';' and a leading '-' makes one an exclusion, which wins wherever it
// stands before the end of the walk. A null or empty list includes everything, but a list that
// starts with ';' includes nothing. A lone '-' counts as an empty pattern and ends the walk too.
TEST(TextHelpers, MatchPatternListIncludesExcludesAndStopsAtAnEmptyPattern) {
    const PatternListCase cases[] = {
        {"level_02", "level_*;-*_02", 0, false, true},
        {"level_02", "level_*;-*_03", 0, true, false},
        {"level_02", "", 0, true, false},
        {"level_02", nullptr, 0, true, false},
        // An exclusion before the inclusion still wins.
        {"level_02", "-*_02;level_*", 0, false, true},
        // Exclusions alone never include.
        {"level_02", "-*_03", 0, false, false},
        // Later inclusions are not needed once one matched; exclusions still run.
        {"level_02", "lev*;nothing;-LEVEL_0?", 0, false, true},
        {"level_02", "nothing;level_0?", 0, true, false},
        // An empty pattern ends the walk: what follows it is never seen.
        {"level_02", "nothing;;level_*", 0, false, false},
        {"level_02", "level_*;;-*_02", 0, true, false},
        {"level_02", "level_*;-;-*_02", 0, true, false},
        {"level_02", ";level_*", 0, false, false},
        {"level_02", "level_*;", 0, true, false},
        // The ';' ends a pattern: "level" alone is not a whole-text match.
        {"level_02", "level;x*", 0, false, false},
        // Modes pass through to the wildcard matcher.
        {"level_02", "vel", 1, true, false},
        {"level_02", "_02", 2, true, false},
        {"level_02", "-vel", 1, false, true},
        {"", "*", 0, true, false},
        {"", "-*", 0, false, true},
    };
    for (const PatternListCase& c : cases) {
        bool excluded = false;
        EXPECT_EQ(MatchPatternList(c.text, c.list, c.mode, &excluded), c.matches) << c.text << " / " << (c.list ? c.list : "null");
        EXPECT_EQ(excluded, c.excluded) << c.text << " / " << (c.list ? c.list : "null");
        EXPECT_EQ(MatchPatternList(c.text, c.list, c.mode, nullptr), c.matches);
        // A null list becomes an empty String here, which has to give the same answer as null did
        // above.
        EXPECT_EQ(MatchPatternListString(String(c.text), String(c.list), c.mode, nullptr), c.matches);
    }
}

TEST(TextHelpers, MatchPatternListReadsLongListsWithoutCopying) {
    // The loop builds 2000 patterns from "0_x;" to "1999_x;", 12890 characters in all, so a
    // fixed-size copy of the list would probably cut it short.
    String list;
    for (int i = 0; i < 2000; ++i)
        list += String::FromInt(i) + "_x;";
    EXPECT_FALSE(MatchPatternListString("level_02", list, 0));
    // The exclusion comes last, so it is found only if the whole list is walked.
    list += "-level_*";
    bool excluded = false;
    EXPECT_FALSE(MatchPatternListString("level_02", list, 0, &excluded));
    EXPECT_TRUE(excluded);
    // Matches the last inclusion, ignoring case, and the exclusion behind it does not apply.
    EXPECT_TRUE(MatchPatternListString("1999_X", list, 0));
}

} // namespace
