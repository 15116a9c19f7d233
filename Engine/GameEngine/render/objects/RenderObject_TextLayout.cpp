/*
 * Decodes a text's bytes into characters and derives from them, with the font's glyph advances,
 * the line widths, block height, line starts, page starts and line strings. A method that takes a
 * String makes a TextReader, which carries the font, the encoding and the kerning, and the
 * measuring below it reads through that reader. Break decisions go through IsBreakBefore for the
 * place and WordPassesLimit for the room, measured against WrapLimit. BuildPages stores its result
 * in mPageStarts; the other walkers only return or fill in what they find. Without a font the text
 * is read as bytes and measures zero.
 */
#include "GameEngine/render/objects/RenderObject_Text.h"

#include "GameEngine/render/objects/LineBreakTables.h"

#include "GameEngine/render/resources/Font.h"


// How the older text object reads its text and where its lines break. Every
// walker goes through the text once, character by character, with the same
// break opportunities; they differ in what they compare with the wrap
// limit, and those differences decide where pages end and how lines align.

namespace {

// A failed sequence: code 0, one byte on.
uint32_t FailUtf8(const char*& position) {
    // Stepping over the bad byte keeps the callers' loops moving; a position left in place would
    // never reach the end.
    ++position;
    return 0;
}

} // namespace

// Returns one code point and moves position past it; at the end it returns 0 and does not move.
// The lead byte gives the length and top bits, and each further byte adds six: E2 82 AC goes 0x2,
// 0x82, 0x20AC.
uint32_t DecodeUtf8Char(const char*& position, const char* end) {
    if (position >= end)
        return 0;
    // Plain char may be signed, which would make bytes from 0x80 up negative and spoil the range
    // tests.
    const auto* const bytes = reinterpret_cast<const uint8_t*>(position);
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    // C0 and C1 can only start overlong forms; F5 and above only values past
    // U+10FFFF; 80 to BF continue a sequence and never start one.
    ptrdiff_t length;
    uint32_t code;
    // The least code that needs this length. E0 80 80 decodes to 0, below 0x800, and so fails as
    // overlong.
    uint32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return FailUtf8(position);
    }
    // Checked before any further byte is read, so a sequence cut off by the end is not read past
    // it. Position has not moved yet, so a failure here or below skips the lead byte alone and
    // reading resumes at the next one.
    if (end - position < length)
        return FailUtf8(position);
    for (ptrdiff_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0u) != 0x80u)
            return FailUtf8(position);
        code = code << 6 | (bytes[i] & 0x3Fu);
    }
    // The lead byte ranges still let through surrogates and values past the Unicode range: ED A0
    // 80 gives 0xD800 and F4 90 80 80 gives 0x110000.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return FailUtf8(position);
    position += length;
    return code;
}

// Whitespace may be broken before whatever precedes it. Between two other characters below 256
// there is no break, so Latin words stay whole; once either is 256 or above, the line begin and
// line end tables decide.
bool IsLineBreakAllowed(uint32_t next, uint32_t previous) {
    if (IsBreakingWhitespace(next))
        return true;
    if (next < 256 && previous < 256)
        return false;
    return !MayNotBeginLine(next) && !MayNotEndLine(previous);
}

// ---- Reading characters --------------------------------------------------------------------

uint32_t RenderObject_Text::TextReader::Read(const char*& position, const char* end) const {
    if (position >= end)
        return 0;
    if (mbUnicode)
        return DecodeUtf8Char(position, end);
    // The cast keeps bytes 0x80 to 0xFF as codes 128 to 255 instead of sign-extending them.
    return uint8_t(*position++);
}

uint32_t RenderObject_Text::TextReader::Peek(const char* position, const char* end) const {
    // Position is a copy here, so the caller's pointer stays where it was.
    return Read(position, end);
}

// Kerning is a factor on the glyph's advance, not an added distance: an advance of 10 with kerning
// 1.5 gives 15.
float RenderObject_Text::TextReader::Advance(uint32_t ch) const {
    return mpFont ? mpFont->GetGlyph(int32_t(ch)).mXAdvance * mKerning : 0.0f;
}

