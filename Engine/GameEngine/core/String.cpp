/*
 * Implements the engine's string on top of std::basic_string. Operations that take a position
 * check it first and then hand over to Base. The in-place utilities change the receiver and return
 * it for chaining, while the Get functions build new strings. Comparisons without case go through
 * LowerAscii, and the path functions share LastPathSeparator. FormatV prints into the thread's
 * scratch heap when that is free and falls back to a measured engine-heap buffer.
 */
#include "GameEngine/core/String.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

// Clang 14 cannot evaluate libstdc++'s empty-string constructor at compile
// time; it still initialises this before any dynamic initialiser runs there.
#if defined(__clang__)
const String String::EmptyString;
#else
constinit const String String::EmptyString;
#endif

void String::ThrowOutOfRange() {
    throw std::out_of_range("invalid string position");
}

// ---- Standard operations with checked positions ---------------------------

String::String(const String& other, size_type pos, size_type count) {
    // Checking before the Base call makes a bad position raise the engine's message instead of the
    // standard library's own. A position equal to size() passes and yields an empty range.
    other.CheckPosition(pos);
    Base::assign(other, pos, count);
}

String& String::assign(const String& other, size_type pos, size_type count) {
    other.CheckPosition(pos);
    Base::assign(other, pos, count);
    return *this;
}

String& String::append(const String& other, size_type pos, size_type count) {
    other.CheckPosition(pos);
    Base::append(other, pos, count);
    return *this;
}

String& String::insert(size_type pos, const String& other) {
    CheckPosition(pos);
    Base::insert(pos, other);
    return *this;
}

String& String::insert(size_type pos, const String& other, size_type otherPos, size_type count) {
    CheckPosition(pos);
    // Both positions are checked before anything changes, so a throw here leaves the string as it
    // was.
    other.CheckPosition(otherPos);
    Base::insert(pos, other, otherPos, count);
    return *this;
}

String& String::insert(size_type pos, const char* text) {
    CheckPosition(pos);
    Base::insert(pos, text);
    return *this;
}

String& String::insert(size_type pos, const char* text, size_type count) {
    CheckPosition(pos);
    Base::insert(pos, text, count);
    return *this;
}

String& String::insert(size_type pos, size_type count, char c) {
    CheckPosition(pos);
    Base::insert(pos, count, c);
    return *this;
}

String& String::erase(size_type pos, size_type count) {
    CheckPosition(pos);
    Base::erase(pos, count);
    return *this;
}

String& String::replace(size_type pos, size_type count, const String& other) {
    CheckPosition(pos);
    Base::replace(pos, count, other);
    return *this;
}

String& String::replace(size_type pos, size_type count, const String& other, size_type otherPos, size_type otherCount) {
    CheckPosition(pos);
    other.CheckPosition(otherPos);
    Base::replace(pos, count, other, otherPos, otherCount);
    return *this;
}

String& String::replace(size_type pos, size_type count, const char* text) {
    CheckPosition(pos);
    Base::replace(pos, count, text);
    return *this;
}

String& String::replace(size_type pos, size_type count, const char* text, size_type textCount) {
    CheckPosition(pos);
    Base::replace(pos, count, text, textCount);
    return *this;
}

String& String::replace(size_type pos, size_type count, size_type fillCount, char c) {
    CheckPosition(pos);
    Base::replace(pos, count, fillCount, c);
    return *this;
}

int String::compare(size_type pos, size_type count, const String& other) const {
    CheckPosition(pos);
    return Base::compare(pos, count, other);
}

int String::compare(size_type pos, size_type count, const char* text) const {
    CheckPosition(pos);
    return Base::compare(pos, count, text);
}

String String::substr(size_type pos, size_type count) const {
    CheckPosition(pos);
    // The check above keeps size() - pos from wrapping. On "abcdef", substr(4) has count npos,
    // which is cut to 2 and gives "ef".
    return String(data() + pos, std::min(count, size() - pos));
}

String::size_type String::copy(char* dest, size_type count, size_type pos) const {
    CheckPosition(pos);
    // As with std::string, no terminating NUL is written to dest; the return value is the number
    // of characters copied.
    return Base::copy(dest, count, pos);
}

