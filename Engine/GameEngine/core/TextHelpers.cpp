/*
 * Copies, formats, parses, matches and quotes text for callers who own the destination, and keeps
 * no state between calls. The bounded writers leave a buffer terminated whenever it has room for
 * at least one character. The pattern matcher splits its list in place, handing each piece to
 * MatchWildcard as a start and an end pointer, so no pattern is copied.
 */
#include "GameEngine/core/TextHelpers.h"

#include "GameEngine/core/String.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Room for 64 binary digits, a sign and a terminator, as the C library's
// 64-bit conversion expects.
constexpr uint32_t kNumberTextSize = 68;

// 32 hex digits, four dashes and two braces. Groups of 8, 4, 4, 4 and 12 digits after the opening
// brace put the dashes at 1 + 8 = 9, then 14, 19 and 24.
constexpr uint32_t kGuidTextLength = 38;
constexpr uint32_t kGuidDashPositions[] = {9, 14, 19, 24};

} // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint32_t CopyCString(char* buffer, const char* source, uint32_t bufferSize) {
    if (!buffer || bufferSize == 0)
        return 0;
    uint32_t copied = 0;
    if (source) {
        // The + 1 keeps the last place for the terminator: size 4 and source "abcdef" give "abc"
        // and 3.
        while (copied + 1 < bufferSize && source[copied] != '\0') {
            buffer[copied] = source[copied];
            ++copied;
        }
    }
    buffer[copied] = '\0';
    return copied;
}

int FormatBounded(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = FormatBoundedV(buffer, size, format, args);
    va_end(args);
    return length;
}

int FormatBoundedV(char* buffer, uint32_t size, const char* format, va_list args) {
    if (!buffer || size == 0)
        return 0;
    const int length = vsnprintf(buffer, size, format, args);
    // vsnprintf returns the length the full text needs, so a length equal to the size already
    // means a cut: ten characters into a size of 8 give 7.
    if (length < 0 || uint32_t(length) >= size) {
        buffer[size - 1] = '\0';
        return int(size - 1);
    }
    return length;
}

uint64_t ParseUInt64(const char* text, int radix) {
    return text ? strtoull(text, nullptr, radix) : 0;
}

int64_t ParseInt64(const char* text, int radix) {
    return text ? strtoll(text, nullptr, radix) : 0;
}

String& UInt64ToString(String& out, uint64_t value, int radix) {
    if (radix < 2 || radix > 36) {
        out.clear();
        return out;
    }
    char digits[kNumberTextSize];
    uint32_t position = kNumberTextSize - 1;
    digits[position] = '\0';
    // Digits come out lowest first, so they are written backwards from the terminator: 255 in
    // radix 16 stores 'f' twice. Testing at the end lets 0 still yield one digit.
    do {
        const uint32_t digit = uint32_t(value % uint64_t(radix));
        digits[--position] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= uint64_t(radix);
    } while (value != 0);
    out.assign(digits + position);
    return out;
}

bool HexToBytes(uint8_t* out, const char* hex, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!out || !hex)
            return false;
        // A terminator is not a hex digit, so a text that is too short fails here or at the low
        // digit before anything past it is read. The pair "3f" gives 3 << 4 | 15 = 63.
        const int high = HexDigitValue(hex[2 * i]);
        if (high < 0)
            return false;
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (low < 0)
            return false;
        out[i] = uint8_t(high << 4 | low);
    }
    return true;
}

bool IsGuidText(const String& text) {
    if (text.size() != kGuidTextLength || text[0] != '{' || text[kGuidTextLength - 1] != '}')
        return false;
    for (const uint32_t position : kGuidDashPositions) {
        if (text[position] != '-')
            return false;
    }
    return true;
}

bool MatchPatternList(const char* text, const char* list, int mode, bool* excluded) {
    if (!list || *list == '\0')
        return true;
    const char* const subject = text ? text : "";
    bool included = false;
    const char* cursor = list;
    for (;;) {
        const bool exclusion = *cursor == '-';
        const char* const pattern = exclusion ? cursor + 1 : cursor;
        const char* const end = std::strchr(pattern, ';');
        const char* const patternEnd = end ? end : pattern + std::strlen(pattern);
        if (patternEnd == pattern)
            break;
        // Exclusions are tried even after an inclusion has matched, since a later one overrules
        // it. A list of exclusions alone gives false for every text, because only an inclusion
        // sets included.
        if ((exclusion || !included) && MatchWildcard(pattern, subject, patternEnd, mode)) {
            if (exclusion) {
                if (excluded)
                    *excluded = true;
                return false;
            }
            included = true;
        }
        if (!end)
            break;
        cursor = end + 1;
    }
    return included;
}

bool MatchPatternListString(const String& text, const String& list, int mode, bool* excluded) {
    return MatchPatternList(text.c_str(), list.c_str(), mode, excluded);
}

String QuoteForLua(const String& text) {
    String out("\"");
    for (String::size_type i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c == '\n') {
            out += '\\';
            out += char(c);
        } else if (c == 0 || std::iscntrl(c)) {
            // Lua reads up to three digits after a backslash, so byte 1 before the character '2'
            // must become \001; a short \1 would join with it into \12.
            const bool bDigitFollows = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
            char escape[8];
            std::snprintf(escape, sizeof(escape), bDigitFollows ? "\\%03u" : "\\%u", unsigned(c));
            out += escape;
        } else {
            out += char(c);
        }
    }
    out += '"';
    return out;
}
