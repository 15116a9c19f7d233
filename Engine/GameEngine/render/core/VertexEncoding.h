#pragma once

// Turning float vertex components into the renderer's vertex formats (the
// numbering of GFXPlatformContext's attribute format table, 0 to 26), for one
// attribute or for a run of vertices written with a stride. Pure functions of
// their arguments: any thread.
//
// Integer conversions scale, clamp and then truncate toward zero; a NaN lands
// on the lower bound. Output is little-endian, components in x, y, z, w order;
// formats with fewer components use the first ones.

#include "GameEngine/core/Vector.h"

#include <cstdint>

// Scalar converters: value × scale clamped to the type's range, truncated.
int8_t EncodeSigned8(float value);
uint8_t EncodeUnsigned8(float value);
int8_t EncodeSignedNormalized8(float value);     // scale 127
uint8_t EncodeUnsignedNormalized8(float value);  // scale 255
int16_t EncodeSigned16(float value);
uint16_t EncodeUnsigned16(float value);
int16_t EncodeSignedNormalized16(float value);   // scale 32767
uint16_t EncodeUnsignedNormalized16(float value);// scale 65535

// IEEE 754 half precision (formats 4 and 5), rounded to nearest even;
// overflow gives an infinity and a NaN the quiet NaN 0x7E00, both keeping
// the sign.
uint16_t EncodeHalfFloat(float value);

// Format 26: x, y and z clamped to [-1, 1] (NaN gives -1) in fields of 11, 11
// and 10 bits (x in the low bits), each the two's complement of
// trunc(v × 1023) (511 for z) when positive, -trunc(-v × 1024) (512) otherwise.
uint32_t EncodePackedNormal(const Vector4& value);

// Writes one attribute of the format at destination (format sizes as in
// GFXPlatformContext::GetAttributeFormatInfo). Formats 6 to 13 (32-bit
// integers) and unknown formats write nothing.
void EncodeVertexAttribute(void* destination, const Vector4& value, int32_t format);

// Writes values[i] at destination + offset + i × stride, for i below count.
void EncodeVertexAttributes(void* destination, const Vector4* values, uint32_t count, int32_t format, uint32_t stride,
                            uint32_t offset);

// Byte order of vertex and index data from a big-endian source, in place.
enum VertexByteSwap : int32_t {
    eVertexByteSwap_None = 0,
    eVertexByteSwap_Words16 = 1,  // count 16-bit values
    eVertexByteSwap_Words32 = 2,  // count 32-bit values
    eVertexByteSwap_OneWord32 = 3,// one 32-bit value
};
// Mode 0 with an element size of 2 and a count of 4 acts as mode 3 (what
// older callers pass for one 32-bit value); other modes do nothing.
void SwapVertexBytes(void* data, uint32_t count, int32_t mode, int32_t elementSize = 0);
