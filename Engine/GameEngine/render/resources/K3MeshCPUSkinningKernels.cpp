// The skinning kernels: one per bone count, vector count and skinned vector
// encoding, for SSE2, AVX2 with FMA (eight vertices per register; the
// earlier two-vertex kernels kept to compare against) and AVX-512, chosen
// once by what the processor has.

#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include "GameEngine/core/Matrix4.h"

#include <immintrin.h>

#include <cstring>
#include <iterator>

namespace {

// The skinned vector formats a kernel set writes.
enum SkinnedEncoding : int32_t {
    eSkinned_SignedNormalized16 = 20,
    eSkinned_SignedNormalized8 = 24,
    eSkinned_UnsignedNormalized8 = 25,
};

constexpr uint32_t kSkinnedPositionSize = 12;

constexpr uint32_t EncodedVectorSize(int32_t encoding) {
    return encoding == eSkinned_SignedNormalized16 ? 8 : 4;
}

// Where a kernel reads and writes: source vertices hold a position, four
// weights and the vectors; skinned ones a position and the vectors encoded.
template <uint32_t Vectors, int32_t Encoding>
struct VertexLayout {
    static constexpr uint32_t kWeightOffset = 12;
    static constexpr uint32_t kVectorOffset = K3MeshCPUSkinningData::kVertexBaseSize;
    static constexpr uint32_t kSourceStride =
        K3MeshCPUSkinningData::kVertexBaseSize + K3MeshCPUSkinningData::kVectorSize * Vectors;
    static constexpr uint32_t kDestinationStride = kSkinnedPositionSize + EncodedVectorSize(Encoding) * Vectors;
};

// Lane k of v in all four lanes.
template <int Lane>
__m128 Splat(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// Truncation to 32-bit integers, which the saturating packs then narrow.
// A value past the 32-bit range truncates to the lowest integer whatever
// its sign, so the top is clamped in float first; the lowest integer
// saturates to the lower bound, where a value below the range and a NaN
// belong (min answers its second operand, the NaN, for a NaN).
__m128i TruncateBelow(__m128 value, float high) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(high), value));
}

// x, y and z as three floats, written from the register (a wider store
// read back in parts stalls). With vectors behind it the vertex has room
// for all four, and the first vector overwrites the fourth.
template <uint32_t Vectors>
void StorePosition(uint8_t* destination, __m128 position) {
    if constexpr (Vectors > 0) {
        _mm_storeu_ps(reinterpret_cast<float*>(destination), position);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_castps_si128(position));
        const uint32_t z = uint32_t(_mm_cvtsi128_si32(_mm_castps_si128(_mm_movehl_ps(position, position))));
        std::memcpy(destination + 8, &z, sizeof(z));
    }
}

// Format 20: trunc(c x 32767) in signed 16 bits. Format 25: trunc((c x 0.5
// + 0.5) x 255), saturated to signed 16 bits and then to 0..255. Format 24,
// four signed normalized bytes as the vertex encoding writes them:
// trunc(c x 127) in -128..127.
template <int32_t Encoding>
void EncodeVector(uint8_t* destination, __m128 vector) {
    if constexpr (Encoding == eSkinned_SignedNormalized16) {
        const __m128i words = TruncateBelow(_mm_mul_ps(vector, _mm_set1_ps(32767.0f)), 32767.0f);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), _mm_packs_epi32(words, words));
    } else if constexpr (Encoding == eSkinned_UnsignedNormalized8) {
        const __m128 biased = _mm_add_ps(_mm_mul_ps(vector, _mm_set1_ps(0.5f)), _mm_set1_ps(0.5f));
        const __m128i words = TruncateBelow(_mm_mul_ps(biased, _mm_set1_ps(255.0f)), 255.0f);
        const __m128i shorts = _mm_packs_epi32(words, words);
        const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(shorts, shorts)));
        std::memcpy(destination, &bytes, sizeof(bytes));
    } else {
        static_assert(Encoding == eSkinned_SignedNormalized8);
        const __m128i words = TruncateBelow(_mm_mul_ps(vector, _mm_set1_ps(127.0f)), 127.0f);
        const __m128i shorts = _mm_packs_epi32(words, words);
        const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packs_epi16(shorts, shorts)));
        std::memcpy(destination, &bytes, sizeof(bytes));
    }
}

// One run of vertices on Bones bones with Vectors vectors each, written in
// Encoding. The bones are blended per vertex into one matrix (one bone is
// used as it is, whatever its weight; the weights are not renormalised),
// which moves the position as a point and the vectors with their fourth
// component as w, so an affine matrix passes it through.
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
void SkinRun(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
             const K3MeshCPUSkinningEntry& entry) {
    using Layout = VertexLayout<Vectors, Encoding>;

    __m128 bones[Bones > 0 ? Bones : 1][4];
    for (uint32_t k = 0; k < Bones; ++k)
        for (int row = 0; row < 4; ++row)
            bones[k][row] = _mm_loadu_ps(boneMatrices[entry.mBoneIndices[k]].m + 4 * row);
    // The floats nearest to 1/65535 and 1/255.
    const __m128 weightScale = _mm_set1_ps(1.0f / 65535.0f);
    const __m128 byteScale = _mm_set1_ps(1.0f / 255.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 wLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128i zero = _mm_setzero_si128();

    for (uint32_t v = 0; v < entry.mNumVerts;
         ++v, source += Layout::kSourceStride, destination += Layout::kDestinationStride) {
        __m128 rows[4];
        if constexpr (Bones == 1) {
            for (int row = 0; row < 4; ++row)
                rows[row] = bones[0][row];
        } else if constexpr (Bones > 1) {
            const __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + Layout::kWeightOffset));
            const __m128 weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(packed, zero)), weightScale);
            const __m128 w[4] = {Splat<0>(weights), Splat<1>(weights), Splat<2>(weights), Splat<3>(weights)};
            for (int row = 0; row < 4; ++row) {
                rows[row] = _mm_mul_ps(w[0], bones[0][row]);
                for (uint32_t k = 1; k < Bones; ++k)
                    rows[row] = _mm_add_ps(rows[row], _mm_mul_ps(w[k], bones[k][row]));
            }
        }

        if constexpr (Bones == 0) {
            std::memcpy(destination, source, kSkinnedPositionSize);
        } else {
            // The position's 16 bytes end inside the weights.
            const __m128 position = _mm_loadu_ps(reinterpret_cast<const float*>(source));
            __m128 moved = _mm_mul_ps(Splat<0>(position), rows[0]);
            moved = _mm_add_ps(moved, _mm_mul_ps(Splat<1>(position), rows[1]));
            moved = _mm_add_ps(moved, _mm_mul_ps(Splat<2>(position), rows[2]));
            moved = _mm_add_ps(moved, rows[3]);
            StorePosition<Vectors>(destination, moved);
        }

        for (uint32_t n = 0; n < Vectors; ++n) {
            uint32_t bytes;
            std::memcpy(&bytes, source + Layout::kVectorOffset + 4 * n, sizeof(bytes));
            const __m128i widened =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(bytes)), zero), zero);
            __m128 vector = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(widened), byteScale), two), one);
            if constexpr (Bones > 0) {
                __m128 moved = _mm_mul_ps(Splat<0>(vector), rows[0]);
                moved = _mm_add_ps(moved, _mm_mul_ps(Splat<1>(vector), rows[1]));
                moved = _mm_add_ps(moved, _mm_mul_ps(Splat<2>(vector), rows[2]));
                vector = _mm_add_ps(moved, _mm_and_ps(vector, wLane));
            }
            EncodeVector<Encoding>(destination + kSkinnedPositionSize + EncodedVectorSize(Encoding) * n, vector);
        }
    }
}

