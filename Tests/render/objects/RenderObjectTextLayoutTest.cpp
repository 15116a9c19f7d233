// How the older text object reads and breaks its text: UTF-8 against
// Python's encoder for every scalar value, malformed and cut sequences in
// exactly sized blocks (so that a read past the end is caught), the break
// rule with its two tables, and the walkers, one table each, on the font of
// OlderTextFixture.h.

#include "OlderTextFixture.h"

#include "GameEngine/render/objects/RichText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace OlderTextLayoutTests {

using OlderTextTest::Fixture;

constexpr uint32_t kHan = 0x6F22;            // 漢
constexpr uint32_t kIdeographicComma = 0x3001;
constexpr uint32_t kCornerBracket = 0x300C;  // 「
constexpr uint32_t kEllipsis = 0x2026;

// The test's own encoder, held to Python's below.
std::string EncodeUtf8(uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

bool IsSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t digest = 0xCBF29CE484222325ull;
    for (const char byte : bytes)
        digest = (digest ^ uint8_t(byte)) * 0x100000001B3ull;
    return digest;
}

// The bytes in a heap block of exactly their size.
std::unique_ptr<char[]> ExactBlock(const std::string& bytes) {
    auto block = std::make_unique<char[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// Every character of the bytes, read one after another from an exact block.
std::vector<uint32_t> DecodeAll(const std::string& bytes) {
    const std::unique_ptr<char[]> block = ExactBlock(bytes);
    const char* position = block.get();
    const char* const end = position + bytes.size();
    std::vector<uint32_t> codes;
    while (position < end) {
        const char* const before = position;
        codes.push_back(DecodeUtf8Char(position, end));
        if (position <= before || position > end)
            return {};
    }
    return codes;
}

TEST(OlderTextUtf8, DecodesEveryScalarValueAsPythonEncodesIt) {
    // Python's chr(c).encode() at the boundaries of the encoder's forms.
    const struct {
        uint32_t code;
        std::vector<uint8_t> bytes;
    } python[] = {
        {0x0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x2026, {0xE2, 0x80, 0xA6}},
        {0x6F22, {0xE6, 0xBC, 0xA2}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const auto& row : python)
        EXPECT_EQ(EncodeUtf8(row.code), std::string(row.bytes.begin(), row.bytes.end())) << std::hex << row.code;

    // The whole stream agrees with Python's (text_font/make_utf8_digest.py).
    std::string stream;
    for (uint32_t code = 0; code <= 0x10FFFF; ++code)
        if (!IsSurrogate(code))
            stream += EncodeUtf8(code);
    std::ifstream digestFile(OlderTextTest::FixturePath("utf8_scalars.txt"));
    size_t length = 0;
    std::string digest;
    ASSERT_TRUE(digestFile >> length >> digest);
    EXPECT_EQ(stream.size(), length);
    EXPECT_EQ(Fnv1a(stream), std::stoull(digest, nullptr, 16));

    // Each value alone in a block of its size: read whole, never past it.
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        if (IsSurrogate(code))
            continue;
        const std::string bytes = EncodeUtf8(code);
        const std::unique_ptr<char[]> block = ExactBlock(bytes);
        const char* position = block.get();
        const uint32_t read = DecodeUtf8Char(position, block.get() + bytes.size());
        if (read != code || position != block.get() + bytes.size()) {
            ADD_FAILURE() << std::hex << "U+" << code << " read as " << read;
            break;
        }
    }
}

TEST(OlderTextUtf8, ReadsEveryFailedSequenceAsCodeZeroMovingOneByte) {
    const struct {
        const char* label;
        std::string bytes;
        std::vector<uint32_t> codes;
    } rows[] = {
        {"overlong slash", "\xC0\xAF", {0, 0}},
        {"overlong three bytes", "\xE0\x80\x80", {0, 0, 0}},
        {"surrogate", "\xED\xA0\x80", {0, 0, 0}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0, 0, 0, 0}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {0, 0, 0, 0, 0}},
        {"lone continuation", "\x80", {0}},
        {"cut at the end", "\xE3\x81", {0, 0}},
        {"cut by a letter", "\xE3\x81" "A", {0, 0, 'A'}},
        {"lead byte last", "A\xF0", {'A', 0}},
        {"four-byte lead last", "\xF0\x9F\x98", {0, 0, 0}},
        {"good after bad", "\xFF\xC3\xA9", {0, 0xE9}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DecodeAll(row.bytes), row.codes) << row.label;

    // Nothing to read at the end.
    const char* const empty = "";
    const char* position = empty;
    EXPECT_EQ(DecodeUtf8Char(position, empty), 0u);
    EXPECT_EQ(position, empty);
}

// The markup reader's decoder takes a cut sequence at the end of its text
// as the lead byte's value and moves one byte.
TEST(OlderTextUtf8, MarkupDecoderStopsAtTheEndOfACutSequence) {
    const struct {
        const char* bytes;
        size_t start;
        uint32_t code;
    } rows[] = {
        {"A\xE3", 1, 0xE3},
        {"\xE3\x81", 0, 0xE3},
        {"\xF0\x9F\x98", 0, 0xF0},
        {"\xC3", 0, 0xC3},
        {"\xC3\xA9", 0, 0xE9},
    };
    for (const auto& row : rows) {
        const String text(row.bytes);
        size_t position = row.start;
        EXPECT_EQ(NextCodePoint(text, position), row.code) << row.bytes;
        EXPECT_LE(position, text.size()) << row.bytes;
        EXPECT_GT(position, row.start) << row.bytes;
    }
}

TEST(OlderTextBreakRule, BreaksWhereTheTablesAllow) {
    const struct {
        const char* label;
        uint32_t next;
        uint32_t previous;
        bool bAllowed;
    } rows[] = {
        {"between two Latin letters", 'b', 'a', false},
        {"before Latin punctuation", '(', 'a', false},
        {"before a space", ' ', 'a', true},
        {"before a line feed after U+6F22", '\n', kHan, true},
        {"U+6F22 after a Latin letter", kHan, 'a', true},
        {"a Latin letter after U+6F22", 'a', kHan, true},
        {"between two U+6F22", kHan, kHan, true},
        {"before U+3001", kIdeographicComma, kHan, false},
        {"after U+300C", kHan, kCornerBracket, false},
        {"before U+2026", kEllipsis, kHan, false},
        {"after U+2026", kHan, kEllipsis, false},
        {"a full stop after U+6F22", '.', kHan, false},
        {"inside the small katakana block", 0x31F5, kHan, false},
        {"a left parenthesis before U+6F22", kHan, '(', false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsLineBreakAllowed(row.next, row.previous), row.bAllowed) << row.label;

    // After and before a CJK character only the tables refuse: 89 characters
    // may not begin a line, 24 may not end one.
    int32_t noBegin = 0;
    int32_t noEnd = 0;
    for (uint32_t code = 0; code <= 0x10FFFF; ++code) {
        noBegin += IsLineBreakAllowed(code, kHan) ? 0 : 1;
        noEnd += IsLineBreakAllowed(kHan, code) ? 0 : 1;
    }
    EXPECT_EQ(noBegin, 89);
    EXPECT_EQ(noEnd, 24);
}

class OlderTextLayout : public Fixture {};

// Positions and counts are in characters: UTF-8 sequences on a Unicode
// font, bytes otherwise.
TEST_F(OlderTextLayout, CountsCharactersByTheFontsEncoding) {
    const struct {
        bool bUnicode;
        std::string text;
        int32_t count;
        uint32_t first;
    } rows[] = {
        {true, "\xE6\xBC\xA2" "a", 2, kHan},
        {false, "\xE6\xBC\xA2" "a", 4, 0xE6},
        {true, "\xE3\x81", 2, 0},
        {false, "\xE3\x81", 2, 0xE3},
        {true, "", 0, 0},
    };
    RenderObject_Text& text = MakeText();
    for (const auto& row : rows) {
        text.SetFont(row.bUnicode ? mhFont : mhBytesFont);
        const String value(row.text.c_str());
        EXPECT_EQ(text.CountChars(value), row.count) << row.text;
        EXPECT_EQ(text.PeekChar(value.c_str(), RenderObject_Text::TextEnd(value)), row.first) << row.text;
        const char* position = value.c_str();
        text.AdvanceChars(position, RenderObject_Text::TextEnd(value), 1);
        EXPECT_EQ(text.CountChars(position, RenderObject_Text::TextEnd(value)), std::max(row.count - 1, 0)) << row.text;
    }
}

TEST_F(OlderTextLayout, WordWidthRunsToTheNextBreakOpportunity) {
    const struct {
        const char* text;
        size_t from;
        float width;
    } rows[] = {
        {"  ab cd", 0, 30.0f},                          // the spaces and the first word
        {"ab cd", 3, 20.0f},
        {"ab\xE6\xBC\xA2", 0, 20.0f},                   // a break before U+6F22
        {"\xE6\xBC\xA2\xE6\xBC\xA2", 0, 20.0f},         // and between two
        {"\xE6\xBC\xA2\xE3\x80\x81" "a", 0, 40.0f},     // none before U+3001
        {"\xE3\x80\x8C\xE6\xBC\xA2" "a", 0, 40.0f},     // none after U+300C
        {"a\xE2\x80\xA6" "b c", 0, 40.0f},              // none around U+2026
        {"", 0, 0.0f},
    };
    RenderObject_Text& text = MakeText();
    for (const auto& row : rows) {
        const String value(row.text);
        EXPECT_EQ(text.MeasureWordWidth(value, value.c_str() + row.from), row.width) << row.text;
    }
}

// The table's own differences: the line width is taken before the
// character at the break, as the break test compares it.
TEST_F(OlderTextLayout, LineWidthStopsAtTheLineEndOrTheWrap) {
    const struct {
        const char* text;
        size_t from;
        float wrap;
        float width;
    } rows[] = {
        {"ab cd", 0, 0.0f, 45.0f},
        {"ab\ncd", 0, 0.0f, 20.0f},
        {"ab\ncd", 3, 0.0f, 20.0f},
        {"ab cd ef", 0, 0.4f, 35.0f},
        {"", 0, 0.4f, 0.0f},
    };
    for (const auto& row : rows) {
        RenderObject_Text& text = MakeText(row.wrap);
        const String value(row.text);
        EXPECT_EQ(text.MeasureLineWidth(value, value.c_str() + row.from), row.width) << row.text;
    }
}

// One line gives -height, two give 0; line ends count with or without
// word wrap, a carriage return and a line feed as two.
TEST_F(OlderTextLayout, HeightCountsTheLineBreaks) {
    const struct {
        const char* text;
        float wrap;
        int32_t maxLines;
        float height;
    } rows[] = {
        {"", 0.0f, 2, -10.0f},
        {"ab cd", 0.0f, 2, -10.0f},
        {"ab\ncd", 0.0f, 2, 0.0f},
        {"a\r\nb", 0.0f, 0, 10.0f},
        {"aa bb cc", 0.25f, 0, 10.0f},
        {"aa bb cc", 0.25f, 2, 0.0f},
        {"aa bb cc", 0.25f, 1, -10.0f},
    };
    for (const auto& row : rows) {
        RenderObject_Text& text = MakeText(row.wrap, row.maxLines);
        EXPECT_EQ(text.MeasureHeight(String(row.text)), row.height) << row.text << " / " << row.maxLines;
    }
}

TEST_F(OlderTextLayout, PagesStartAfterTheWhitespaceThatEndsTheirLastLine) {
    const struct {
        const char* label;
        const char* text;
        float wrap;
        int32_t maxLines;
        int32_t horizontal;
        std::vector<int32_t> starts;
    } rows[] = {
        {"empty", "", 0.25f, 2, 1, {0, 0}},
        {"no wrap", "aa bb cc", 0.0f, 2, 1, {0, 8}},
        {"no wrap, line feeds", "aa\nbb\ncc", 0.0f, 2, 1, {0, 8}},
        {"three lines at 2 per page", "aa bb cc", 0.25f, 2, 1, {0, 6, 8}},
        {"after all the spaces", "aa bb  cc", 0.25f, 2, 1, {0, 7, 9}},
        {"line feeds", "aa\nbb\ncc", 10.0f, 2, 1, {0, 6, 8}},
        {"no page limit", "aa bb cc", 0.25f, 0, 1, {0, 8}},
        {"a line a page", "aa bb cc", 0.25f, 1, 1, {0, 3, 6, 8}},
        {"no empty page after a last line end", "aa\nbb\n", 10.0f, 2, 1, {0, 6}},
        // Centred text doubles the word width only: 40 + 2 x 20 passes 70,
        // while doubling the line too would already break after one.
        {"left, CJK", "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", 0.7f, 1, 1, {0, 3}},
        {"centred, CJK", "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2", 0.7f, 1, 2, {0, 2, 3}},
    };
    for (const auto& row : rows) {
        RenderObject_Text& text = MakeText(row.wrap, row.maxLines);
        text.SetAlignmentHorizontal(Horizontal(row.horizontal));
        text.BuildPages(String(row.text));
        const DCArray<int32_t>& starts = text.GetPageStarts();
        EXPECT_EQ(std::vector<int32_t>(starts.begin(), starts.end()), row.starts) << row.label;
    }
}

TEST_F(OlderTextLayout, SplitsIntoTheLinesScriptsReceive) {
    const struct {
        const char* label;
        const char* text;
        float wrap;
        int32_t maxLines;
        int32_t horizontal;
        std::vector<std::string> lines;
    } rows[] = {
        {"empty", "", 0.0f, 2, 1, {""}},
        {"one line", "ab", 0.0f, 2, 1, {"ab"}},
        {"CR LF is two line ends", "a\r\nb", 0.0f, 2, 1, {"a\r", "\n", "b"}},
        {"line ends are not limited", "a\nb", 0.0f, 1, 1, {"a\n", "b"}},
        {"wrapped, spaces dropped", "aa bb cc", 0.25f, 0, 1, {"aa", "bb", "cc"}},
        {"wrapped to the limit", "aa bb cc", 0.25f, 2, 1, {"aa", "bb"}},
        // The pen starts at the line's own start, -45: the line fits.
        {"right justified", "aa bb", 10.0f, 0, 3, {"aa bb"}},
    };
    for (const auto& row : rows) {
        RenderObject_Text& text = MakeText(row.wrap, row.maxLines);
        text.SetAlignmentHorizontal(Horizontal(row.horizontal));
        DCArray<String> lines;
        const int32_t count = text.SplitIntoLines(&lines, String(row.text));
        EXPECT_EQ(count, int32_t(row.lines.size())) << row.label;
        std::vector<std::string> texts;
        for (const String& line : lines)
            texts.emplace_back(line.c_str(), line.size());
        EXPECT_EQ(texts, row.lines) << row.label;
        EXPECT_EQ(text.SplitIntoLines(nullptr, String(row.text)), count) << row.label;
    }
}

TEST_F(OlderTextLayout, LinesStartWhereTheirAlignmentPutsThem) {
    const struct {
        const char* text;
        int32_t horizontal;
        int32_t vertical;
        float x;
        float y;
    } rows[] = {
        {"ab cd", 1, 1, 0.0f, -10.0f},
        {"ab cd", 2, 2, -22.5f, -5.0f},
        {"ab cd", 3, 3, -45.0f, 0.0f},
        {"ab cd", 0, 0, -45.0f, -5.0f},
        {"ab\ncd", 3, 3, -20.0f, 10.0f},
        {"ab\ncd", 0, 2, -20.0f, 0.0f},
    };
    for (const auto& row : rows) {
        RenderObject_Text& text = MakeText();
        text.SetAlignmentHorizontal(Horizontal(row.horizontal));
        text.SetAlignmentVertical(Vertical(row.vertical));
        const String value(row.text);
        EXPECT_EQ(text.GetLineStartX(value, value.c_str()), row.x) << row.text << " " << row.horizontal;
        EXPECT_EQ(text.GetFirstLineY(value), row.y) << row.text << " " << row.vertical;
    }
}

// Scripts reach the measures of a text whose font does not load.
TEST_F(OlderTextLayout, WithoutAFontATextIsOneLineOnOnePageOfNoSize) {
    RenderObject_Text& text = MakeText(0.25f, 1);
    text.SetFont(Handle<Font>(Symbol("missing.font")));
    const String value("aa bb cc");
    EXPECT_EQ(text.GetWidth(value), 0.0f);
    EXPECT_EQ(text.GetHeight(value), 0.0f);
    EXPECT_EQ(text.GetNumLines(value), 1);
    EXPECT_EQ(text.GetNumPages(value), 1);
    EXPECT_EQ(text.GetPageStarts()[1], 8);
    EXPECT_EQ(text.GetLineHeight(), 0.0f);
}

} // namespace OlderTextLayoutTests