RenderObject_Text::TextReader RenderObject_Text::MakeReader() const {
    TextReader reader;
    reader.mpFont = mhFont.Get();
    reader.mbUnicode = reader.mpFont && reader.mpFont->mbUnicode;
    reader.mKerning = mKerning;
    return reader;
}

uint32_t RenderObject_Text::ReadChar(const char*& position, const char* end) const {
    return MakeReader().Read(position, end);
}

uint32_t RenderObject_Text::PeekChar(const char* position, const char* end) const { return ReadChar(position, end); }

void RenderObject_Text::AdvanceChars(const char*& position, const char* end, int32_t count) const {
    const TextReader reader = MakeReader();
    for (; count > 0 && position < end; --count)
        reader.Read(position, end);
}

// Counts what Read returns, not bytes: a valid two-byte sequence is one character with a Unicode
// font and two without. An invalid byte counts as one. Page starts are in these units.
int32_t RenderObject_Text::CountChars(const char* from, const char* to) const {
    const TextReader reader = MakeReader();
    int32_t count = 0;
    for (; from < to; ++count)
        reader.Read(from, to);
    return count;
}

int32_t RenderObject_Text::CountChars(const String& text) const { return CountChars(text.c_str(), TextEnd(text)); }

// ---- The break test ------------------------------------------------------------------------

bool RenderObject_Text::IsBreakBefore(const TextReader& reader, uint32_t ch, const char* position, const char* end) {
    // ch has already been read and position stands on the character after it. At the end of the
    // text there is nothing to break before, so the answer is false.
    return position < end && IsLineBreakAllowed(reader.Peek(position, end), ch);
}

// The comparison is strict, so a word that ends exactly on the limit still fits: 80 plus 20
// against 100 stays. With wordScale 2 the same word makes 120 and breaks.
bool RenderObject_Text::WordPassesLimit(const TextReader& reader, const char* position, const char* end,
                                        float accumulated, float wordScale, float limit) const {
    return accumulated + MeasureWordWidth(reader, position, end) * wordScale > limit;
}

// Advances are summed without the font scale, so the limit is divided by it instead: a wrap width
// of 300 at scale 0.5 allows 600. A zero scale leaves the wrap width as it is.
float RenderObject_Text::WrapLimit(const TextReader& reader) const {
    const float fontScale = reader.mpFont ? reader.mpFont->mFontScale : 1.0f;
    return fontScale != 0.0f ? mWrapWidth / fontScale : mWrapWidth;
}

float RenderObject_Text::GetWrapLimit() { return WrapLimit(MakeReader()); }

// ---- The walkers ---------------------------------------------------------------------------

// Leading spaces count; the word ends before the first break opportunity
// after them.
float RenderObject_Text::MeasureWordWidth(const TextReader& reader, const char* from, const char* end) const {
    float width = 0.0f;
    bool bHasPrevious = false;
    bool bSeenWord = false;
    uint32_t previous = 0;
    while (from < end) {
        const uint32_t ch = reader.Read(from, end);
        bSeenWord = bSeenWord || ch != ' ';
        // The first character is always taken, and no break counts until something other than a
        // space was seen. From " world wide" this measures " world".
        if (bSeenWord && bHasPrevious && IsLineBreakAllowed(ch, previous))
            break;
        width += reader.Advance(ch);
        previous = ch;
        bHasPrevious = true;
    }
    return width;
}

float RenderObject_Text::MeasureWordWidth(const String& text, const char* from) {
    return MeasureWordWidth(MakeReader(), from, TextEnd(text));
}

// At an opportunity the width so far (without ch) and the next word are
// compared with the limit; elsewhere the width alone.
float RenderObject_Text::MeasureLineWidth(const TextReader& reader, const char* from, const char* end) const {
    const float limit = WrapLimit(reader);
    float width = 0.0f;
    while (from < end) {
        const uint32_t ch = reader.Read(from, end);
        if (IsWordWrap()) {
            if (IsBreakBefore(reader, ch, from, end)) {
                if (WordPassesLimit(reader, from, end, width, 1.0f, limit))
                    return width;
            } else if (limit < width) {
                return width;
            }
        }
        if (IsLineEndChar(ch))
            return width;
        width += reader.Advance(ch);
    }
    return width;
}

