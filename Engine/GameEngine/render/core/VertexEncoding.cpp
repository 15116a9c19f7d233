/*
 * Converts float vectors to packed vertex formats and reverses the byte order of vertex data.
 * EncodeVertexAttributes chooses a store function by format number and StoreRun applies it to each
 * vertex; the single-attribute call is a run of one. Integer formats share one scale, clamp and
 * truncate rule, written both as scalar code and as SSE2 code, and the two have to give the same
 * bits. Nothing is kept between calls.
 */
#include "GameEngine/render/core/VertexEncoding.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Components are stored with memcpy: the vertex layouts are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// value × scale, clamped to [lower, upper], truncated toward zero.
struct ComponentRange {
    // The bounds apply after scaling, so they are in output units. Clamping before the cast
    // matters because converting an out-of-range float to an integer is undefined.
    float scale, lower, upper;
};
constexpr ComponentRange kSigned8Range{1.0f, -128.0f, 127.0f};
constexpr ComponentRange kUnsigned8Range{1.0f, 0.0f, 255.0f};
// An input of -1 gives -127; -128 is reached only by inputs at or below -128/127, or by NaN, which
// takes the lower bound.
constexpr ComponentRange kSignedNormalized8Range{127.0f, -128.0f, 127.0f};
// Truncation, not rounding: 0.5 × 255 = 127.5 is stored as 127.
constexpr ComponentRange kUnsignedNormalized8Range{255.0f, 0.0f, 255.0f};
constexpr ComponentRange kSigned16Range{1.0f, -32768.0f, 32767.0f};
constexpr ComponentRange kUnsigned16Range{1.0f, 0.0f, 65535.0f};
constexpr ComponentRange kSignedNormalized16Range{32767.0f, -32768.0f, 32767.0f};
constexpr ComponentRange kUnsignedNormalized16Range{65535.0f, 0.0f, 65535.0f};

// The packed normal's fields: x and y of 11 bits, z of 10.
constexpr float kPackedPositiveScale[4] = {1023.0f, 1023.0f, 511.0f, 0.0f};
// Negative values get the larger scale because two's complement reaches one step further down: 11
// bits span -1024 to 1023. The zero fourth entry makes the unused w lane come out as 0.
constexpr float kPackedNegativeScale[4] = {1024.0f, 1024.0f, 512.0f, 0.0f};
constexpr uint32_t kPackedMask[3] = {0x7FFu, 0x7FFu, 0x3FFu};
constexpr uint32_t kPackedShift[3] = {0, 11, 22};

// The selects that max and min instructions make: the first test is false
// for NaN, which therefore takes the lower bound.
inline float ClampToRange(float value, float lower, float upper) {
    // Keep the operand order. Written as value < lower, the test would let a NaN through to the
    // integer cast.
    const float low = value > lower ? value : lower;
    return low < upper ? low : upper;
}

inline int32_t ScaleClampTruncate(float value, const ComponentRange& range) {
    return int32_t(ClampToRange(value * range.scale, range.lower, range.upper));
}

// -trunc(v × -negativeScale) is trunc(v × negativeScale): truncation is odd.
inline int32_t PackedNormalField(float value, float positiveScale, float negativeScale) {
    const float clamped = ClampToRange(value, -1.0f, 1.0f);
    // Zero takes the negative scale, which makes no difference to the result.
    return int32_t(clamped * (clamped > 0.0f ? positiveScale : negativeScale));
}

// The same two rules on all four components at once, for runs.
#if defined(__SSE2__)
inline __m128 LoadComponents(const Vector4& value) {
    // The copy relies on Vector4 starting with x, y, z and w as four consecutive floats; the
    // unaligned load puts no alignment demand on the array.
    float in[4];
    std::memcpy(in, &value, sizeof(in));
    return _mm_loadu_ps(in);
}

inline void ScaleClampTruncate4(const Vector4& value, const ComponentRange& range, int32_t (&out)[4]) {
    const __m128 scaled = _mm_mul_ps(LoadComponents(value), _mm_set1_ps(range.scale));
    // maxps answers its second operand when either is NaN: the lower bound.
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(range.lower)), _mm_set1_ps(range.upper));
    // cvttps truncates toward zero like the scalar cast, so runs and single converters agree.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(clamped));
}

