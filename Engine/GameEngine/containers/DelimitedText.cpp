/*
 * Scans a text from left to right, alternating between looking for an opening and a closing
 * delimiter, and records each completed pair as a byte range. The other functions build on those
 * ranges: extraction cuts the delimiter lengths off both ends, while removal copies the stretches
 * between the spans. A null delimiter is handled as an empty one throughout.
 */
#include "GameEngine/containers/DelimitedText.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/String.h"

#include <cstring>

namespace {

// Whether the delimiter (of `length` bytes) stands at `pos`, ignoring ASCII case.
bool DelimiterAt(const String& text, size_t pos, const char* delimiter, size_t length) {
    // Callers keep pos below the text size, so this subtraction cannot wrap; it also keeps the
    // loop below within the text.
    if (length > text.size() - pos)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (FoldAscii(uint8_t(text[pos + i])) != FoldAscii(uint8_t(delimiter[i])))
            return false;
    return true;
}

} // namespace

bool FindDelimitedRanges(const String& text, DCArray<Range>& ranges, const char* open, const char* close) {
    ranges.Truncate(0);
    const size_t openLength = open ? std::strlen(open) : 0;
    const size_t closeLength = close ? std::strlen(close) : 0;
    if (openLength == 0 || closeLength == 0)
        return true;
    bool bInside = false;
    size_t start = 0;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        if (!bInside) {
            if (DelimiterAt(text, pos, open, openLength)) {
                start = pos;
                bInside = true;
            }
        } else if (DelimiterAt(text, pos, close, closeLength)) {
            // Both ends are inclusive: "{a}b" gives 0 to 2, where 2 is the closing brace itself.
            if (!ranges.PushBack(Range{int32_t(start), int32_t(pos + closeLength - 1)}))
                return false;
            bInside = false;
            // The next open comes after this close, never inside it.
            pos += closeLength - 1;
        }
    }
    return true;
}

bool ExtractDelimitedTexts(const String& text, DCArray<String>& inner, const char* open, const char* close,
                           DCArray<Range>* ranges) {
    inner.Truncate(0);
    DCArray<Range> found;
    DCArray<Range>& spans = ranges ? *ranges : found;
    // A failed growth is only remembered here, so the spans found before it still yield their
    // inner texts.
    bool bGrew = FindDelimitedRanges(text, spans, open, close);
    const size_t openLength = open ? std::strlen(open) : 0;
    const size_t closeLength = close ? std::strlen(close) : 0;
    for (const Range& span : spans) {
        // Overlapping equal delimiters leave nothing inside.
        const int64_t length = int64_t(span.max) - span.min + 1 - int64_t(openLength) - int64_t(closeLength);
        // With "aa" as both delimiters, "aaa" gives the span 0 to 2 and a length of 3 - 2 - 2 =
        // -1; the signed test stops that from becoming a huge size_t.
        const String inside = length > 0 ? String(text, size_t(span.min) + openLength, size_t(length)) : String();
        if (!inner.PushBack(inside))
            return false;
    }
    return bGrew;
}

String RemoveRanges(const String& text, const DCArray<Range>& ranges) {
    String kept;
    size_t from = 0;
    for (const Range& span : ranges) {
        if (span.min < 0 || span.max < span.min || size_t(span.min) < from || size_t(span.max) >= text.size())
            continue;
        // For "x{a}y" and the span 1 to 3 this keeps "x" and moves from to 4, leaving "y" for the
        // final append.
        kept.append(text.c_str() + from, size_t(span.min) - from);
        from = size_t(span.max) + 1;
    }
    kept.append(text.c_str() + from, text.size() - from);
    return kept;
}

String StripDelimitedTexts(const String& text, const char* open, const char* close) {
    DCArray<Range> spans;
    if (!FindDelimitedRanges(text, spans, open, close))
        return text;
    return RemoveRanges(text, spans);
}
