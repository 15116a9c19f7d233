#pragma once

// Raw DEFLATE (no zlib header or trailer) for container chunks: zlib
// compresses, and the engine inflates with its own decoder.

#include <cstdint>

// zlib raw deflate: level 1, window bits -15, memory level 9, default
// strategy, one Z_FINISH call. zlib's memory comes from the calling thread's
// scratch heap, or the engine heap when that cannot serve it. On success
// stores the compressed length in destLength; false (destLength unchanged)
// when the data does not fit in destLength bytes or zlib fails.
bool CompressRawDeflate(void* dest, uint32_t& destLength, const void* src, uint32_t srcLength);

// Inflates raw deflate data. True only when the data is valid, its final
// block ended, and exactly destLength bytes came out. Bytes after the final
// block are ignored. Safe on any input: never reads outside src or writes
// outside dest.
bool DecompressRawDeflate(void* dest, uint32_t destLength, const void* src, uint32_t srcLength);