// ---- Two vertices at a time, where the processor has AVX2 and FMA ----
//
// The same rules as SkinRun, each 128-bit half of a register holding one
// vertex; fused multiply-adds round once where SkinRun rounds twice. An
// odd last vertex goes through SkinRun.

#define SKINNING_WIDE __attribute__((target("avx2,fma")))

template <int Lane>
SKINNING_WIDE __m256 SplatWide(__m256 v) {
    return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

SKINNING_WIDE __m256i TruncateBelowWide(__m256 value, float high) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(high), value));
}

// The low 32 bits of each half, to first and second.
SKINNING_WIDE void StoreWordPair(uint8_t* first, uint8_t* second, __m256i packed) {
    const uint32_t low = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(packed)));
    const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
    std::memcpy(first, &low, sizeof(low));
    std::memcpy(second, &high, sizeof(high));
}

template <int32_t Encoding>
SKINNING_WIDE void EncodeVectorPair(uint8_t* first, uint8_t* second, __m256 vectors) {
    if constexpr (Encoding == eSkinned_SignedNormalized16) {
        const __m256i words = TruncateBelowWide(_mm256_mul_ps(vectors, _mm256_set1_ps(32767.0f)), 32767.0f);
        const __m256i shorts = _mm256_packs_epi32(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(shorts));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(shorts, 1));
    } else if constexpr (Encoding == eSkinned_UnsignedNormalized8) {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 biased = _mm256_fmadd_ps(vectors, half, half);
        const __m256i words = TruncateBelowWide(_mm256_mul_ps(biased, _mm256_set1_ps(255.0f)), 255.0f);
        const __m256i shorts = _mm256_packs_epi32(words, words);
        StoreWordPair(first, second, _mm256_packus_epi16(shorts, shorts));
    } else {
        static_assert(Encoding == eSkinned_SignedNormalized8);
        const __m256i words = TruncateBelowWide(_mm256_mul_ps(vectors, _mm256_set1_ps(127.0f)), 127.0f);
        const __m256i shorts = _mm256_packs_epi32(words, words);
        StoreWordPair(first, second, _mm256_packs_epi16(shorts, shorts));
    }
}

template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
SKINNING_WIDE void SkinRunWide(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
                               const K3MeshCPUSkinningEntry& entry) {
    using Layout = VertexLayout<Vectors, Encoding>;

    __m256 bones[Bones > 0 ? Bones : 1][4];
    for (uint32_t k = 0; k < Bones; ++k)
        for (int row = 0; row < 4; ++row)
            bones[k][row] = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(
                boneMatrices[entry.mBoneIndices[k]].m + 4 * row));
    const __m256 weightScale = _mm256_set1_ps(1.0f / 65535.0f);
    const __m256 byteScale = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 wLanes = _mm256_castsi256_ps(_mm256_set_epi32(-1, 0, 0, 0, -1, 0, 0, 0));

    uint32_t v = 0;
    for (; v + 2 <= entry.mNumVerts;
         v += 2, source += 2 * Layout::kSourceStride, destination += 2 * Layout::kDestinationStride) {
        const uint8_t* const nextSource = source + Layout::kSourceStride;
        uint8_t* const nextDestination = destination + Layout::kDestinationStride;
        __m256 rows[4];
        if constexpr (Bones == 1) {
            for (int row = 0; row < 4; ++row)
                rows[row] = bones[0][row];
        } else if constexpr (Bones > 1) {
            const __m128i packed = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + Layout::kWeightOffset)),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(nextSource + Layout::kWeightOffset)));
            const __m256 weights = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(packed)), weightScale);
            const __m256 w[4] = {SplatWide<0>(weights), SplatWide<1>(weights), SplatWide<2>(weights),
                                 SplatWide<3>(weights)};
            for (int row = 0; row < 4; ++row) {
                rows[row] = _mm256_mul_ps(w[0], bones[0][row]);
                for (uint32_t k = 1; k < Bones; ++k)
                    rows[row] = _mm256_fmadd_ps(w[k], bones[k][row], rows[row]);
            }
        }

        if constexpr (Bones == 0) {
            std::memcpy(destination, source, kSkinnedPositionSize);
            std::memcpy(nextDestination, nextSource, kSkinnedPositionSize);
        } else {
            const __m256 positions = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(source))),
                _mm_loadu_ps(reinterpret_cast<const float*>(nextSource)), 1);
            __m256 moved = _mm256_fmadd_ps(SplatWide<2>(positions), rows[2], rows[3]);
            moved = _mm256_fmadd_ps(SplatWide<1>(positions), rows[1], moved);
            moved = _mm256_fmadd_ps(SplatWide<0>(positions), rows[0], moved);
            StorePosition<Vectors>(destination, _mm256_castps256_ps128(moved));
            StorePosition<Vectors>(nextDestination, _mm256_extractf128_ps(moved, 1));
        }

        for (uint32_t n = 0; n < Vectors; ++n) {
            constexpr uint32_t kVectorOffset = Layout::kVectorOffset;
            uint32_t first;
            uint32_t second;
            std::memcpy(&first, source + kVectorOffset + 4 * n, sizeof(first));
            std::memcpy(&second, nextSource + kVectorOffset + 4 * n, sizeof(second));
            const __m128i bytes =
                _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(first)), _mm_cvtsi32_si128(int32_t(second)));
            const __m256 decoded = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), byteScale);
            __m256 vectors = _mm256_fmsub_ps(decoded, two, one);
            if constexpr (Bones > 0) {
                __m256 moved = _mm256_fmadd_ps(SplatWide<2>(vectors), rows[2], _mm256_and_ps(vectors, wLanes));
                moved = _mm256_fmadd_ps(SplatWide<1>(vectors), rows[1], moved);
                vectors = _mm256_fmadd_ps(SplatWide<0>(vectors), rows[0], moved);
            }
            const uint32_t offset = kSkinnedPositionSize + EncodedVectorSize(Encoding) * n;
            EncodeVectorPair<Encoding>(destination + offset, nextDestination + offset, vectors);
        }
    }
    if (v < entry.mNumVerts) {
        K3MeshCPUSkinningEntry last = entry;
        last.mNumVerts = 1;
        SkinRun<Bones, Vectors, Encoding>(destination, source, boneMatrices, last);
    }
}