// ---- Engine utilities ------------------------------------------------------

namespace {

// Plain comparisons keep the result independent of the locale and of whether char is signed,
// unlike std::isspace.
bool IsSpaceCharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char LowerAscii(char c) {
    // The cast passes bytes of 0x80 and above as 128 to 255, not as negative values where char is
    // signed.
    return char(FoldAscii(uint8_t(c)));
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// Callers must make sure both buffers hold count bytes. A count of 0 compares equal, which is why
// an empty argument matches in the callers.
bool EqualBytesNoCase(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

void ReplaceCharacter(String& text, char from, char to) {
    for (char& c : text)
        if (c == from)
            c = to;
}

// A backslash wins even when a slash comes later: "a\b/c" gives 1, not 3. The slash is looked for
// only when there is no backslash.
size_t LastPathSeparator(const String& text) {
    const size_t backslash = text.rfind('\\');
    return backslash != String::npos ? backslash : text.rfind('/');
}

} // namespace

bool IsWordCharacter(char c, const char* extraWordCharacters) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
        return true;
    // std::strchr also finds the terminator, so without the NUL test '\0' would count as a member
    // of any extra set.
    return c != '\0' && extraWordCharacters && std::strchr(extraWordCharacters, c);
}

// Walks both strings together and keeps one restart point, the latest '*'. On a mismatch that star
// takes in one more character and matching resumes behind it. Earlier stars need no second try,
// because the latest one can absorb whatever they would have. Pattern "*ab" on "aab" fails at the
// second 'a', restarts at text index 1 and matches.
bool MatchWildcard(const char* pattern, const char* text, const char* patternEnd, int mode) {
    auto atEnd = [patternEnd](const char* p) { return (patternEnd && p >= patternEnd) || *p == '\0'; };

    const char* p = pattern;
    const char* t = text;
    const char* patternRestart = pattern;
    const char* textRestart = text;
    // The unanchored modes act as if a star stood before the pattern, so a failed first attempt
    // moves on to the next start in the text.
    bool afterStar = mode != 0;

    while (*t) {
        if (!atEnd(p) && *p == '*') {
            afterStar = true;
            while (!atEnd(p) && *p == '*')
                ++p;
            // A star at the end of the pattern takes in the rest of the text, in each mode.
            if (atEnd(p))
                return true;
            patternRestart = p;
            // The restart point is the current character, so the star is tried with an empty run
            // first.
            textRestart = t;
            continue;
        }
        if (!atEnd(p) && ((*p == '?' && *t != '.') || LowerAscii(*p) == LowerAscii(*t))) {
            ++p;
            ++t;
            continue;
        }
        if (!afterStar)
            return false;
        // Mode 1 accepts leftover text once the pattern is used up. In the other modes leftover
        // text is a mismatch and leads to a restart.
        if (mode == 1 && atEnd(p))
            return true;
        t = ++textRestart;
        p = patternRestart;
    }
    // The text has run out, so what remains of the pattern may only be stars, which match an empty
    // run.
    while (!atEnd(p) && *p == '*')
        ++p;
    return atEnd(p);
}

bool String::WildcardMatch(const String& text) const {
    // The receiver is the pattern and the argument is the text. Both are read as C strings, so an
    // embedded NUL ends them.
    return MatchWildcard(c_str(), text.c_str(), nullptr, 0);
}

bool String::WildcardMatch(const char* text) const {
    // A null text counts as empty, which the patterns "" and "*" match.
    return MatchWildcard(c_str(), text ? text : "", nullptr, 0);
}

String& String::ToBackslashes() {
    ReplaceCharacter(*this, '/', '\\');
    return *this;
}

String& String::ToForwardSlashes() {
    ReplaceCharacter(*this, '\\', '/');
    return *this;
}

String& String::ToLower() {
    for (char& c : *this)
        c = LowerAscii(c);
    return *this;
}

String& String::ToUpper() {
    for (char& c : *this)
        c = UpperAscii(c);
    return *this;
}

String& String::SpacesToUnderscores() {
    ReplaceCharacter(*this, ' ', '_');
    return *this;
}

uint32_t String::Crc32(bool exact) const {
    if (exact)
        return ::Crc32(0, data(), size());
    // Lower in small chunks so no storage is needed.
    char chunk[256];
    uint32_t crc = 0;
    for (size_t done = 0; done < size();) {
        const size_t count = std::min(sizeof(chunk), size() - done);
        for (size_t i = 0; i < count; ++i)
            chunk[i] = LowerAscii((*this)[done + i]);
        // Passing the running value back in carries the checksum across chunks. A text of 600
        // characters goes through as 256, 256 and 88.
        crc = ::Crc32(crc, chunk, count);
        done += count;
    }
    return crc;
}

int32_t String::CountWords() const {
    int32_t words = 0;
    bool inWord = false;
    for (const char c : *this) {
        const bool space = IsSpaceCharacter(c);
        // A word is counted at its first character, so runs of spaces and spaces at either end add
        // nothing: " a  b " gives 2.
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

bool String::EqualsNoCase(const String& other) const {
    // The size test comes first because EqualBytesNoCase reads size() bytes from both strings.
    return size() == other.size() && EqualBytesNoCase(data(), other.data(), size());
}

bool String::StartsWith(const String& other) const {
    return size() >= other.size() && Base::compare(0, other.size(), other) == 0;
}

bool String::StartsWithNoCase(const String& other) const {
    return size() >= other.size() && EqualBytesNoCase(data(), other.data(), other.size());
}

bool String::EndsWith(const String& other) const {
    if (empty())
        return false;
    // The last occurrence must end at the end of the text: "abab" ends with "ab" because rfind
    // gives 2 and 4 - 2 is 2. The size test keeps the subtraction from wrapping, which could
    // otherwise equal npos.
    return size() >= other.size() && rfind(other) == size() - other.size();
}

bool String::EndsWithNoCase(const String& other) const {
    return size() >= other.size() && EqualBytesNoCase(data() + size() - other.size(), other.data(), other.size());
}

bool String::Contains(const String& other) const {
    return find(other) != npos;
}

bool String::ContainsNoCase(const String& other) const {
    // Without this test the subtraction below would wrap and the loop would read past the end.
    if (other.size() > size())
        return false;
    const size_t last = size() - other.size();
    for (size_t pos = 0; pos <= last; ++pos)
        if (EqualBytesNoCase(data() + pos, other.data(), other.size()))
            return true;
    return false;
}

bool String::EqualsLowerCase(const String& other) const {
    // Both sides are folded, so neither needs to be in lower case already.
    return EqualsNoCase(other);
}

bool String::ContainsLowerCase(const String& other) const {
    return ContainsNoCase(other);
}

// Only the character after a match is examined, not the one before: "cat" is found in "bobcat" but
// not in "cats". An empty word counts as contained.
bool String::ContainsWord(const String& word, const char* extraWordCharacters) const {
    if (word.empty())
        return true;
    const bool endsInWordCharacter = IsWordCharacter(word.back(), extraWordCharacters);
    for (size_t pos = find(word); pos != npos;) {
        const size_t end = pos + word.size();
        if (!endsInWordCharacter || end >= size() || !IsWordCharacter((*this)[end], extraWordCharacters))
            return true;
        // The search resumes right after the rejected match. In "cats cat" the match at 0 is
        // followed by 's', and the next one at 5 reaches the end of the text and is accepted.
        pos = find(word, end);
    }
    return false;
}

bool String::HasPathSeparator() const {
    return find_first_of("\\/") != npos;
}

// Drops everything up to the last ':' and then, in what is left, up to the last '|'. "a:b|c"
// becomes "b|c" and then "c".
String& String::StripPrefixes() {
    const size_t colon = rfind(':');
    if (colon != npos)
        Base::erase(0, colon + 1);
    const size_t bar = rfind('|');
    if (bar != npos)
        Base::erase(0, bar + 1);
    return *this;
}

String& String::TrimTrailingNewlines() {
    const size_t last = find_last_not_of("\r\n");
    // npos means there is nothing but line breaks, or no text at all, so everything is erased.
    Base::erase(last == npos ? 0 : last + 1);
    return *this;
}

String& String::Trim() {
    static const char kTrimmed[] = " \t\r\n";
    const size_t first = find_first_not_of(kTrimmed);
    if (first == npos) {
        clear();
        return *this;
    }
    // Cutting the tail first leaves the index in first valid for the second erase. At least one
    // character is kept, as the text holds something other than trimmed characters.
    Base::erase(find_last_not_of(kTrimmed) + 1);
    Base::erase(0, first);
    return *this;
}

String& String::RemoveSpaces() {
    std::erase(*this, ' ');
    return *this;
}

String& String::RemoveCharacters(const String& characters) {
    std::erase_if(*this, [&characters](char c) { return characters.find(c) != npos; });
    return *this;
}

// Replaces one character by one, so the length stays the same. Slashes and backslashes are kept:
// "C:\a b" becomes "C_\a_b".
String& String::SanitizeFileName() {
    for (char& c : *this)
        if (c == ':' || c == '"' || c == '<' || c == '>' || c == ' ' || c == '*' || c == '?')
            c = '_';
    return *this;
}

// Cuts at the last dot without looking at path separators, so GetBaseName reduces the path to its
// file name before calling this.
String& String::RemoveExtension() {
    const size_t dot = rfind('.');
    if (dot != npos)
        Base::erase(dot);
    return *this;
}

String& String::TruncateAtSecondDot() {
    const size_t first = find('.');
    if (first != npos) {
        // "a.b.c" has dots at 1 and 3 and is cut to "a.b"; a text with a single dot is left alone.
        const size_t second = find('.', first + 1);
        if (second != npos)
            Base::erase(second);
    }
    return *this;
}

String& String::ReplaceAll(const String& from, const String& to) {
    // An empty pattern would match everywhere, forever.
    if (from == to || from.empty())
        return *this;
    size_t pos = find(from);
    if (pos == npos)
        return *this;
    String result;
    size_t copied = 0;
    // The search runs over the unchanged text while the output grows in result, so from and to may
    // even refer to this string. Replacing "aa" by "b" in "aaa" matches at 0, finds nothing from 2
    // on, and gives "ba".
    for (; pos != npos; pos = find(from, copied)) {
        result.Base::append(data() + copied, pos - copied);
        result.Base::append(to);
        copied = pos + from.size();
    }
    result.Base::append(data() + copied, size() - copied);
    swap(result);
    return *this;
}

// Edits in place, so from and to must not refer to this string: they are read again after each
// replacement. As in ContainsWord, the character before a match is not examined.
String& String::ReplaceWord(const String& from, const String& to, const char* extraWordCharacters) {
    if (from.empty())
        return *this;
    const bool endsInWordCharacter = IsWordCharacter(from.back(), extraWordCharacters);
    for (size_t pos = find(from); pos != npos;) {
        size_t end = pos + from.size();
        if (endsInWordCharacter && end < size() && IsWordCharacter((*this)[end], extraWordCharacters)) {
            // Skips the rest of the longer word, so later matches inside it are passed over too.
            // Replacing "cat" by "dog" in "cats cat" skips to index 4 and changes only the match
            // at 5.
            while (end < size() && IsWordCharacter((*this)[end], extraWordCharacters))
                ++end;
            pos = find(from, end);
            continue;
        }
        Base::replace(pos, from.size(), to);
        // Continuing behind the inserted text keeps the loop finite when to contains from.
        pos = find(from, pos + to.size());
    }
    return *this;
}

String& String::RemoveDelimited(const String& open, const String& close, bool adjustSpaces) {
    if (open.empty() || close.empty())
        return *this;
    // Each pass removes at least one character, so searching again from the front comes to an end.
    // The first open is paired with the first close after it, so sections do not nest: "[a[b]c]"
    // leaves "c]".
    for (size_t start = find(open); start != npos; start = find(open)) {
        // Starting one past the opening position lets open and close be the same text. An open
        // without a close ends the loop and stays in the text.
        const size_t closePos = find(close, start + 1);
        if (closePos == npos)
            break;
        size_t begin = start;
        size_t end = closePos + close.size();
        if (adjustSpaces) {
            size_t before = 0;
            while (before < begin && (*this)[begin - before - 1] == ' ')
                ++before;
            const bool afterFullStop = before < begin && (*this)[begin - before - 1] == '.';
            size_t after = 0;
            while (end + after < size() && (*this)[end + after] == ' ')
                ++after;
            // Signed, because with no spaces around the section the result is below zero and
            // nothing more is removed. "a [x] b" has one space on each side, so surplus is 1 and
            // "a b" remains.
            const ptrdiff_t surplus = ptrdiff_t(before + after) - (afterFullStop ? 2 : 1);
            if (surplus > 0) {
                // Surplus spaces are taken from the left first, and the right side gives up what
                // is still missing.
                const size_t left = std::min(before, size_t(surplus));
                begin -= left;
                end += std::min(after, size_t(surplus) - left);
            }
        }
        Base::erase(begin, end - begin);
    }
    return *this;
}

String& String::EscapeBackslashes() {
    // When quotes are to be escaped as well, this has to run first, or it would double the
    // backslashes that EscapeQuotes adds.
    return ReplaceAll("\\", "\\\\");
}

String& String::EscapeQuotes() {
    return ReplaceAll("\"", "\\\"");
}

String& String::EncodeSpaces() {
    return ReplaceAll(" ", "%20");
}

String& String::SetExtension(const char* extension) {
    if (!extension)
        extension = "";
    if (*extension == '.')
        ++extension;
    const size_t dot = rfind('.');
    if (dot != npos) {
        // The dot itself is kept and the text behind it replaced: "a.txt" with ".dds" gives
        // "a.dds". Without a dot one is added, so "a" with a null extension gives "a.".
        Base::erase(dot + 1);
    } else {
        Base::push_back('.');
    }
    Base::append(extension);
    return *this;
}

String String::GetFileName() const {
    // An archive mark takes precedence over path separators, and separators behind it are kept:
    // "x.zip!d/a.txt" gives "d/a.txt".
    size_t separator = rfind('!');
    if (separator == npos)
        separator = LastPathSeparator(*this);
    if (separator == npos)
        return *this;
    return String(data() + separator + 1, size() - separator - 1);
}

String String::GetBaseName() const {
    String name = GetFileName();
    name.RemoveExtension();
    return name;
}

String String::GetParentDirectoryName() const {
    const size_t separator = LastPathSeparator(*this);
    if (separator == npos)
        return *this;
    // Cutting at the last separator makes the directory the last part: "a/b/c.txt" becomes "a/b",
    // whose file name is "b".
    return String(data(), separator).GetFileName();
}

String String::GetDirectory() const {
    const size_t separator = LastPathSeparator(*this);
    if (separator == npos)
        return EmptyString;
    // The separator is kept, so a file name can be appended directly: "a/b/c.txt" gives "a/b/".
    return String(data(), separator + 1);
}

String String::GetParentDirectory() const {
    if (empty())
        return EmptyString;
    String copy(*this);
    // Without dropping a trailing separator, GetDirectory would return "a/b/" unchanged; this way
    // it gives "a/".
    if (copy.back() == '\\' || copy.back() == '/')
        copy.pop_back();
    return copy.GetDirectory();
}

String String::GetExtension() const {
    const size_t dot = rfind('.');
    if (dot == npos)
        return EmptyString;
    return String(data() + dot + 1, size() - dot - 1);
}

String String::DropLast(size_type count) const {
    // Also keeps the subtraction below from wrapping.
    if (count >= size())
        return EmptyString;
    return String(data(), size() - count);
}

String StripBracketedText(const String& text) {
    String result(text);
    result.RemoveDelimited("[", "]", true);
    result.RemoveDelimited("{", "}", true);
    // Trim returns a reference to result, so without std::move the return would copy. Trimming is
    // needed because a section removed at the very start or end can leave a space there.
    return std::move(result.Trim());
}

String StripSquareBracketedText(const String& text) {
    String result(text);
    result.RemoveDelimited("[", "]", true);
    return std::move(result.Trim());
}

String StripBracedText(const String& text) {
    String result(text);
    result.RemoveDelimited("{", "}", true);
    return std::move(result.Trim());
}

String BytesToHexString(const void* bytes, uint32_t count) {
    static const char kDigits[] = "0123456789abcdef";
    // Each byte needs two characters, so the limit on bytes is half the limit on characters.
    if (count > StringStdAllocator<char>::kMaxCharacters / 2)
        throw std::length_error("string too long");
    String text(size_t(count) * 2, '\0');
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) {
        // The high half comes first: 0x3F gives '3' and then 'f'.
        text[2 * i] = kDigits[p[i] >> 4];
        text[2 * i + 1] = kDigits[p[i] & 0xF];
    }
    return text;
}

// ---- Numbers and formatting -------------------------------------------------

String String::FromInt(int32_t value) {
    // The longest value, "-2147483648", needs 12 bytes with its NUL.
    char buffer[16];
    return String(buffer, size_t(std::snprintf(buffer, sizeof(buffer), "%d", value)));
}

String String::FromUInt32(uint32_t value) {
    char buffer[16];
    return String(buffer, size_t(std::snprintf(buffer, sizeof(buffer), "%u", value)));
}

String String::FromUInt64(uint64_t value) {
    // The largest value has 20 digits, so 24 bytes are enough.
    char buffer[24];
    return String(buffer, size_t(std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value))));
}