inline void PackedNormalFields4(const Vector4& value, int32_t (&out)[4]) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(LoadComponents(value), _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128 positive = _mm_cmpgt_ps(clamped, _mm_setzero_ps());
    // The comparison yields all ones or all zeros per lane, so the and/andnot pair picks the
    // positive or negative scale without a branch.
    const __m128 scale = _mm_or_ps(_mm_and_ps(positive, _mm_loadu_ps(kPackedPositiveScale)),
                                   _mm_andnot_ps(positive, _mm_loadu_ps(kPackedNegativeScale)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(_mm_mul_ps(clamped, scale)));
}
#else
inline void ScaleClampTruncate4(const Vector4& value, const ComponentRange& range, int32_t (&out)[4]) {
    const float in[4] = {value.x, value.y, value.z, value.w};
    for (int i = 0; i < 4; ++i)
        out[i] = ScaleClampTruncate(in[i], range);
}

inline void PackedNormalFields4(const Vector4& value, int32_t (&out)[4]) {
    const float in[4] = {value.x, value.y, value.z, value.w};
    for (int i = 0; i < 4; ++i)
        out[i] = PackedNormalField(in[i], kPackedPositiveScale[i], kPackedNegativeScale[i]);
}
#endif

// Masking cuts each two's complement field to its width, so sign bits cannot spill into the next
// field. For (1, -1, 0) the fields are 1023, -1024 and 0: 0x3FF | (0x400 << 11) gives 0x002003FF.
inline uint32_t PackNormalFields(const int32_t (&fields)[4]) {
    uint32_t word = 0;
    for (int i = 0; i < 3; ++i)
        word |= (uint32_t(fields[i]) & kPackedMask[i]) << kPackedShift[i];
    return word;
}

template <int kComponents>
inline void StoreFloats(uint8_t* at, const Vector4& value) {
    std::memcpy(at, &value, kComponents * sizeof(float));
}

template <int kComponents>
inline void StoreHalfFloats(uint8_t* at, const Vector4& value) {
    const float in[4] = {value.x, value.y, value.z, value.w};
    uint16_t out[kComponents];
    for (int i = 0; i < kComponents; ++i)
        out[i] = EncodeHalfFloat(in[i]);
    std::memcpy(at, out, sizeof(out));
}

// The range has to fit T: the lanes are already clamped, so the narrowing cast then loses nothing.
// All four lanes are converted even when only two are stored.
template <class T, const ComponentRange& kRange, int kComponents>
inline void StoreIntegers(uint8_t* at, const Vector4& value) {
    int32_t lanes[4];
    ScaleClampTruncate4(value, kRange, lanes);
    T out[kComponents];
    for (int i = 0; i < kComponents; ++i)
        out[i] = T(lanes[i]);
    // Copying from a local array lets the destination have any alignment, as interleaved vertices
    // may need.
    std::memcpy(at, out, sizeof(out));
}

inline void StorePackedNormal(uint8_t* at, const Vector4& value) {
    int32_t fields[4];
    PackedNormalFields4(value, fields);
    const uint32_t word = PackNormalFields(fields);
    std::memcpy(at, &word, sizeof(word));
}

using AttributeStore = void (*)(uint8_t*, const Vector4&);

// The store function is a template argument, so each format gets its own loop and the format is
// tested once per run rather than once per vertex. Only the attribute's own bytes are written; the
// rest of each stride is left as it was.
template <AttributeStore Store>
void StoreRun(uint8_t* at, const Vector4* values, uint32_t count, uint32_t stride) {
    for (uint32_t i = 0; i < count; ++i, at += stride)
        Store(at, values[i]);
}

} // namespace

int8_t EncodeSigned8(float value) { return int8_t(ScaleClampTruncate(value, kSigned8Range)); }
uint8_t EncodeUnsigned8(float value) { return uint8_t(ScaleClampTruncate(value, kUnsigned8Range)); }
int8_t EncodeSignedNormalized8(float value) { return int8_t(ScaleClampTruncate(value, kSignedNormalized8Range)); }
uint8_t EncodeUnsignedNormalized8(float value) {
    return uint8_t(ScaleClampTruncate(value, kUnsignedNormalized8Range));
}
int16_t EncodeSigned16(float value) { return int16_t(ScaleClampTruncate(value, kSigned16Range)); }
uint16_t EncodeUnsigned16(float value) { return uint16_t(ScaleClampTruncate(value, kUnsigned16Range)); }
int16_t EncodeSignedNormalized16(float value) { return int16_t(ScaleClampTruncate(value, kSignedNormalized16Range)); }
uint16_t EncodeUnsignedNormalized16(float value) {
    return uint16_t(ScaleClampTruncate(value, kUnsignedNormalized16Range));
}

// Works on the bit pattern: special values leave early, then the normal and subnormal branches
// each produce a truncated result plus the bits they dropped, and one shared step rounds to
// nearest even. For 1.0f, 0x3F800000 >> 13 is 0x1FC00, and taking off 112 << 10 (the bias
// difference 127 - 15) leaves 0x3C00.
uint16_t EncodeHalfFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // With the sign removed, anything above the infinity pattern is a NaN. The payload is dropped.
    if (magnitude >= 0x7F800000u)
        return uint16_t(sign | (magnitude > 0x7F800000u ? 0x7E00u : 0x7C00u));
    // From 65520 up (halfway past 65504, whose mantissa is odd) it rounds to
    // the infinity.
    if (magnitude >= 0x477FF000u)
        return uint16_t(sign | 0x7C00u);
    uint32_t half = 0, remainder = 0, halfway = 0;
    // 0x38800000 is 2^-14, the smallest normal half.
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
        // Restores the implicit leading one, which a subnormal half has to store explicitly.
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        // The shift runs from 14 just below 2^-14 to 24 at 2^-25. At 24 the kept part is 0, so
        // exactly 2^-25 is a tie that stays at 0, while anything larger up to 2^-24 rounds to 1.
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
    const int32_t fields[4] = {PackedNormalField(value.x, kPackedPositiveScale[0], kPackedNegativeScale[0]),
                               PackedNormalField(value.y, kPackedPositiveScale[1], kPackedNegativeScale[1]),
                               PackedNormalField(value.z, kPackedPositiveScale[2], kPackedNegativeScale[2]), 0};
    return PackNormalFields(fields);
}