#undef SKINNING_WIDE

// ---- Eight vertices at a time, one per lane, where the processor has AVX2 and FMA ----
//
// Each register holds one field of eight vertices. The eight source vertices
// are transposed in, every lane does SkinRunWide's operations in its order
// (so the same bits), and the skinned fields are transposed out; the run's
// bone matrices are broadcast once, entry by entry. Vertices past a run's
// last eight go through the same steps from a copy, but for an odd last one,
// which goes through SkinRun as SkinRunWide leaves it.

#define SKINNING_EIGHT __attribute__((target("avx2,fma")))
#define SKINNING_EIGHT_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Rows of eight dwords to columns: r[j] lane i becomes r[i] lane j.
SKINNING_EIGHT_INLINE void Transpose8(__m256 (&r)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    constexpr int kLow = _MM_SHUFFLE(1, 0, 1, 0);
    constexpr int kHigh = _MM_SHUFFLE(3, 2, 3, 2);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, kLow);
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, kHigh);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, kLow);
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, kHigh);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, kLow);
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, kHigh);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, kLow);
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, kHigh);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// The first Count dwords of row (at most eight), without touching the bytes after them.
template <uint32_t Count>
SKINNING_EIGHT_INLINE void StoreDwords(uint8_t* destination, __m256 row) {
    if constexpr (Count >= 8) {
        _mm256_storeu_ps(reinterpret_cast<float*>(destination), row);
    } else {
        __m128i part = _mm256_castsi256_si128(_mm256_castps_si256(row));
        if constexpr (Count >= 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), part);
            destination += 16;
            part = _mm256_extracti128_si256(_mm256_castps_si256(row), 1);
        }
        constexpr uint32_t kLeft = Count % 4;
        if constexpr (kLeft >= 2) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), part);
            destination += 8;
            part = _mm_srli_si128(part, 8);
        }
        if constexpr (kLeft % 2 == 1) {
            const uint32_t last = uint32_t(_mm_cvtsi128_si32(part));
            std::memcpy(destination, &last, sizeof(last));
        }
    }
}

// Entry r * 4 + c of a matrix: row r, column c.
constexpr uint32_t kMatrixEntries = 16;

// The vector components' encodings as 32-bit integers, narrowed with the
// same saturations into each vertex's dwords (component 0 lowest).
template <int32_t Encoding>
SKINNING_EIGHT_INLINE __m256i EncodeComponent(__m256 component) {
    if constexpr (Encoding == eSkinned_SignedNormalized16) {
        return TruncateBelowWide(_mm256_mul_ps(component, _mm256_set1_ps(32767.0f)), 32767.0f);
    } else if constexpr (Encoding == eSkinned_UnsignedNormalized8) {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 biased = _mm256_fmadd_ps(component, half, half);
        return TruncateBelowWide(_mm256_mul_ps(biased, _mm256_set1_ps(255.0f)), 255.0f);
    } else {
        static_assert(Encoding == eSkinned_SignedNormalized8);
        return TruncateBelowWide(_mm256_mul_ps(component, _mm256_set1_ps(127.0f)), 127.0f);
    }
}

