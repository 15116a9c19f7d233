// Spans between delimiters: the inner texts and the ranges, delimiters
// included, that markup helpers cut from dialog lines.

#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The search runs from left to right: find an open, take the first close after it, then continue
// behind that close. Thus "{a{b}c}" gives "a{b", and in "abXbabYba" the "a" that ends the first
// close can't begin another open.
TEST(DelimitedTexts, ExtractTheTextBetweenEachOpenAndTheNextClose) {
    const struct {
        const char* what;
        const char* text;
        const char* open;
        const char* close;
        std::vector<std::string> inner;
        // Both ends are inclusive: in "a{b}c" the braces stand at 1 and 3. For "***" the open
        // covers 0 to 1 and the close 1 to 2, giving 0 to 2 with empty inner text.
        std::vector<std::pair<int32_t, int32_t>> ranges;
    } cases[] = {
        {"one span", "a{b}c", "{", "}", {"b"}, {{1, 3}}},
        {"open delimiter in any case", "<B>bold</b> <b>x</B>", "<b>", "</b>", {"bold", "x"}, {{0, 10}, {12, 19}}},
        {"no nesting", "{a{b}c}", "{", "}", {"a{b"}, {{0, 4}}},
        {"an unclosed open is dropped", "{a} {b", "{", "}", {"a"}, {{0, 2}}},
        {"spans back to back, empty inside", "{}{}", "{", "}", {"", ""}, {{0, 1}, {2, 3}}},
        {"equal delimiters overlap", "***", "**", "**", {""}, {{0, 2}}},
        {"a close is not read again as an open", "abXbabYba", "ab", "ba", {"X"}, {{0, 4}}},
        {"a close before any open is text", "} [sighs] [beat]", "[", "]", {"sighs", "beat"}, {{2, 8}, {10, 15}}},
        {"an empty delimiter finds nothing", "{a}", "", "}", {}, {}},
        {"a null delimiter finds nothing", "{a}", "{", nullptr, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DCArray<String> inner;
        // An old entry shows that results replace the previous content, even if nothing is found.
        inner.PushBack(String("left over"));
        DCArray<Range> ranges;
        // True is expected for empty and null delimiters too, so the result doesn't tell whether
        // spans were found.
        EXPECT_TRUE(ExtractDelimitedTexts(String(c.text), inner, c.open, c.close, &ranges));
        std::vector<std::string> texts;
        for (const String& text : inner)
            texts.push_back(text.ToStdString());
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (const Range& range : ranges)
            spans.emplace_back(range.min, range.max);
        EXPECT_EQ(texts, c.inner);
        EXPECT_EQ(spans, c.ranges);
    }
}
