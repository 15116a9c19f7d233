#pragma once

// Base64 with the standard alphabet and "=" padding, for binary data carried
// in text (JSON documents, script calls). Decoding refuses text that is not
// well formed instead of guessing: a length that is not a multiple of four,
// a character outside the alphabet, or padding anywhere but at the end.

#include <cstddef>
#include <cstdint>

// Characters of the encoding of `length` bytes: ceil(length / 3) * 4.
constexpr uint64_t Base64EncodedLength(uint64_t length) { return (length + 2) / 3 * 4; }

// Writes exactly Base64EncodedLength(length) characters (no terminator).
void Base64EncodeTo(const void* data, size_t length, char* out);

// The encoding in an engine-heap block (alignment 16) that the caller frees,
// not terminated. *outLength gets its length even when the block cannot be
// had (the result is then null); a length past 32 bits gives null and 0.
char* Base64Encode(const void* data, uint32_t length, uint32_t* outLength);

// The 256-entry decoding table: each alphabet character's entry holds its
// index (0 to 63), every other entry 0xFF. Built at compile time, so every
// caller, the decoder included, sees it filled.
const uint8_t* Base64InitDecodeTable();

// The byte count the text decodes to; false when its length or padding is
// not that of Base64 (the characters themselves are checked by the decoder).
bool Base64DecodedLength(const char* text, size_t length, size_t* outLength);

// Decodes into `out`, which holds Base64DecodedLength bytes. False, with
// `out` partly written, when the text is not well formed.
bool Base64DecodeTo(const char* text, size_t length, void* out);

// The decoded bytes in an engine-heap block (alignment 16) that the caller
// frees; *outLength gets the count. An empty text gives a block of no bytes.
// Null when the text is not well formed or the block cannot be had.
uint8_t* Base64Decode(const char* text, uint32_t length, uint32_t* outLength);