// Eight vertices from source to destination, each stepping by its stride.
// Affine: every bone's fourth column above its last row is zero (either
// sign). The blended fourth column is then zero too, and each product with
// it leaves a vector's fourth component, never zero, as it is: those
// multiply-adds are left out with the same bits.
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding, bool Affine>
SKINNING_EIGHT_INLINE void SkinEight(uint8_t* destination, const uint8_t* source,
                                     const __m256 (&bones)[Bones > 0 ? Bones : 1][kMatrixEntries]) {
    using Layout = VertexLayout<Vectors, Encoding>;
    constexpr uint32_t kSource = Layout::kSourceStride;
    constexpr uint32_t kDestination = Layout::kDestinationStride;
    constexpr uint32_t kSourceDwords = kSource / 4;
    constexpr uint32_t kOutputDwords = kDestination / 4;
    constexpr uint32_t kWeightField = Layout::kWeightOffset / 4;
    constexpr uint32_t kVectorField = Layout::kVectorOffset / 4;
    static_assert(kSourceDwords <= 8 && kOutputDwords <= 9);

    // Fields: x, y, z, weights 0-1, weights 2-3, then the vectors. The last
    // vertex is read from the 32 bytes that end with it.
    __m256 fields[8];
    for (uint32_t i = 0; i < 7; ++i)
        fields[i] = _mm256_loadu_ps(reinterpret_cast<const float*>(source + i * kSource));
    if constexpr (kSourceDwords == 8) {
        fields[7] = _mm256_loadu_ps(reinterpret_cast<const float*>(source + 7 * kSource));
    } else {
        constexpr int32_t kShift = int32_t(8 - kSourceDwords);
        const __m256i shift = _mm256_setr_epi32(kShift, kShift + 1, kShift + 2, kShift + 3, kShift + 4,
                                                kShift + 5, kShift + 6, 7);
        fields[7] = _mm256_permutevar8x32_ps(
            _mm256_loadu_ps(reinterpret_cast<const float*>(source + 8 * kSource - 32)), shift);
    }
    Transpose8(fields);

    __m256 rows[kMatrixEntries];
    if constexpr (Bones == 1) {
        for (uint32_t e = 0; e < kMatrixEntries; ++e)
            rows[e] = bones[0][e];
    } else if constexpr (Bones > 1) {
        const __m256i lowWord = _mm256_set1_epi32(0xFFFF);
        const __m256 weightScale = _mm256_set1_ps(1.0f / 65535.0f);
        const __m256i pairs[2] = {_mm256_castps_si256(fields[kWeightField]),
                                  _mm256_castps_si256(fields[kWeightField + 1])};
        __m256 w[4];
        for (uint32_t k = 0; k < Bones; ++k) {
            const __m256i pair = pairs[k / 2];
            const __m256i word = k % 2 == 0 ? _mm256_and_si256(pair, lowWord) : _mm256_srli_epi32(pair, 16);
            w[k] = _mm256_mul_ps(_mm256_cvtepi32_ps(word), weightScale);
        }
        // The fourth column feeds only the vectors' fourth component; the
        // fourth row's fourth entry nothing.
        for (uint32_t e = 0; e < kMatrixEntries - 1; ++e) {
            if ((Vectors == 0 || Affine) && e % 4 == 3)
                continue;
            rows[e] = _mm256_mul_ps(w[0], bones[0][e]);
            for (uint32_t k = 1; k < Bones; ++k)
                rows[e] = _mm256_fmadd_ps(w[k], bones[k][e], rows[e]);
        }
    }

    __m256 output[kOutputDwords > 8 ? kOutputDwords : 8];
    for (uint32_t c = 0; c < 3; ++c) {
        if constexpr (Bones == 0) {
            output[c] = fields[c];
        } else {
            __m256 moved = _mm256_fmadd_ps(fields[2], rows[8 + c], rows[12 + c]);
            moved = _mm256_fmadd_ps(fields[1], rows[4 + c], moved);
            output[c] = _mm256_fmadd_ps(fields[0], rows[c], moved);
        }
    }

    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    // Doubling is exact, so (b x s) x 2 - 1 rounded once after the product
    // is b x 2s - 1 rounded after each step: a subtraction, not a fused
    // multiply-subtract, and off the multiply ports.
    const __m256 doubleByteScale = _mm256_set1_ps(2.0f * (1.0f / 255.0f));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    // Per 128-bit half: words of two components interleaved into dwords;
    // bytes of four components gathered into dwords.
    const __m256i interleaveWords =
        _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12,
                         13, 6, 7, 14, 15);
    const __m256i gatherBytes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                                 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Byte 1 or 2 of each dword, alone in its dword.
    const __m256i middleBytes[2] = {
        _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1,
                         9, -1, -1, -1, 13, -1, -1, -1),
        _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1,
                         -1, 10, -1, -1, -1, 14, -1, -1, -1)};
    for (uint32_t n = 0; n < Vectors; ++n) {
        const __m256i packed = _mm256_castps_si256(fields[kVectorField + n]);
        const __m256i bytes[4] = {_mm256_and_si256(packed, lowByte), _mm256_shuffle_epi8(packed, middleBytes[0]),
                                  _mm256_shuffle_epi8(packed, middleBytes[1]), _mm256_srli_epi32(packed, 24)};
        __m256 vector[4];
        for (uint32_t c = 0; c < 4; ++c)
            vector[c] = _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(bytes[c]), doubleByteScale), one);
        __m256i encoded[4];
        for (uint32_t c = 0; c < 4; ++c) {
            __m256 moved = vector[c];
            if constexpr (Bones > 0) {
                if (!Affine || c < 3) {
                    // The sign of a zero, all that a product alone can
                    // change against the sum with +0, encodes the same.
                    moved = c == 3 ? _mm256_fmadd_ps(vector[2], rows[8 + c], vector[3])
                                   : _mm256_mul_ps(vector[2], rows[8 + c]);
                    moved = _mm256_fmadd_ps(vector[1], rows[4 + c], moved);
                    moved = _mm256_fmadd_ps(vector[0], rows[c], moved);
                }
            }
            encoded[c] = EncodeComponent<Encoding>(moved);
        }
        if constexpr (Encoding == eSkinned_SignedNormalized16) {
            output[3 + 2 * n] = _mm256_castsi256_ps(
                _mm256_shuffle_epi8(_mm256_packs_epi32(encoded[0], encoded[1]), interleaveWords));
            output[4 + 2 * n] = _mm256_castsi256_ps(
                _mm256_shuffle_epi8(_mm256_packs_epi32(encoded[2], encoded[3]), interleaveWords));
        } else {
            const __m256i low = _mm256_packs_epi32(encoded[0], encoded[1]);
            const __m256i high = _mm256_packs_epi32(encoded[2], encoded[3]);
            const __m256i bytes = Encoding == eSkinned_UnsignedNormalized8 ? _mm256_packus_epi16(low, high)
                                                                           : _mm256_packs_epi16(low, high);
            output[3 + n] = _mm256_castsi256_ps(_mm256_shuffle_epi8(bytes, gatherBytes));
        }
    }
    for (uint32_t j = kOutputDwords; j < 8; ++j)
        output[j] = zero;

    // Out in vertex order: a whole row where it ends inside the eight
    // vertices (the next vertex overwrites what it spills), otherwise only
    // the vertex's own dwords; a ninth dword goes on its own.
    __m256 vertices[8];
    for (uint32_t i = 0; i < 8; ++i)
        vertices[i] = output[i];
    Transpose8(vertices);
    alignas(32) uint32_t ninth[8];
    if constexpr (kOutputDwords > 8)
        _mm256_store_si256(reinterpret_cast<__m256i*>(ninth), _mm256_castps_si256(output[8]));
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t* const at = destination + i * kDestination;
        if (i * kDestination + 32 <= 8 * kDestination)
            StoreDwords<8>(at, vertices[i]);
        else
            StoreDwords<kOutputDwords < 8 ? kOutputDwords : 8>(at, vertices[i]);
        if constexpr (kOutputDwords > 8)
            std::memcpy(at + 32, &ninth[i], sizeof(uint32_t));
    }
}

