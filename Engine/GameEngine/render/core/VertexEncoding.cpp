#include "GameEngine/render/core/VertexEncoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Components are stored with memcpy: the vertex layouts are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// Written as the selects that max and min instructions make, so that runs
// vectorise; the first test is false for NaN, which therefore takes the
// lower bound.
inline float ClampToRange(float value, float lower, float upper) {
    const float low = value > lower ? value : lower;
    return low < upper ? low : upper;
}

template <class T>
inline T ScaleClampTruncate(float value, float scale, float lower, float upper) {
    return T(int32_t(ClampToRange(value * scale, lower, upper)));
}

// -trunc(v × -negativeScale) is trunc(v × negativeScale): truncation is odd.
inline uint32_t PackedNormalField(float value, float positiveScale, float negativeScale, uint32_t mask) {
    const float clamped = ClampToRange(value, -1.0f, 1.0f);
    return uint32_t(int32_t(clamped * (clamped > 0.0f ? positiveScale : negativeScale))) & mask;
}

inline float KeepFloat(float value) { return value; }

template <class T, T (*Convert)(float), int kComponents>
inline void StoreComponents(uint8_t* at, const Vector4& value) {
    const float in[4] = {value.x, value.y, value.z, value.w};
    T out[kComponents];
    for (int i = 0; i < kComponents; ++i)
        out[i] = Convert(in[i]);
    std::memcpy(at, out, sizeof(out));
}

inline void StorePackedNormal(uint8_t* at, const Vector4& value) {
    const uint32_t word = EncodePackedNormal(value);
    std::memcpy(at, &word, sizeof(word));
}

using AttributeStore = void (*)(uint8_t*, const Vector4&);

template <AttributeStore Store>
void StoreRun(uint8_t* at, const Vector4* values, uint32_t count, uint32_t stride) {
    for (uint32_t i = 0; i < count; ++i, at += stride)
        Store(at, values[i]);
}

} // namespace

int8_t EncodeSigned8(float value) { return ScaleClampTruncate<int8_t>(value, 1.0f, -128.0f, 127.0f); }
uint8_t EncodeUnsigned8(float value) { return ScaleClampTruncate<uint8_t>(value, 1.0f, 0.0f, 255.0f); }
int8_t EncodeSignedNormalized8(float value) { return ScaleClampTruncate<int8_t>(value, 127.0f, -128.0f, 127.0f); }
uint8_t EncodeUnsignedNormalized8(float value) { return ScaleClampTruncate<uint8_t>(value, 255.0f, 0.0f, 255.0f); }
int16_t EncodeSigned16(float value) { return ScaleClampTruncate<int16_t>(value, 1.0f, -32768.0f, 32767.0f); }
uint16_t EncodeUnsigned16(float value) { return ScaleClampTruncate<uint16_t>(value, 1.0f, 0.0f, 65535.0f); }
int16_t EncodeSignedNormalized16(float value) {
    return ScaleClampTruncate<int16_t>(value, 32767.0f, -32768.0f, 32767.0f);
}
uint16_t EncodeUnsignedNormalized16(float value) {
    return ScaleClampTruncate<uint16_t>(value, 65535.0f, 0.0f, 65535.0f);
}

