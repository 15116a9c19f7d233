#pragma once

// Free functions over NUL-terminated texts and Strings: bounded copying and
// formatting into fixed buffers, number conversion, hex decoding and a check
// for braced GUID text.

#include <cstdarg>
#include <cstdint>

class String;

// Copies until the source's terminator or until bufferSize - 1 characters are
// copied, then terminates. Returns the characters copied. A buffer size of 0
// writes nothing; a null source copies as the empty text.
uint32_t CopyCString(char* buffer, const char* source, uint32_t bufferSize);

// Bounded printf into buffer. When the result does not fit (or formatting
// fails) the text is cut, terminated at the last position, and size - 1 is
// returned; otherwise the length. A size of 0 writes nothing and returns 0.
int FormatBounded(char* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatBoundedV(char* buffer, uint32_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

// The C library's 64-bit conversions: they stop at the first character that
// is not a digit of the radix. A null text gives 0.
uint64_t ParseUInt64(const char* text, int radix);
int64_t ParseInt64(const char* text, int radix);

// The value's digits in the radix (2 to 36, lower-case letters); another
// radix gives the empty text.
String& UInt64ToString(String& out, uint64_t value, int radix);

// The value of one hex digit (either case); -1 for any other character.
int HexDigitValue(char c);

// Decodes count bytes from pairs of hex digits. False as soon as a pair is
// not two hex digits (the bytes before it stay written); true for count 0.
bool HexToBytes(uint8_t* out, const char* hex, uint32_t count);

// True for 38 characters with '{' at 0, '}' at 37 and '-' at 9, 14, 19 and 24;
// the other characters are not checked.
bool IsGuidText(const String& text);

// Matches text against a ';'-separated list of wildcard patterns (MatchWildcard
// in the given mode). A pattern led by '-' excludes: when it matches, the
// result is false and *excluded (if given) is set. Once an inclusion has
// matched only exclusions are tried. An empty pattern ends the list; an empty
// list matches everything. Null text or list count as empty.
bool MatchPatternList(const char* text, const char* list, int mode, bool* excluded = nullptr);
bool MatchPatternListString(const String& text, const String& list, int mode, bool* excluded = nullptr);

// The text as a Lua string literal, quoted by the rules of Lua's
// string.format("%q"): between double quotes, with '"', '\\' and newline
// after a backslash and other control characters (NUL included) as decimal
// escapes, three digits wide when a digit follows. Scripts built from outside
// text put it in a chunk only in this form.
String QuoteForLua(const String& text);