// The run's bone entries are broadcast once, those the blend reads.
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding, bool Affine>
SKINNING_EIGHT_INLINE void SkinRunEightAs(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
                                          const K3MeshCPUSkinningEntry& entry) {
    using Layout = VertexLayout<Vectors, Encoding>;
    constexpr uint32_t kSource = Layout::kSourceStride;
    constexpr uint32_t kDestination = Layout::kDestinationStride;

    __m256 bones[Bones > 0 ? Bones : 1][kMatrixEntries];
    for (uint32_t k = 0; k < Bones; ++k)
        for (uint32_t e = 0; e < kMatrixEntries - 1; ++e)
            if (!((Vectors == 0 || Affine) && e % 4 == 3))
                bones[k][e] = _mm256_broadcast_ss(boneMatrices[entry.mBoneIndices[k]].m + e);

    const uint32_t count = entry.mNumVerts;
    uint32_t v = 0;
    for (; v + 8 <= count; v += 8, source += 8 * kSource, destination += 8 * kDestination)
        SkinEight<Bones, Vectors, Encoding, Affine>(destination, source, bones);
    const uint32_t fused = (count - v) & ~1u;
    if (fused > 0) {
        alignas(32) uint8_t from[8 * kSource] = {};
        alignas(32) uint8_t to[8 * kDestination];
        std::memcpy(from, source, fused * kSource);
        SkinEight<Bones, Vectors, Encoding, Affine>(to, from, bones);
        std::memcpy(destination, to, fused * kDestination);
        v += fused;
        source += fused * kSource;
        destination += fused * kDestination;
    }
    if (v < count) {
        K3MeshCPUSkinningEntry rest = entry;
        rest.mNumVerts = count - v;
        SkinRun<Bones, Vectors, Encoding>(destination, source, boneMatrices, rest);
    }
}

template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
SKINNING_EIGHT void SkinRunEight(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
                                 const K3MeshCPUSkinningEntry& entry) {
    if constexpr (Bones > 0 && Vectors > 0) {
        bool affine = true;
        for (uint32_t k = 0; k < Bones; ++k) {
            const float* const m = boneMatrices[entry.mBoneIndices[k]].m;
            affine = affine && m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f;
        }
        if (affine) {
            SkinRunEightAs<Bones, Vectors, Encoding, true>(destination, source, boneMatrices, entry);
            return;
        }
    }
    SkinRunEightAs<Bones, Vectors, Encoding, false>(destination, source, boneMatrices, entry);
}

#undef SKINNING_EIGHT_INLINE
#undef SKINNING_EIGHT

// ---- Four vertices at a time, where the processor has AVX-512 ----
//
// SkinRunWide's steps on four 128-bit quarters, one vertex each. The four
// source vertices come in as two loads and their fields are picked out by
// lane permutes; the four skinned vertices are packed the same way and go
// out as whole registers, so there is one load and one store per 64 bytes
// instead of one per field. Up to three vertices left over go through
// SkinRun.

#define SKINNING_WIDEST __attribute__((target("avx512f,avx512bw,avx2,fma")))

// Masked forms with every lane kept: GCC 12 warns about the undefined
// pass-through values of the plain ones.
constexpr __mmask16 kAll = 0xFFFF;
constexpr __mmask32 kAllWords = 0xFFFFFFFF;
constexpr __mmask64 kAllBytes = ~__mmask64(0);

// Lane indices for a permute, built at compile time.
struct LaneTable {
    int32_t mLanes[16];
};

// From the 32 dwords of four source vertices of `stride` dwords: dword
// `field` of each vertex, in all four lanes of its quarter.
constexpr LaneTable SplatField(uint32_t stride, uint32_t field) {
    LaneTable table{};
    for (uint32_t i = 0; i < 16; ++i)
        table.mLanes[i] = int32_t((i / 4) * stride + field);
    return table;
}

// Dwords field to field + 3 of each vertex, one per lane of its quarter.
constexpr LaneTable QuarterField(uint32_t stride, uint32_t field) {
    LaneTable table{};
    for (uint32_t i = 0; i < 16; ++i)
        table.mLanes[i] = int32_t((i / 4) * stride + field + i % 4);
    return table;
}

// Output register `part` of four skinned vertices of 3 + encoded dwords
// each, picked from the positions' quarters (lanes 0-15) and the first
// register of encoded vectors (16-31); with `second`, the lanes that come
// from the second register of encoded vectors (vector dwords 4 and on).
constexpr LaneTable PackSkinned(uint32_t encoded, uint32_t part, bool second) {
    LaneTable table{};
    const uint32_t stride = 3 + encoded;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t dword = part * 16 + i;
        const uint32_t vertex = dword / stride;
        const uint32_t field = dword % stride;
        if (vertex >= 4)
            table.mLanes[i] = second ? -1 : 0;
        else if (field < 3)
            table.mLanes[i] = second ? -1 : int32_t(vertex * 4 + field);
        else if (field - 3 < 4)
            table.mLanes[i] = second ? -1 : int32_t(16 + vertex * 4 + field - 3);
        else
            table.mLanes[i] = second ? int32_t(vertex * 4 + field - 7) : 0;
    }
    return table;
}

constexpr __mmask16 LanesUsed(const LaneTable& table) {
    __mmask16 mask = 0;
    for (uint32_t i = 0; i < 16; ++i)
        if (table.mLanes[i] >= 0)
            mask = __mmask16(mask | (1u << i));
    return mask;
}

SKINNING_WIDEST __m512i LoadLanes(const LaneTable& table) {
    return _mm512_loadu_si512(table.mLanes);
}

SKINNING_WIDEST __m512 PickLanes(const LaneTable& table, __m512 low, __m512 high) {
    return _mm512_maskz_permutex2var_ps(kAll, low, LoadLanes(table), high);
}

