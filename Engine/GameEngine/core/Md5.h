#pragma once

// MD5 message digest (RFC 1321). The context is a plain record; nothing is
// allocated and whole blocks are transformed straight from the caller's data.

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMd5DigestSize = 16;

struct MD5Context {
    uint32_t state[4];  // A, B, C, D
    uint32_t bits[2];   // message length in bits, low word first
    uint8_t buffer[64];
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const uint8_t* bytes, size_t length);
// Writes the 16-byte digest, then zeroes the whole context: MD5Init it again
// before reuse.
void MD5Final(uint8_t* digest, MD5Context* context);