float RenderObject_Text::MeasureLineWidth(const String& text, const char* from) {
    return MeasureLineWidth(MakeReader(), from, TextEnd(text));
}

// Line ends count with or without word wrap; the leading plays no part.
// One line gives -height, two give 0.
float RenderObject_Text::MeasureHeight(const TextReader& reader, const char* from, const char* end) const {
    if (!reader.mpFont)
        return 0.0f;
    const float limit = WrapLimit(reader);
    int32_t breaks = 0;
    float width = 0.0f;
    while (from < end) {
        const uint32_t ch = reader.Read(from, end);
        bool bEndsLine = IsLineEndChar(ch);
        if (IsWordWrap()) {
            // Here ch is added before the break test, whereas MeasureLineWidth tests the width
            // without it.
            width += reader.Advance(ch);
            bEndsLine = bEndsLine ||
                        (IsBreakBefore(reader, ch, from, end) && WordPassesLimit(reader, from, end, width, 1.0f, limit));
        }
        if (!bEndsLine)
            continue;
        width = 0.0f;
        // On the last permitted line a further break ends the walk uncounted, so text beyond the
        // line limit adds no height.
        if (breaks == LastLineIndex())
            break;
        ++breaks;
    }
    return float(breaks - 1) * reader.mpFont->mHeight;
}

float RenderObject_Text::MeasureHeight(const String& text) {
    return MeasureHeight(MakeReader(), text.c_str(), TextEnd(text));
}

float RenderObject_Text::GetLineStartX(const TextReader& reader, const char* from, const char* end) const {
    if (mFlags & eFlag_Left)
        return 0.0f;
    const float width = MeasureLineWidth(reader, from, end);
    return (mFlags & eFlag_Centred) ? -width * 0.5f : -width;
}

float RenderObject_Text::GetLineStartX(const String& text, const char* from) {
    return GetLineStartX(MakeReader(), from, TextEnd(text));
}

// With a height of 20 and a single line, MeasureHeight gives -20, so the first line is at -20 for
// top, 0 for bottom and -10 for neither. Each further line raises the bottom result by 20 and the
// middle one by 10, while top stays put.
float RenderObject_Text::GetFirstLineY(const String& text) {
    const TextReader reader = MakeReader();
    if (!reader.mpFont)
        return 0.0f;
    if (mFlags & eFlag_Top)
        return -reader.mpFont->mHeight;
    const float height = MeasureHeight(reader, text.c_str(), TextEnd(text));
    return (mFlags & eFlag_Bottom) ? height + reader.mpFont->mHeight : height * 0.5f;
}

// A page ends after the whitespace that ends its last line. Centred text
// doubles only the word width here, so a centred page may hold fewer lines
// than the drawing would fit.
void RenderObject_Text::BuildPages(const String& text) {
    const TextReader reader = MakeReader();
    const char* position = text.c_str();
    const char* const end = TextEnd(text);
    mPageStarts.Truncate(0);
    // The list opens with 0 and closes with the character total, so page p runs from entry p up to
    // entry p + 1. An empty text gives 0, 0: one empty page.
    mPageStarts.PushBack(0);
    if (!reader.mpFont) {
        mPageStarts.PushBack(CountChars(text));
        return;
    }
    const float limit = WrapLimit(reader);
    const float wordScale = (mFlags & eFlag_Centred) ? 2.0f : 1.0f;
    int32_t count = 0;
    int32_t lines = 0;
    float width = 0.0f;
    while (position < end) {
        const uint32_t ch = reader.Read(position, end);
        ++count;
        width += reader.Advance(ch);
        // Without word wrap no line is ever counted, so the whole text becomes one page.
        if (!IsWordWrap() || !IsBreakBefore(reader, ch, position, end))
            continue;
        // A line end coming next closes the line whatever its width; any other opportunity does so
        // only when the next word has no room.
        if (!IsLineEndChar(reader.Peek(position, end)) &&
            !WordPassesLimit(reader, position, end, width, wordScale, limit))
            continue;
        // The run goes into count, keeping page starts true character indices, but not into width,
        // and however long it is, lines rises by one.
        while (position < end && IsBreakingWhitespace(reader.Peek(position, end))) {
            reader.Read(position, end);
            ++count;
        }
        ++lines;
        width = 0.0f;
        // No page starts at the end of the text: a text ending in a line
        // end has no empty last page.
        if (lines == mMaxLines && position < end) {
            mPageStarts.PushBack(count);
            lines = 0;
        }
    }
    mPageStarts.PushBack(count);
}