template <int Lane>
SKINNING_WIDEST __m512 SplatWidest(__m512 v) {
    return _mm512_maskz_permute_ps(kAll, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

SKINNING_WIDEST __m512i TruncateBelowWidest(__m512 value, float high) {
    return _mm512_maskz_cvttps_epi32(kAll, _mm512_maskz_min_ps(kAll, _mm512_set1_ps(high), value));
}

// Each vertex's vector as 32-bit integers in its quarter, before narrowing.
template <int32_t Encoding>
SKINNING_WIDEST __m512i EncodeVectorQuad(__m512 vectors) {
    if constexpr (Encoding == eSkinned_SignedNormalized16) {
        return TruncateBelowWidest(_mm512_mul_ps(vectors, _mm512_set1_ps(32767.0f)), 32767.0f);
    } else if constexpr (Encoding == eSkinned_UnsignedNormalized8) {
        const __m512 half = _mm512_set1_ps(0.5f);
        const __m512 biased = _mm512_fmadd_ps(vectors, half, half);
        return TruncateBelowWidest(_mm512_mul_ps(biased, _mm512_set1_ps(255.0f)), 255.0f);
    } else {
        static_assert(Encoding == eSkinned_SignedNormalized8);
        return TruncateBelowWidest(_mm512_mul_ps(vectors, _mm512_set1_ps(127.0f)), 127.0f);
    }
}

// Two encoded vectors narrowed into each quarter: first's dwords, then
// second's (16-bit: two dwords each; 8-bit: one each, then two more
// vectors' worth of room).
template <int32_t Encoding>
SKINNING_WIDEST __m512i NarrowPair(__m512i first, __m512i second) {
    const __m512i words = _mm512_maskz_packs_epi32(kAllWords, first, second);
    if constexpr (Encoding == eSkinned_SignedNormalized16)
        return words;
    else if constexpr (Encoding == eSkinned_UnsignedNormalized8)
        return _mm512_maskz_packus_epi16(kAllBytes, words, words);
    else
        return _mm512_maskz_packs_epi16(kAllBytes, words, words);
}

// Three 8-bit vectors in each quarter's first three dwords.
template <int32_t Encoding>
SKINNING_WIDEST __m512i NarrowTriple(__m512i first, __m512i second, __m512i third) {
    const __m512i low = _mm512_maskz_packs_epi32(kAllWords, first, second);
    const __m512i high = _mm512_maskz_packs_epi32(kAllWords, third, third);
    if constexpr (Encoding == eSkinned_UnsignedNormalized8)
        return _mm512_maskz_packus_epi16(kAllBytes, low, high);
    else
        return _mm512_maskz_packs_epi16(kAllBytes, low, high);
}

template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
struct WidestTables {
    using Layout = VertexLayout<Vectors, Encoding>;
    static constexpr uint32_t kSourceDwords = Layout::kSourceStride / 4;
    static constexpr uint32_t kEncodedDwords = Vectors * EncodedVectorSize(Encoding) / 4;
    static constexpr uint32_t kOutputDwords = 4 * (3 + kEncodedDwords);
    static constexpr uint32_t kOutputParts = (kOutputDwords + 15) / 16;

    static constexpr LaneTable kPositions = QuarterField(kSourceDwords, 0);
    static constexpr LaneTable kX = SplatField(kSourceDwords, 0);
    static constexpr LaneTable kY = SplatField(kSourceDwords, 1);
    static constexpr LaneTable kZ = SplatField(kSourceDwords, 2);
    static constexpr LaneTable kWeights01 = SplatField(kSourceDwords, Layout::kWeightOffset / 4);
    static constexpr LaneTable kWeights23 = SplatField(kSourceDwords, Layout::kWeightOffset / 4 + 1);
    static constexpr LaneTable kVectors[3] = {SplatField(kSourceDwords, Layout::kVectorOffset / 4),
                                              SplatField(kSourceDwords, Layout::kVectorOffset / 4 + 1),
                                              SplatField(kSourceDwords, Layout::kVectorOffset / 4 + 2)};
    static constexpr LaneTable kPack[3] = {PackSkinned(kEncodedDwords, 0, false),
                                           PackSkinned(kEncodedDwords, 1, false),
                                           PackSkinned(kEncodedDwords, 2, false)};
    static constexpr LaneTable kPackSecond[3] = {PackSkinned(kEncodedDwords, 0, true),
                                                 PackSkinned(kEncodedDwords, 1, true),
                                                 PackSkinned(kEncodedDwords, 2, true)};
};

// The four skinned vertices' output register `Part`, stored whole or, the
// last one, as far as the vertices reach.
template <typename Tables, uint32_t Part>
SKINNING_WIDEST void StoreSkinnedPart(uint8_t* destination, __m512i positions, __m512i encoded,
                                      __m512i encodedSecond) {
    if constexpr (Part < Tables::kOutputParts) {
        __m512i out = _mm512_maskz_permutex2var_epi32(kAll, positions, LoadLanes(Tables::kPack[Part]), encoded);
        constexpr __mmask16 kSecond = LanesUsed(Tables::kPackSecond[Part]);
        if constexpr (kSecond != 0)
            out = _mm512_mask_permutexvar_epi32(out, kSecond, LoadLanes(Tables::kPackSecond[Part]), encodedSecond);
        constexpr uint32_t kLeft = Tables::kOutputDwords - Part * 16;
        if constexpr (kLeft >= 16)
            _mm512_storeu_si512(destination + 64 * Part, out);
        else
            _mm512_mask_storeu_epi32(destination + 64 * Part, __mmask16((1u << kLeft) - 1), out);
        StoreSkinnedPart<Tables, Part + 1>(destination, positions, encoded, encodedSecond);
    }
}

template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
SKINNING_WIDEST void SkinRunWidest(uint8_t* destination, const uint8_t* source, const Matrix4* boneMatrices,
                                   const K3MeshCPUSkinningEntry& entry) {
    using Layout = VertexLayout<Vectors, Encoding>;
    using Tables = WidestTables<Bones, Vectors, Encoding>;
    constexpr uint32_t kSource = Layout::kSourceStride;
    constexpr uint32_t kDestination = Layout::kDestinationStride;
    // The second load takes what is left of the four source vertices.
    constexpr __mmask16 kSecondLoad = __mmask16((1u << (Tables::kSourceDwords * 4 - 16)) - 1);
    constexpr uint32_t kPrefetchDistance = 2048;

    __m512 bones[Bones > 0 ? Bones : 1][4];
    for (uint32_t k = 0; k < Bones; ++k)
        for (int row = 0; row < 4; ++row)
            bones[k][row] =
                _mm512_maskz_broadcast_f32x4(kAll, _mm_loadu_ps(boneMatrices[entry.mBoneIndices[k]].m + 4 * row));
    const __m512 weightScale = _mm512_set1_ps(1.0f / 65535.0f);
    const __m512 byteScale = _mm512_set1_ps(1.0f / 255.0f);
    const __m512 two = _mm512_set1_ps(2.0f);
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512i lowWord = _mm512_set1_epi32(0xFFFF);
    const __m512i lowByte = _mm512_set1_epi32(0xFF);
    const __m512i byteShifts = _mm512_setr_epi32(0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24);
    // The fourth lane of each vertex.
    constexpr __mmask16 kWLanes = 0x8888;

    uint32_t v = 0;
    for (; v + 4 <= entry.mNumVerts; v += 4, source += 4 * kSource, destination += 4 * kDestination) {
        const __m512 low = _mm512_loadu_ps(source);
        const __m512 high = _mm512_maskz_loadu_ps(kSecondLoad, source + 64);
        // Ahead of the hardware prefetcher, which trails a stream this fast.
        _mm_prefetch(reinterpret_cast<const char*>(source + kPrefetchDistance), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(source + kPrefetchDistance + 64), _MM_HINT_T0);

        __m512 rows[4];
        if constexpr (Bones == 1) {
            for (int row = 0; row < 4; ++row)
                rows[row] = bones[0][row];
        } else if constexpr (Bones > 1) {
            const __m512i pair01 = _mm512_castps_si512(PickLanes(Tables::kWeights01, low, high));
            const __m512i pair23 = _mm512_castps_si512(PickLanes(Tables::kWeights23, low, high));
            const __m512i words[4] = {_mm512_and_si512(pair01, lowWord), _mm512_maskz_srli_epi32(kAll, pair01, 16),
                                      _mm512_and_si512(pair23, lowWord), _mm512_maskz_srli_epi32(kAll, pair23, 16)};
            __m512 w[4];
            for (uint32_t k = 0; k < 4; ++k)
                w[k] = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, words[k]), weightScale);
            for (int row = 0; row < 4; ++row) {
                rows[row] = _mm512_mul_ps(w[0], bones[0][row]);
                for (uint32_t k = 1; k < Bones; ++k)
                    rows[row] = _mm512_fmadd_ps(w[k], bones[k][row], rows[row]);
            }
        }

        __m512 positions;
        if constexpr (Bones == 0) {
            positions = PickLanes(Tables::kPositions, low, high);
        } else {
            positions = _mm512_fmadd_ps(PickLanes(Tables::kZ, low, high), rows[2], rows[3]);
            positions = _mm512_fmadd_ps(PickLanes(Tables::kY, low, high), rows[1], positions);
            positions = _mm512_fmadd_ps(PickLanes(Tables::kX, low, high), rows[0], positions);
        }

        __m512i encoded[3 > Vectors ? 3 : Vectors];
        for (uint32_t n = 0; n < Vectors; ++n) {
            const __m512i splat = _mm512_maskz_permutex2var_epi32(kAll, _mm512_castps_si512(low),
                                                                  LoadLanes(Tables::kVectors[n]),
                                                                  _mm512_castps_si512(high));
            const __m512i bytes = _mm512_and_si512(_mm512_maskz_srlv_epi32(kAll, splat, byteShifts), lowByte);
            const __m512 decoded = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, bytes), byteScale);
            __m512 vectors = _mm512_fmsub_ps(decoded, two, one);
            if constexpr (Bones > 0) {
                __m512 moved = _mm512_fmadd_ps(SplatWidest<2>(vectors), rows[2], _mm512_maskz_mov_ps(kWLanes, vectors));
                moved = _mm512_fmadd_ps(SplatWidest<1>(vectors), rows[1], moved);
                vectors = _mm512_fmadd_ps(SplatWidest<0>(vectors), rows[0], moved);
            }
            encoded[n] = EncodeVectorQuad<Encoding>(vectors);
        }

        __m512i narrowed = _mm512_setzero_si512();
        __m512i narrowedSecond = _mm512_setzero_si512();
        if constexpr (Vectors == 1) {
            narrowed = NarrowPair<Encoding>(encoded[0], encoded[0]);
        } else if constexpr (Vectors == 2) {
            narrowed = NarrowPair<Encoding>(encoded[0], encoded[1]);
        } else if constexpr (Vectors == 3 && Encoding == eSkinned_SignedNormalized16) {
            narrowed = NarrowPair<Encoding>(encoded[0], encoded[1]);
            narrowedSecond = NarrowPair<Encoding>(encoded[2], encoded[2]);
        } else if constexpr (Vectors == 3) {
            narrowed = NarrowTriple<Encoding>(encoded[0], encoded[1], encoded[2]);
        }
        StoreSkinnedPart<Tables, 0>(destination, _mm512_castps_si512(positions), narrowed, narrowedSecond);
    }
    if (v < entry.mNumVerts) {
        K3MeshCPUSkinningEntry rest = entry;
        rest.mNumVerts = entry.mNumVerts - v;
        SkinRun<Bones, Vectors, Encoding>(destination, source, boneMatrices, rest);
    }
}