void EncodeVertexAttribute(void* destination, const Vector4& value, int32_t format) {
    // With one value the stride is never needed to reach another vertex, so 0 will do.
    EncodeVertexAttributes(destination, &value, 1, format, 0, 0);
}

// The caller provides room for the whole run: the last write starts at offset + (count - 1) ×
// stride. A count of 0 writes nothing. Each integer case pairs a storage type with its range and
// component count, and those three have to agree with the format number.
void EncodeVertexAttributes(void* destination, const Vector4* values, uint32_t count, int32_t format, uint32_t stride,
                            uint32_t offset) {
    uint8_t* const at = static_cast<uint8_t*>(destination) + offset;
    switch (format) {
    case 0: StoreRun<StoreFloats<1>>(at, values, count, stride); break;
    case 1: StoreRun<StoreFloats<2>>(at, values, count, stride); break;
    case 2: StoreRun<StoreFloats<3>>(at, values, count, stride); break;
    case 3: StoreRun<StoreFloats<4>>(at, values, count, stride); break;
    case 4: StoreRun<StoreHalfFloats<2>>(at, values, count, stride); break;
    case 5: StoreRun<StoreHalfFloats<4>>(at, values, count, stride); break;
    case 14: StoreRun<StoreIntegers<int16_t, kSigned16Range, 2>>(at, values, count, stride); break;
    case 15: StoreRun<StoreIntegers<uint16_t, kUnsigned16Range, 2>>(at, values, count, stride); break;
    case 16: StoreRun<StoreIntegers<int16_t, kSigned16Range, 4>>(at, values, count, stride); break;
    case 17: StoreRun<StoreIntegers<uint16_t, kUnsigned16Range, 4>>(at, values, count, stride); break;
    case 18: StoreRun<StoreIntegers<int16_t, kSignedNormalized16Range, 2>>(at, values, count, stride); break;
    case 19: StoreRun<StoreIntegers<uint16_t, kUnsignedNormalized16Range, 2>>(at, values, count, stride); break;
    case 20: StoreRun<StoreIntegers<int16_t, kSignedNormalized16Range, 4>>(at, values, count, stride); break;
    case 21: StoreRun<StoreIntegers<uint16_t, kUnsignedNormalized16Range, 4>>(at, values, count, stride); break;
    case 22: StoreRun<StoreIntegers<int8_t, kSigned8Range, 4>>(at, values, count, stride); break;
    case 23: StoreRun<StoreIntegers<uint8_t, kUnsigned8Range, 4>>(at, values, count, stride); break;
    case 24: StoreRun<StoreIntegers<int8_t, kSignedNormalized8Range, 4>>(at, values, count, stride); break;
    case 25: StoreRun<StoreIntegers<uint8_t, kUnsignedNormalized8Range, 4>>(at, values, count, stride); break;
    case 26: StoreRun<StorePackedNormal>(at, values, count, stride); break;
    default: break;  // 6 to 13 (32-bit integers) and unknown formats
    }
}

namespace {

// Reverses whole elements in place, so a second pass restores the original order. With size 4,
// bytes 11 22 33 44 become 44 33 22 11.
void ReverseEach(uint8_t* data, uint32_t count, uint32_t size) {
    for (uint32_t i = 0; i < count; ++i, data += size)
        std::reverse(data, data + size);
}

} // namespace

void SwapVertexBytes(void* data, uint32_t count, int32_t mode, int32_t elementSize) {
    uint8_t* const bytes = static_cast<uint8_t*>(data);
    // This is the only use of elementSize; with any other mode it is ignored. Here count means
    // four bytes, not four elements, so the mode has to change before the switch.
    if (mode == eVertexByteSwap_None && elementSize == 2 && count == 4)
        mode = eVertexByteSwap_OneWord32;
    switch (mode) {
    case eVertexByteSwap_Words16: ReverseEach(bytes, count, 2); break;
    case eVertexByteSwap_Words32: ReverseEach(bytes, count, 4); break;
    // The caller's count is ignored: exactly four bytes are reversed.
    case eVertexByteSwap_OneWord32: ReverseEach(bytes, 1, 4); break;
    default: break;
    }
}
