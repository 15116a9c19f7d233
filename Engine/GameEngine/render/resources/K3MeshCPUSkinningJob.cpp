#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include "GameEngine/core/Job.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <immintrin.h>

#include <cstring>
#include <new>

namespace {

// The skinned vector formats a kernel set writes.
enum SkinnedEncoding : int32_t {
    eSkinned_SignedNormalized16 = 20,
    eSkinned_SignedNormalized8 = 24,
    eSkinned_UnsignedNormalized8 = 25,
};

constexpr uint32_t kSkinnedPositionSize = 12;
constexpr uint32_t kMatrixAlignment = 16;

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

template <bool Wide, uint32_t Vectors, int32_t Encoding>
constexpr K3MeshCPUSkinningKernelSet MakeKernelSet() {
    constexpr uint32_t kSourceStride = VertexLayout<Vectors, Encoding>::kSourceStride;
    constexpr uint32_t kDestinationStride = VertexLayout<Vectors, Encoding>::kDestinationStride;
    if constexpr (Wide)
        return {{&SkinRunWide<0, Vectors, Encoding>, &SkinRunWide<1, Vectors, Encoding>,
                 &SkinRunWide<2, Vectors, Encoding>, &SkinRunWide<3, Vectors, Encoding>,
                 &SkinRunWide<4, Vectors, Encoding>},
                kSourceStride, kDestinationStride};
    else
        return {{&SkinRun<0, Vectors, Encoding>, &SkinRun<1, Vectors, Encoding>, &SkinRun<2, Vectors, Encoding>,
                 &SkinRun<3, Vectors, Encoding>, &SkinRun<4, Vectors, Encoding>},
                kSourceStride, kDestinationStride};
}

// Positions only, then one to three vectors in each encoding.
template <bool Wide>
constexpr K3MeshCPUSkinningKernelSet kKernelSets[] = {
    MakeKernelSet<Wide, 0, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Wide, 1, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Wide, 2, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Wide, 3, eSkinned_UnsignedNormalized8>(),
    MakeKernelSet<Wide, 1, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Wide, 2, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Wide, 3, eSkinned_SignedNormalized16>(),
    MakeKernelSet<Wide, 1, eSkinned_SignedNormalized8>(),
    MakeKernelSet<Wide, 2, eSkinned_SignedNormalized8>(),
    MakeKernelSet<Wide, 3, eSkinned_SignedNormalized8>(),
};

bool HasWideKernels() {
    static const bool bWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return bWide;
}

// The data and its matrices are the job's own; the block is the frame's,
// waited for by the frame before it is uploaded.
class K3MeshCPUSkinningJob final : public Job {
public:
    static constexpr int32_t kQueue = 1;

    K3MeshCPUSkinningJob(const Ptr<K3MeshCPUSkinningData>& data, const Matrix4* boneMatrices,
                         uint8_t* destination, uint32_t destinationStride, const K3MeshCPUSkinningKernelSet& kernels)
        : Job(kQueue, 0, 0, 0),
          mpData(data),
          mpBoneMatrices(boneMatrices),
          mpDestination(destination),
          mDestinationStride(destinationStride),
          mKernels(kernels) {}

    Job* Run(JobWorker*) override {
        RunCPUSkinning(mKernels, *mpData, mpBoneMatrices, mpDestination, mDestinationStride);
        mResult = eJobResult_Success;
        return nullptr;
    }

private:
    Ptr<K3MeshCPUSkinningData> mpData;
    const Matrix4* mpBoneMatrices;
    uint8_t* mpDestination;
    uint32_t mDestinationStride;
    const K3MeshCPUSkinningKernelSet& mKernels;
};

} // namespace

const K3MeshCPUSkinningKernelSet* FindCPUSkinningKernels(const K3MeshCPUSkinningData& data,
                                                         int32_t skinnedPositionFormat, int32_t skinnedVectorFormat,
                                                         int32_t instructions) {
    const K3MeshCPUSkinningKernelSet* const sets =
        instructions == eSkinningInstructions_Best && HasWideKernels() ? kKernelSets<true> : kKernelSets<false>;
    if (data.mPositionFormat != K3MeshCPUSkinningData::kPositionFormat ||
        data.mWeightFormat != K3MeshCPUSkinningData::kWeightFormat ||
        skinnedPositionFormat != K3MeshCPUSkinningTarget::kSkinnedPositionFormat)
        return nullptr;
    const K3MeshCPUSkinningKernelSet* set = nullptr;
    if (data.mNormalCount == 0) {
        set = &sets[0];
    } else if (data.mNormalFormat == K3MeshCPUSkinningData::kVectorFormat &&
               data.mNormalCount <= K3MeshCPUSkinningData::kMaxVectors) {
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

void RunCPUSkinning(const K3MeshCPUSkinningKernelSet& kernels, const K3MeshCPUSkinningData& data,
                    const Matrix4* boneMatrices, uint8_t* destination, uint32_t destinationStride) {
    const uint8_t* source = static_cast<const uint8_t*>(data.mData.GetData());
    for (const K3MeshCPUSkinningEntry& entry : data.mEntries) {
        kernels.mKernels[entry.mBoneCount](destination, source, boneMatrices, entry);
        destination += size_t(destinationStride) * entry.mNumVerts;
        source += size_t(data.mVertexSize) * entry.mNumVerts;
    }
}

bool SubmitCPUSkinningJob(RenderFrameContext& frame, const K3MeshCPUSkinningTarget& target,
                          K3MeshVertexState& vertexState, const Matrix4* boneMatrices, uint32_t boneMatrixCount,
                          const Ptr<K3MeshCPUSkinningData>& data) {
    const DCArray<int>& boneMap = target.mBoneMap;
    if (boneMap.GetSize() == 0)
        return true;
    K3MeshBuffer* const buffer = target.mpSkinnedVertexBuffer.Get();
    if (!data || !buffer)
        return false;
    const K3MeshCPUSkinningKernelSet* const kernels =
        FindCPUSkinningKernels(*data, target.mSkinnedPositionFormat, target.mSkinnedVectorFormat);
    if (!kernels || buffer->mStride != kernels->mDestinationStride ||
        !data->CheckRuns(uint32_t(boneMap.GetSize()), buffer->mCount, nullptr))
        return false;

    const uint32_t matrixCount = uint32_t(boneMap.GetSize());
    auto* const matrices =
        static_cast<Matrix4*>(frame.GetHeap().Alloc(matrixCount * uint32_t(sizeof(Matrix4)), kMatrixAlignment));
    if (!matrices)
        return false;
    for (uint32_t i = 0; i < matrixCount; ++i) {
        const int32_t bone = boneMap[int32_t(i)];
        if (bone >= 0 && uint32_t(bone) < boneMatrixCount)
            new (&matrices[i]) Matrix4(boneMatrices[bone]);
        else
            new (&matrices[i]) Matrix4();
    }
    auto* const destination = static_cast<uint8_t*>(frame.QueueMeshBufferUpload(&vertexState, buffer, 0));
    if (!destination)
        return false;

    JobScheduler* const scheduler = JobScheduler::Get();
    auto* const job =
        scheduler ? new K3MeshCPUSkinningJob(data, matrices, destination, buffer->mStride, *kernels) : nullptr;
    if (!job) {
        // The block is queued already: fill it here rather than upload it empty.
        RunCPUSkinning(*kernels, *data, matrices, destination, buffer->mStride);
        return true;
    }
    scheduler->Submit(job);
    const JobHandleBase handle(job);
    frame.QueueJobWait(handle, true);
    return true;
}
