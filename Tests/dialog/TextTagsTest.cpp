// Markup spans in dialog lines: where they are, what is left when they are
// stripped, and what they hold. Spans are found ignoring case, never
// overlap one another, and the text inside equal overlapping delimiters is
// empty, never of negative length.

#include "GameEngine/containers/DelimitedText.h"
#include "GameEngine/core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int32_t, int32_t>> Spans(const DCArray<Range>& ranges) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const Range& range : ranges)
        spans.emplace_back(range.min, range.max);
    return spans;
}

} // namespace

TEST(DlgTextTags, SpansStripAndExtractTogether) {
    const struct {
        const char* what;
        const char* text;
        const char* open;
        const char* close;
        std::vector<std::pair<int32_t, int32_t>> spans;
        const char* stripped;
        std::vector<std::string> inner;
    } cases[] = {
        {"one span", "a[b]c", "[", "]", {{1, 3}}, "ac", {"b"}},
        {"case ignored", "say <PAUSE>now</pause> go", "<pause>", "</PAUSE>", {{4, 21}}, "say  go", {"now"}},
        {"unmatched open finds nothing", "a[bc", "[", "]", {}, "a[bc", {}},
        {"spans back to back", "[x][y]z", "[", "]", {{0, 2}, {3, 5}}, "z", {"x", "y"}},
        {"three equal characters are one span", "***", "**", "**", {{0, 2}}, "", {""}},
        {"five equal characters never go negative", "*****", "**", "**", {{0, 2}}, "**", {""}},
        {"the scan resumes after the close", "a**b***c**", "**", "**", {{1, 5}}, "a*c**", {"b"}},
        {"a close before any open is text", "]a[b]", "[", "]", {{2, 4}}, "]a", {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const String text(c.text);
        DCArray<Range> ranges;
        EXPECT_TRUE(FindDelimitedRanges(text, ranges, c.open, c.close));
        EXPECT_EQ(Spans(ranges), c.spans);
        EXPECT_EQ(RemoveRanges(text, ranges).ToStdString(), c.stripped);
        EXPECT_EQ(StripDelimitedTexts(text, c.open, c.close).ToStdString(), c.stripped);
        DCArray<String> inner;
        EXPECT_TRUE(ExtractDelimitedTexts(text, inner, c.open, c.close));
        std::vector<std::string> texts;
        for (const String& found : inner)
            texts.push_back(found.ToStdString());
        EXPECT_EQ(texts, c.inner);
    }
}

// A missing delimiter leaves the text as it is, and spans that overlap or
// lie outside the text remove nothing they should not.
TEST(DlgTextTags, StrippingKeepsTheTextWhereNothingValidIsListed) {
    const String text("a[b]c");
    EXPECT_EQ(StripDelimitedTexts(text, nullptr, "]").ToStdString(), "a[b]c");
    EXPECT_EQ(StripDelimitedTexts(text, "[", nullptr).ToStdString(), "a[b]c");
    EXPECT_EQ(StripDelimitedTexts(text, "", "]").ToStdString(), "a[b]c");

    DCArray<Range> ranges;
    ranges.PushBack(Range{1, 2});
    ranges.PushBack(Range{2, 3});    // overlaps the one before
    ranges.PushBack(Range{4, 9});    // runs past the end
    ranges.PushBack(Range{-1, 0});   // starts before the text
    EXPECT_EQ(RemoveRanges(text, ranges).ToStdString(), "a]c");
}