// Returns the number of lines and, when lines is not null, appends as many strings to it without
// clearing it first. A null list serves for counting alone.
int32_t RenderObject_Text::SplitIntoLines(DCArray<String>* lines, const String& text) {
    const TextReader reader = MakeReader();
    const char* position = text.c_str();
    const char* const end = TextEnd(text);
    if (!reader.mpFont) {
        if (lines)
            lines->PushBack(text);
        return 1;
    }
    const float limit = WrapLimit(reader);
    const bool bCentred = (mFlags & eFlag_Centred) != 0;
    // The pen starts at the line's aligned x, not at 0, so the test must fit the alignment. A
    // right aligned line runs from minus its width up to 0, hence the limit 0. A centred one runs
    // from minus half to plus half, hence the doubled pen below: limit 300, pen 140 and a word of
    // 30 make 310 and break.
    const float breakLimit = (mFlags & eFlag_Right) ? 0.0f : limit;
    const Font::GlyphInfo& space = reader.mpFont->GetGlyph(' ');
    // The start of the line that begins two characters on (or at the end).
    const auto lineStartAfterNext = [&](const char* after) {
        reader.Read(after, end);
        return GetLineStartX(reader, after, end);
    };
    int32_t count = 1;
    String line;
    const auto endLine = [&]() {
        ++count;
        if (lines)
            lines->PushBack(line);
        line.clear();
    };
    float penX = GetLineStartX(reader, position, end);
    while (position < end) {
        const char* const start = position;
        const uint32_t ch = reader.Read(position, end);
        // The bytes are copied as they stand, before any break test, so ch belongs to the line
        // being finished, even when it is the line end itself.
        if (lines)
            line.append(start, size_t(position - start));
        const float penBefore = penX;
        if (IsWordWrap()) {
            if (IsBreakBefore(reader, ch, position, end)) {
                if (WordPassesLimit(reader, position, end, bCentred ? 2.0f * penBefore : penBefore, 1.0f,
                                    breakLimit)) {
                    // Spaces at a wrap go into neither line, so the next one starts with its word.
                    while (position < end && reader.Peek(position, end) == ' ')
                        reader.Read(position, end);
                    // Trailing spaces alone open no new line, and at the line limit the rest of
                    // the text is left out. Either way the current line is still pushed after the
                    // loop.
                    if (position >= end || IsAtMaxLines(count))
                        break;
                    endLine();
                    penX = GetLineStartX(reader, position, end);
                    // The new pen already stands at the next line's start; going on would add the
                    // advance of ch, which ended the previous line.
                    continue;
                }
            } else if (limit < penBefore) {
                if (IsAtMaxLines(count))
                    break;
                endLine();
                penX = lineStartAfterNext(position);
            }
        }
        const Font::GlyphInfo& glyph = reader.mpFont->GetGlyph(int32_t(ch));
        if (IsLineEndChar(ch)) {
            endLine();
            penX = lineStartAfterNext(position);
        } else if (ch == '\t') {
            // A tab moves the pen by two space glyph widths, not by its own advance, so kerning
            // does not affect it.
            penX += 2.0f * space.mWidth;
        } else if (glyph.mWidth > 0.0f || GetShowEmptyGlyphs()) {
            penX += reader.Advance(ch);
        }
    }
    // This is the line that count began at 1 for. It is pushed even when empty, so a text ending
    // in a line end yields an empty last string.
    if (lines)
        lines->PushBack(line);
    return count;
}
