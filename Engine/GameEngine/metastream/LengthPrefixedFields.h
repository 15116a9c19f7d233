#pragma once

// Length-prefixed text and fixed groups of 32-bit words through a
// DataStreamCursor. Lengths are 32-bit little-endian. Every function stops at
// the first transfer that moves fewer bytes than asked and answers false; the
// cursor has then advanced by what was transferred.

#include <cstdint>

class DataStreamCursor;
class String;

// The longest text the readers accept.
inline constexpr uint32_t kMaxLengthPrefixedText = 65536;

// Reads a length and up to *capacity - 1 bytes of text into `buffer`, ends it
// with a zero byte and sets *capacity to the bytes read + 1. False for a
// length over the limit, a capacity of 0, a short read, and a text longer
// than the buffer holds (the buffer then has its first part; the rest of the
// text is left unread).
bool ReadLengthPrefixedText(DataStreamCursor& cursor, char* buffer, uint32_t* capacity);
// Reads a length and the text into `out` (unchanged on failure).
bool ReadLengthPrefixedString(DataStreamCursor& cursor, String& out);
bool WriteLengthPrefixedString(DataStreamCursor& cursor, const String& text);

// The first two, three or four 32-bit words of a record (the components of
// a vector, say), one at a time.
bool WriteWords2(DataStreamCursor& cursor, const void* record);
bool WriteWords3(DataStreamCursor& cursor, const void* record);
bool WriteWords4(DataStreamCursor& cursor, const void* record);