#undef SKINNING_WIDEST

// One kernel per bone count.
template <template <uint32_t, uint32_t, int32_t> class Kernel, uint32_t Vectors, int32_t Encoding>
constexpr K3MeshCPUSkinningKernelSet MakeKernelSet() {
    return {{Kernel<0, Vectors, Encoding>::Run, Kernel<1, Vectors, Encoding>::Run,
             Kernel<2, Vectors, Encoding>::Run, Kernel<3, Vectors, Encoding>::Run,
             Kernel<4, Vectors, Encoding>::Run},
            VertexLayout<Vectors, Encoding>::kSourceStride,
            VertexLayout<Vectors, Encoding>::kDestinationStride};
}

template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
struct OneAtATime {
    static constexpr K3MeshCPUSkinningKernel Run = &SkinRun<Bones, Vectors, Encoding>;
};
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
struct PairPerRegister {
    static constexpr K3MeshCPUSkinningKernel Run = &SkinRunWide<Bones, Vectors, Encoding>;
};
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
struct FourPerRegister {
    static constexpr K3MeshCPUSkinningKernel Run = &SkinRunWidest<Bones, Vectors, Encoding>;
};
template <uint32_t Bones, uint32_t Vectors, int32_t Encoding>
struct EightPerRegister {
    static constexpr K3MeshCPUSkinningKernel Run = &SkinRunEight<Bones, Vectors, Encoding>;
};

// Positions only, then one to three vectors in each encoding.
template <template <uint32_t, uint32_t, int32_t> class Kernel>
constexpr K3MeshCPUSkinningKernelSet kKernelSets[] = {
    MakeKernelSet<Kernel, 0, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Kernel, 1, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Kernel, 2, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Kernel, 3, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Kernel, 1, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Kernel, 2, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Kernel, 3, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Kernel, 1, eSkinned_SignedNormalized8>(),
    MakeKernelSet<Kernel, 2, eSkinned_SignedNormalized8>(),
    MakeKernelSet<Kernel, 3, eSkinned_SignedNormalized8>(),
};

int32_t GetWidestInstructions() {
    static const int32_t widest = [] {
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            return int32_t(eSkinningInstructions_SSE2);
        const bool widest = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
        return widest ? int32_t(eSkinningInstructions_AVX512) : int32_t(eSkinningInstructions_AVX2);
    }();
    return widest;
}

} // namespace

