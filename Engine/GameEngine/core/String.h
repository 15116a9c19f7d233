#pragma once

// The engine's text type: a standard byte string whose storage comes from
// StringAllocator, plus the engine's text, path and formatting utilities.
// Case-insensitive operations fold ASCII letters only; bytes of 0x80 and
// above always compare exactly.

#include "GameEngine/core/StringAllocator.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using StringBase = std::basic_string<char, std::char_traits<char>, StringStdAllocator<char>>;

class String : public StringBase {
public:
    using Base = StringBase;
    using Base::npos;

    static const String EmptyString;

    // ---- Construction and assignment ------------------------------------
    constexpr String() noexcept = default;
    String(const char* text) : Base(text ? text : "") {}           // null gives ""
    String(const char* text, size_type count) : Base(text, count) {}
    String(size_type count, char c) : Base(count, c) {}
    String(const String& other, size_type pos, size_type count = npos);
    template <std::input_iterator InputIt>
    String(InputIt first, InputIt last) : Base(first, last) {}
    String(std::initializer_list<char> chars) : Base(chars) {}
    explicit String(std::string_view text) : Base(text.data(), text.size()) {}
    String(const Base& other) : Base(other) {}
    String(Base&& other) noexcept : Base(std::move(other)) {}
    String(const String&) = default;
    String(String&&) noexcept = default;
    ~String() = default;

    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;
    String& operator=(const Base& other) { Base::operator=(other); return *this; }
    String& operator=(Base&& other) noexcept { Base::operator=(std::move(other)); return *this; }
    String& operator=(const char* text) { Base::operator=(text ? text : ""); return *this; }
    String& operator=(char c) { Base::operator=(c); return *this; }
    String& operator=(std::string_view text) { Base::assign(text.data(), text.size()); return *this; }

    std::string ToStdString() const { return std::string(data(), size()); }

    // ---- Standard operations returning String& ---------------------------
    // Positions past the end raise std::out_of_range "invalid string position".
    using Base::assign;
    String& assign(const String& other, size_type pos, size_type count = npos);

    using Base::append;
    String& append(const String& other) { Base::append(other); return *this; }
    String& append(const String& other, size_type pos, size_type count = npos);
    String& append(const char* text) { Base::append(text); return *this; }
    String& append(const char* text, size_type count) { Base::append(text, count); return *this; }
    String& append(size_type count, char c) { Base::append(count, c); return *this; }
    String& append(std::string_view text) { Base::append(text.data(), text.size()); return *this; }

    String& operator+=(const String& other) { Base::append(other); return *this; }
    String& operator+=(const char* text) { Base::append(text); return *this; }
    String& operator+=(char c) { Base::push_back(c); return *this; }
    String& operator+=(std::string_view text) { Base::append(text.data(), text.size()); return *this; }

    using Base::insert;
    String& insert(size_type pos, const String& other);
    String& insert(size_type pos, const String& other, size_type otherPos, size_type count = npos);
    String& insert(size_type pos, const char* text);
    String& insert(size_type pos, const char* text, size_type count);
    String& insert(size_type pos, size_type count, char c);

    using Base::erase;
    String& erase(size_type pos = 0, size_type count = npos);

    using Base::replace;
    String& replace(size_type pos, size_type count, const String& other);
    String& replace(size_type pos, size_type count, const String& other, size_type otherPos, size_type otherCount = npos);
    String& replace(size_type pos, size_type count, const char* text);
    String& replace(size_type pos, size_type count, const char* text, size_type textCount);
    String& replace(size_type pos, size_type count, size_type fillCount, char c);

    using Base::compare;
    int compare(size_type pos, size_type count, const String& other) const;
    int compare(size_type pos, size_type count, const char* text) const;

    reference at(size_type pos) { CheckIndex(pos); return (*this)[pos]; }
    const_reference at(size_type pos) const { CheckIndex(pos); return (*this)[pos]; }
    String substr(size_type pos = 0, size_type count = npos) const;
    size_type copy(char* dest, size_type count, size_type pos = 0) const;

    // Ordering of string-keyed maps and sets: bytes as unsigned, then length.
    struct LessThan {
        bool operator()(const String& a, const String& b) const { return a.compare(b) < 0; }
    };

    // ---- Engine utilities (in place unless they return a String) ---------
    bool WildcardMatch(const String& text) const;
    bool WildcardMatch(const char* text) const;
    bool FailsWildcardMatch(const String& text) const { return !WildcardMatch(text); }
    bool FailsWildcardMatch(const char* text) const { return !WildcardMatch(text); }

    String& ToBackslashes();
    String& ToForwardSlashes();
    String& ToLower();
    String& ToUpper();
    String& SpacesToUnderscores();