String String::FromFloat(float value) {
    // "%f" of the largest float is 46 characters; measure instead of guessing.
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof(buffer), "%f", double(value));
    if (length >= 0 && size_t(length) < sizeof(buffer))
        return String(buffer, size_t(length));
    return Format("%f", double(value));
}

namespace {

// Formats into a fresh engine-heap buffer of the measured length.
String FormatOnEngineHeap(int length, const char* format, va_list args) {
    // A length below zero is a formatting error reported by std::vsnprintf; it gives an empty
    // string, as does a failed allocation.
    if (length <= 0)
        return String::EmptyString;
    auto* buffer = static_cast<char*>(EngineHeap::Alloc(uint32_t(length) + 1, 1));
    if (!buffer)
        return String::EmptyString;
    const int written = std::vsnprintf(buffer, size_t(length) + 1, format, args);
    // std::vsnprintf returns the length it wanted to write. The minimum keeps the copy inside the
    // buffer if the second pass comes out longer than the measured one.
    String result = written > 0 ? String(buffer, size_t(std::min(written, length))) : String();
    EngineHeap::Free(buffer);
    return result;
}

} // namespace

String String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    String result = FormatV(format, args);
    va_end(args);
    return result;
}

String String::FormatV(const char* format, va_list args) {
    if (!format || !ThreadTempHeap::HasBlock())
        return EmptyString;

    // std::vsnprintf uses up the list it is given, so a second pass needs a copy taken before the
    // first.
    va_list retry;
    va_copy(retry, args);
    String result;
    if (ThreadTempHeap::IsTaken()) {
        // Someone up the stack holds the scratch heap: measure, then use the engine heap.
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        result = FormatOnEngineHeap(length, format, retry);
    } else {
        const uint32_t space = ThreadTempHeap::GetFree();
        auto* scratch = static_cast<char*>(ThreadTempHeap::Take());
        // With no scratch block the size is 0, so this call only measures and the engine heap is
        // used below.
        const int length = std::vsnprintf(scratch, scratch ? space : 0, format, args);
        // The length leaves out the NUL, so it must stay below space: with 100 bytes free, 99
        // characters fit and 100 would be cut.
        const bool fits = scratch && length >= 0 && uint32_t(length) < space;
        if (fits)
            result.Base::assign(scratch, size_t(length));
        // The text has been copied into result by now, so the scratch heap can be given back
        // before the fallback runs.
        if (scratch)
            ThreadTempHeap::Release();
        if (!fits)
            result = FormatOnEngineHeap(length, format, retry);
    }
    va_end(retry);
    return result;
}