uint16_t EncodeHalfFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)
        return uint16_t(sign | (magnitude > 0x7F800000u ? 0x7E00u : 0x7C00u));
    // From 65520 up (halfway past 65504, whose mantissa is odd) it rounds to
    // the infinity.
    if (magnitude >= 0x477FF000u)
        return uint16_t(sign | 0x7C00u);
    uint32_t half = 0, remainder = 0, halfway = 0;
    if (magnitude >= 0x38800000u) {
        // Normal: rebias the exponent and drop 13 mantissa bits.
        half = (magnitude >> 13) - (112u << 10);
        remainder = magnitude & 0x1FFFu;
        halfway = 0x1000u;
    } else {
        // Subnormal (or zero): the value in units of 2^-24.
        const uint32_t exponent = magnitude >> 23;
        if (exponent < 102)
            return sign;  // below 2^-25: rounds to zero
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126 - exponent;
        half = mantissa >> shift;
        remainder = mantissa & ((1u << shift) - 1);
        halfway = 1u << (shift - 1);
    }
    // A carry out of the mantissa moves into the exponent, as it should.
    if (remainder > halfway || (remainder == halfway && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

uint32_t EncodePackedNormal(const Vector4& value) {
    const uint32_t x = PackedNormalField(value.x, 1023.0f, 1024.0f, 0x7FFu);
    const uint32_t y = PackedNormalField(value.y, 1023.0f, 1024.0f, 0x7FFu);
    const uint32_t z = PackedNormalField(value.z, 511.0f, 512.0f, 0x3FFu);
    return x | y << 11 | z << 22;
}

void EncodeVertexAttribute(void* destination, const Vector4& value, int32_t format) {
    EncodeVertexAttributes(destination, &value, 1, format, 0, 0);
}

void EncodeVertexAttributes(void* destination, const Vector4* values, uint32_t count, int32_t format, uint32_t stride,
                            uint32_t offset) {
    uint8_t* const at = static_cast<uint8_t*>(destination) + offset;
    switch (format) {
    case 0: StoreRun<StoreComponents<float, KeepFloat, 1>>(at, values, count, stride); break;
    case 1: StoreRun<StoreComponents<float, KeepFloat, 2>>(at, values, count, stride); break;
    case 2: StoreRun<StoreComponents<float, KeepFloat, 3>>(at, values, count, stride); break;
    case 3: StoreRun<StoreComponents<float, KeepFloat, 4>>(at, values, count, stride); break;
    case 4: StoreRun<StoreComponents<uint16_t, EncodeHalfFloat, 2>>(at, values, count, stride); break;
    case 5: StoreRun<StoreComponents<uint16_t, EncodeHalfFloat, 4>>(at, values, count, stride); break;
    case 14: StoreRun<StoreComponents<int16_t, EncodeSigned16, 2>>(at, values, count, stride); break;
    case 15: StoreRun<StoreComponents<uint16_t, EncodeUnsigned16, 2>>(at, values, count, stride); break;
    case 16: StoreRun<StoreComponents<int16_t, EncodeSigned16, 4>>(at, values, count, stride); break;
    case 17: StoreRun<StoreComponents<uint16_t, EncodeUnsigned16, 4>>(at, values, count, stride); break;
    case 18: StoreRun<StoreComponents<int16_t, EncodeSignedNormalized16, 2>>(at, values, count, stride); break;
    case 19: StoreRun<StoreComponents<uint16_t, EncodeUnsignedNormalized16, 2>>(at, values, count, stride); break;
    case 20: StoreRun<StoreComponents<int16_t, EncodeSignedNormalized16, 4>>(at, values, count, stride); break;
    case 21: StoreRun<StoreComponents<uint16_t, EncodeUnsignedNormalized16, 4>>(at, values, count, stride); break;
    case 22: StoreRun<StoreComponents<int8_t, EncodeSigned8, 4>>(at, values, count, stride); break;
    case 23: StoreRun<StoreComponents<uint8_t, EncodeUnsigned8, 4>>(at, values, count, stride); break;
    case 24: StoreRun<StoreComponents<int8_t, EncodeSignedNormalized8, 4>>(at, values, count, stride); break;
    case 25: StoreRun<StoreComponents<uint8_t, EncodeUnsignedNormalized8, 4>>(at, values, count, stride); break;
    case 26: StoreRun<StorePackedNormal>(at, values, count, stride); break;
    default: break;  // 6 to 13 (32-bit integers) and unknown formats
    }
}

namespace {

void ReverseEach(uint8_t* data, uint32_t count, uint32_t size) {
    for (uint32_t i = 0; i < count; ++i, data += size)
        std::reverse(data, data + size);
}

} // namespace

void SwapVertexBytes(void* data, uint32_t count, int32_t mode, int32_t elementSize) {
    uint8_t* const bytes = static_cast<uint8_t*>(data);
    if (mode == eVertexByteSwap_None && elementSize == 2 && count == 4)
        mode = eVertexByteSwap_OneWord32;
    switch (mode) {
    case eVertexByteSwap_Words16: ReverseEach(bytes, count, 2); break;
    case eVertexByteSwap_Words32: ReverseEach(bytes, count, 4); break;
    case eVertexByteSwap_OneWord32: ReverseEach(bytes, 1, 4); break;
    default: break;
    }
}