    // CRC-32 of the characters; inexact lowers ASCII capitals first. 0 when empty.
    uint32_t Crc32(bool exact = true) const;
    int32_t CountWords() const;

    bool EqualsNoCase(const String& other) const;
    bool StartsWith(const String& other) const;
    bool StartsWithNoCase(const String& other) const;
    bool EndsWith(const String& other) const;            // false for an empty receiver
    bool EndsWithNoCase(const String& other) const;
    bool Contains(const String& other) const;
    bool ContainsNoCase(const String& other) const;
    bool EqualsLowerCase(const String& other) const;
    bool ContainsLowerCase(const String& other) const;
    // A match whose word ends in a word character must not be followed by one.
    bool ContainsWord(const String& word, const char* extraWordCharacters = nullptr) const;
    bool HasPathSeparator() const;

    String& StripPrefixes();
    String& TrimTrailingNewlines();
    String& Trim();
    String& RemoveSpaces();
    String& RemoveCharacters(const String& characters);
    String& SanitizeFileName();
    String& RemoveExtension();
    String& TruncateAtSecondDot();
    // Every occurrence; the inserted text is never searched again.
    String& ReplaceAll(const String& from, const String& to);
    String& ReplaceWord(const String& from, const String& to, const char* extraWordCharacters = nullptr);
    // Removes every open...close section; adjustSpaces keeps one space between
    // the neighbours (two after a full stop).
    String& RemoveDelimited(const String& open, const String& close, bool adjustSpaces);
    String& EscapeBackslashes();
    String& EscapeQuotes();
    String& EncodeSpaces();
    // A leading '.' of the extension is dropped; null counts as "".
    String& SetExtension(const char* extension);

    // Paths: '!' separates an archive from its contents; backslash before slash.
    String GetFileName() const;
    String GetBaseName() const;
    String GetParentDirectoryName() const;
    String GetDirectory() const;
    String GetParentDirectory() const;
    String GetExtension() const;
    String DropLast(size_type count) const;

    char* CharAt(size_type index) { return data() + index; }
    const char* CharAt(size_type index) const { return data() + index; }

    // printf-style text, formatted in the calling thread's scratch heap;
    // empty on a thread without one.
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static String FormatV(const char* format, va_list args);

    static String FromInt(int32_t value);
    static String FromUInt32(uint32_t value);
    static String FromUInt64(uint64_t value);
    static String FromFloat(float value);     // "%f"

    // ---- Concatenation returning String ----------------------------------
    friend String operator+(const String& a, const String& b) { String r(a); r.Base::append(b); return r; }
    friend String operator+(const String& a, const char* b) { String r(a); r.Base::append(b); return r; }
    friend String operator+(const char* a, const String& b) { String r(a); r.Base::append(b); return r; }
    friend String operator+(const String& a, char b) { String r(a); r.Base::push_back(b); return r; }
    friend String operator+(char a, const String& b) { String r(1, a); r.Base::append(b); return r; }
    friend String operator+(String&& a, const String& b) { a.Base::append(b); return std::move(a); }
    friend String operator+(String&& a, const char* b) { a.Base::append(b); return std::move(a); }
    friend String operator+(String&& a, char b) { a.Base::push_back(b); return std::move(a); }

private:
    // Raises std::out_of_range "invalid string position" when pos > size().
    void CheckPosition(size_type pos) const {
        if (pos > size())
            ThrowOutOfRange();
    }
    void CheckIndex(size_type pos) const {
        if (pos >= size())
            ThrowOutOfRange();
    }
    [[noreturn]] static void ThrowOutOfRange();
};

// Wildcard match: letters case-insensitive, '*' any run, '?' one character
// other than '.'. The pattern ends at its NUL or at patternEnd (if given).
// Mode 0: the whole text; 1: anywhere inside the text; 2: a tail of the text.
bool MatchWildcard(const char* pattern, const char* text, const char* patternEnd, int mode);

// ASCII letter, digit, '_' or a member of the extra set (may be null).
bool IsWordCharacter(char c, const char* extraWordCharacters = nullptr);

// RemoveDelimited of "[...]" and "{...}" sections (or only one kind), then Trim.
String StripBracketedText(const String& text);
String StripSquareBracketedText(const String& text);
String StripBracedText(const String& text);

// Two lower-case hexadecimal digits per byte.
String BytesToHexString(const void* bytes, uint32_t count);

template <>
struct std::hash<String> {
    size_t operator()(const String& text) const noexcept {
        return std::hash<std::string_view>()(std::string_view(text.data(), text.size()));
    }
};