const K3MeshCPUSkinningKernelSet* FindCPUSkinningKernels(const K3MeshCPUSkinningData& data,
                                                         int32_t skinnedPositionFormat, int32_t skinnedVectorFormat,
                                                         int32_t instructions) {
    // What each choice needs of the processor, and its kernels.
    struct Choice {
        int32_t mNeeds;
        const K3MeshCPUSkinningKernelSet* mpSets;
    };
    static constexpr Choice kChoices[] = {
        {eSkinningInstructions_SSE2, kKernelSets<OneAtATime>},
        {eSkinningInstructions_SSE2, kKernelSets<OneAtATime>},
        {eSkinningInstructions_AVX2, kKernelSets<EightPerRegister>},
        {eSkinningInstructions_AVX512, kKernelSets<FourPerRegister>},
        {eSkinningInstructions_AVX2, kKernelSets<PairPerRegister>},
    };
    const int32_t widest = GetWidestInstructions();
    const bool known = instructions > eSkinningInstructions_Best && instructions < int32_t(std::size(kChoices));
    const int32_t used = known && kChoices[instructions].mNeeds <= widest ? instructions : widest;
    const K3MeshCPUSkinningKernelSet* const sets = kChoices[used].mpSets;
    if (!data.HasSkinnedFormats() || skinnedPositionFormat != K3MeshCPUSkinningTarget::kSkinnedPositionFormat)
        return nullptr;
    const K3MeshCPUSkinningKernelSet* set = nullptr;
    if (data.mNormalCount == 0) {
        set = &sets[0];
    } else if (data.mNormalCount <= K3MeshCPUSkinningData::kMaxVectors) {
        const uint32_t vectors = K3MeshCPUSkinningData::kMaxVectors;
        switch (skinnedVectorFormat) {
        case eSkinned_UnsignedNormalized8: set = &sets[0 * vectors + data.mNormalCount]; break;
        case eSkinned_SignedNormalized16: set = &sets[1 * vectors + data.mNormalCount]; break;
        case eSkinned_SignedNormalized8: set = &sets[2 * vectors + data.mNormalCount]; break;
        default: break;
        }
    }
    // The kernels step through the source by their own stride.
    return set && set->mSourceStride == data.mVertexSize ? set : nullptr;
}

namespace {

uint64_t RunVertices(const K3MeshCPUSkinningData& data) {
    uint64_t total = 0;
    for (const K3MeshCPUSkinningEntry& entry : data.mEntries)
        total += entry.mNumVerts;
    return total;
}

} // namespace

uint32_t SplitCPUSkinningRuns(const K3MeshCPUSkinningData& data, uint32_t maxSlices, uint32_t minVertices,
                              K3MeshCPUSkinningSlice* slices) {
    const uint32_t runs = uint32_t(data.mEntries.GetSize());
    const uint64_t total = RunVertices(data);
    uint64_t count = minVertices > 0 ? total / minVertices : total;
    count = count < maxSlices ? count : maxSlices;
    count = count > 0 ? count : 1;

    uint32_t run = 0;
    uint64_t done = 0;
    uint32_t written = 0;
    for (uint64_t k = 0; k < count; ++k) {
        K3MeshCPUSkinningSlice& slice = slices[written];
        slice.mFirstRun = run;
        slice.mFirstVertex = uint32_t(done);
        // The boundary nearest this slice's share of the vertices; the last
        // slice takes whatever is left.
        const uint64_t share = total * (k + 1) / count;
        while (run < runs && (k + 1 == count || done + data.mEntries[int32_t(run)].mNumVerts / 2 < share))
            done += data.mEntries[int32_t(run++)].mNumVerts;
        slice.mEndRun = run;
        if (slice.mEndRun > slice.mFirstRun)
            ++written;
    }
    if (written == 0)
        slices[written++] = {0, runs, 0};
    return written;
}

uint32_t CutCPUSkinningChunks(const K3MeshCPUSkinningData& data, uint32_t maxChunks, uint32_t chunkVertices,
                              K3MeshCPUSkinningSlice* chunks) {
    const uint32_t runs = uint32_t(data.mEntries.GetSize());
    const uint64_t total = RunVertices(data);
    // Larger chunks where maxChunks, less room for the smaller last ones,
    // would not hold them.
    const uint64_t body = maxChunks > 2 * K3MeshCPUSkinningShare::kTailChunks
                              ? maxChunks - K3MeshCPUSkinningShare::kTailChunks
                              : (maxChunks + 1) / 2;
    uint64_t size = chunkVertices > 0 ? chunkVertices : 1;
    if (total > size * body)
        size = (total + body - 1) / body;
    const uint64_t least = size / 8 > 0 ? size / 8 : 1;

    uint32_t run = 0;
    uint64_t done = 0;
    uint32_t written = 0;
    while (run < runs && written < maxChunks) {
        const uint64_t left = total - done;
        uint64_t wanted = left / 8 < size ? left / 8 : size;
        wanted = wanted > least ? wanted : least;
        K3MeshCPUSkinningSlice& chunk = chunks[written++];
        chunk.mFirstRun = run;
        chunk.mFirstVertex = uint32_t(done);
        // A vertex at least; the last chunk there is room for takes the rest.
        uint64_t taken = 0;
        do
            taken += data.mEntries[int32_t(run++)].mNumVerts;
        while (run < runs && (written == maxChunks || taken == 0 ||
                              taken + data.mEntries[int32_t(run)].mNumVerts / 2 < wanted));
        done += taken;
        chunk.mEndRun = run;
    }
    if (written == 0)
        chunks[written++] = {0, runs, 0};
    return written;
}

void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride,
                    const K3MeshCPUSkinningSlice& slice) {
    const uint8_t* source =
        static_cast<const uint8_t*>(data.mData.GetData()) + size_t(data.mVertexSize) * slice.mFirstVertex;
    destination += size_t(destinationStride) * slice.mFirstVertex;
    for (uint32_t run = slice.mFirstRun; run < slice.mEndRun; ++run) {
        const K3MeshCPUSkinningEntry& entry = data.mEntries[int32_t(run)];
        kernels.mKernels[entry.mBoneCount](destination, source, boneMatrices, entry);
        destination += size_t(destinationStride) * entry.mNumVerts;
        source += size_t(data.mVertexSize) * entry.mNumVerts;
    }
}

void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride,
                    K3MeshCPUSkinningShare& share) {
    // The counter only hands out chunk numbers: the skinned bytes reach the
    // waiter through the jobs' completion.
    for (uint32_t k = share.mNext.fetch_add(1, std::memory_order_relaxed); k < share.mChunkCount;
         k = share.mNext.fetch_add(1, std::memory_order_relaxed))
        RunCPUSkinning(kernels, data, boneMatrices, destination, destinationStride, share.mpChunks[k]);
}

void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride) {
    RunCPUSkinning(kernels, data, boneMatrices, destination, destinationStride,
                   {0, uint32_t(data.mEntries.GetSize()), 0});
}

