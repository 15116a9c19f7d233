// CPU skinning: every kernel set and bone count against a double-precision
// reference on random data, the cases the kernels must get exactly right,
// and the per-frame submission that skins into the skinned buffer's upload
// on a job worker, or refuses data it cannot skin safely.

#include "GameEngine/render/resources/K3MeshCPUSkinningJob.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/resources/D3DMesh.h"

#include "../core/DeviceContextFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kStreamBits[] = {K3MeshData::kStream_Normal, K3MeshData::kStream_Tangent,
                                    K3MeshData::kStream_SecondNormal};

K3MeshCPUSkinningEntry SkinningRun(uint32_t vertices, std::vector<uint16_t> bones) {
    K3MeshCPUSkinningEntry entry;
    entry.mNumVerts = vertices;
    entry.mBoneCount = uint32_t(bones.size());
    for (size_t k = 0; k < bones.size() && k < K3MeshCPUSkinningEntry::kMaxBones; ++k)
        entry.mBoneIndices[k] = bones[k];
    return entry;
}

// Runs over zeroed vertices in the stored layout with `vectors` vectors.
Ptr<K3MeshCPUSkinningData> MakeSkinningData(uint32_t vectors, const std::vector<K3MeshCPUSkinningEntry>& runs) {
    Ptr<K3MeshCPUSkinningData> data = new K3MeshCPUSkinningData;
    uint32_t vertices = 0;
    for (const K3MeshCPUSkinningEntry& run : runs) {
        *data->mEntries.AddElement() = run;
        vertices += run.mNumVerts;
    }
    data->mPositionFormat = 2;
    data->mWeightFormat = 21;
    data->mNormalFormat = 25;
    for (uint32_t n = 0; n < vectors; ++n)
        data->mVertexStreams.Set(kStreamBits[n]);
    data->mNormalCount = vectors;
    data->mVertexSize = 20 + 4 * vectors;
    EXPECT_TRUE(data->mData.SetData(int32_t(vertices * data->mVertexSize), nullptr));
    if (vertices > 0)
        std::memset(data->mData.GetData(), 0, vertices * data->mVertexSize);
    return data;
}

uint8_t* VertexAt(K3MeshCPUSkinningData& data, uint32_t index) {
    return static_cast<uint8_t*>(data.mData.GetData()) + index * data.mVertexSize;
}

void SetVertex(K3MeshCPUSkinningData& data, uint32_t index, const Vector3& position,
               const std::array<uint16_t, 4>& weights, const std::vector<std::array<uint8_t, 4>>& vectors) {
    uint8_t* const vertex = VertexAt(data, index);
    std::memcpy(vertex, &position, 12);
    std::memcpy(vertex + 12, weights.data(), 8);
    for (size_t n = 0; n < vectors.size(); ++n)
        std::memcpy(vertex + 20 + 4 * n, vectors[n].data(), 4);
}

uint32_t EncodedSize(int32_t format) { return format == 20 ? 8 : 4; }

// The components of vector n of a skinned vertex.
std::array<int32_t, 4> EncodedVector(const uint8_t* vertex, int32_t format, uint32_t n) {
    std::array<int32_t, 4> out;
    const uint8_t* const at = vertex + 12 + EncodedSize(format) * n;
    for (int c = 0; c < 4; ++c) {
        if (format == 20) {
            int16_t value;
            std::memcpy(&value, at + 2 * c, 2);
            out[size_t(c)] = value;
        } else {
            out[size_t(c)] = format == 24 ? int32_t(int8_t(at[c])) : int32_t(at[c]);
        }
    }
    return out;
}

Vector3 PositionOf(const uint8_t* vertex) {
    Vector3 p;
    std::memcpy(&p, vertex, 12);
    return p;
}

// ---- The reference: doubles, scalar, straight from the rules ----

int32_t ReferenceEncode(double c, int32_t format) {
    auto clamp = [](double v, double low, double high) { return std::min(std::max(v, low), high); };
    switch (format) {
    case 20: return int32_t(clamp(std::trunc(c * 32767.0), -32768, 32767));
    case 25: return int32_t(clamp(clamp(std::trunc((c * 0.5 + 0.5) * 255.0), -32768, 32767), 0, 255));
    default: return int32_t(clamp(std::trunc(c * 127.0), -128, 127));
    }
}

struct ReferenceVertex {
    double mPosition[3];
    // Sum of the magnitudes each position component was made of: float
    // rounding is bounded by a few epsilons of it.
    double mMagnitude[3];
    std::vector<std::array<int32_t, 4>> mVectors;
};

ReferenceVertex SkinReference(const uint8_t* source, const K3MeshCPUSkinningEntry& entry, const Matrix4* matrices,
                              uint32_t vectors, int32_t format) {
    float p[3];
    uint16_t weights[4];
    std::memcpy(p, source, 12);
    std::memcpy(weights, source + 12, 8);
    double rows[4][4] = {};
    double magnitude[4][4] = {};
    for (uint32_t k = 0; k < entry.mBoneCount; ++k) {
        const double w = entry.mBoneCount == 1 ? 1.0 : weights[k] / 65535.0;
        const Matrix4& m = matrices[entry.mBoneIndices[k]];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                rows[r][c] += w * m.At(r, c);
                magnitude[r][c] += std::fabs(w * m.At(r, c));
            }
    }
    ReferenceVertex out;
    for (int c = 0; c < 3; ++c) {
        if (entry.mBoneCount == 0) {
            out.mPosition[c] = p[c];
            out.mMagnitude[c] = 0;
            continue;
        }
        out.mPosition[c] = p[0] * rows[0][c] + p[1] * rows[1][c] + p[2] * rows[2][c] + rows[3][c];
        out.mMagnitude[c] = std::fabs(p[0]) * magnitude[0][c] + std::fabs(p[1]) * magnitude[1][c] +
                            std::fabs(p[2]) * magnitude[2][c] + magnitude[3][c];
    }
    for (uint32_t n = 0; n < vectors; ++n) {
        double v[4];
        for (int c = 0; c < 4; ++c)
            v[c] = source[20 + 4 * n + uint32_t(c)] / 255.0 * 2.0 - 1.0;
        std::array<int32_t, 4> encoded;
        for (int c = 0; c < 4; ++c) {
            double moved = v[c];
            if (entry.mBoneCount > 0)
                moved = v[0] * rows[0][c] + v[1] * rows[1][c] + v[2] * rows[2][c] + (c == 3 ? v[3] : 0.0);
            encoded[size_t(c)] = ReferenceEncode(moved, format);
        }
        out.mVectors.push_back(encoded);
    }
    return out;
}

// The ten kernel sets by vector count and skinned vector format.
struct KernelSetCase {
    uint32_t mVectors;
    int32_t mVectorFormat;
    uint32_t mSourceStride;
    uint32_t mDestinationStride;
};
constexpr KernelSetCase kKernelSetCases[] = {
    {0, 20, 20, 12}, {1, 25, 24, 16}, {2, 25, 28, 20}, {3, 25, 32, 24}, {1, 20, 24, 20},
    {2, 20, 28, 28}, {3, 20, 32, 36}, {1, 24, 24, 16}, {2, 24, 28, 20}, {3, 24, 32, 24},
};

constexpr uint8_t kGuard = 0xCD;
constexpr int32_t kInstructionSets[] = {eSkinningInstructions_Best, eSkinningInstructions_SSE2,
                                        eSkinningInstructions_AVX2, eSkinningInstructions_AVX512,
                                        eSkinningInstructions_AVX2Pairs};

// Skins the data with the kernel set chosen for the format into a block of
// exactly the runs' vertices, followed by guard bytes that must survive.
// The kernels take one, two, four or eight vertices at a time by the instructions
// they use; each set the processor has is run.
std::vector<uint8_t> Skin(const K3MeshCPUSkinningData& data, int32_t vectorFormat, const Matrix4* matrices,
                          int32_t instructions = eSkinningInstructions_Best,
                          const K3MeshCPUSkinningKernelSet** chosen = nullptr) {
    const K3MeshCPUSkinningKernelSet* const kernels = FindCPUSkinningKernels(data, 2, vectorFormat, instructions);
    if (chosen)
        *chosen = kernels;
    if (!kernels) {
        ADD_FAILURE() << "no kernel set";
        return {};
    }
    uint32_t vertices = 0;
    for (const K3MeshCPUSkinningEntry& entry : data.mEntries)
        vertices += entry.mNumVerts;
    const size_t size = size_t(vertices) * kernels->mDestinationStride;
    std::vector<uint8_t> block(size + 16, kGuard);
    RunCPUSkinning(*kernels, data, matrices, block.data(), kernels->mDestinationStride);
    for (size_t i = size; i < block.size(); ++i)
        EXPECT_EQ(kGuard, block[i]) << "written past the block at " << i - size;
    block.resize(size);
    return block;
}

// Runs of the given lengths, each on `bones` bones picked at random among
// the first matrixCount.
Ptr<K3MeshCPUSkinningData> MakeRandomRuns(uint32_t vectors, std::initializer_list<uint32_t> lengths, uint32_t bones,
                                          uint32_t matrixCount, std::mt19937& random) {
    std::vector<K3MeshCPUSkinningEntry> runs;
    for (const uint32_t vertices : lengths) {
        std::vector<uint16_t> indices;
        for (uint32_t k = 0; k < bones; ++k)
            indices.push_back(uint16_t(random() % matrixCount));
        runs.push_back(SkinningRun(vertices, indices));
    }
    return MakeSkinningData(vectors, runs);
}

TEST(CPUSkinningKernels, EverySetAndBoneCountMatchesADoublePrecisionReference) {
    std::mt19937 random(20261215);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr uint32_t kMatrixCount = 6;
    Matrix4 matrices[kMatrixCount];
    for (Matrix4& m : matrices)
        for (int i = 0; i < 16; ++i)
            m[i] = i >= 12 ? 5.0f * unit(random) : 0.6f * unit(random);

    for (const int32_t instructions : kInstructionSets)
    for (const KernelSetCase& set : kKernelSetCases) {
        for (uint32_t bones = 0; bones <= K3MeshCPUSkinningEntry::kMaxBones; ++bones) {
            SCOPED_TRACE(testing::Message() << set.mVectors << " vectors in format " << set.mVectorFormat << ", "
                                            << bones << " bones, instructions " << instructions);
            const Ptr<K3MeshCPUSkinningData> data =
                MakeRandomRuns(set.mVectors, {7u, 0u, 61u, 1u}, bones, kMatrixCount, random);
            uint8_t* const bytes = static_cast<uint8_t*>(data->mData.GetData());
            for (int32_t vertex = 0; vertex * int32_t(data->mVertexSize) < data->mData.GetSize(); ++vertex) {
                uint8_t* const at = bytes + vertex * int32_t(data->mVertexSize);
                const Vector3 position(10 * unit(random), 10 * unit(random), 10 * unit(random));
                std::memcpy(at, &position, 12);
                // Weights near a sum of one, the unused ones random too.
                float share[4];
                float sum = 0;
                for (float& s : share)
                    sum += s = 0.05f + std::fabs(unit(random));
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint16_t weight = uint16_t(share[k] / sum * 65535.0f);
                    std::memcpy(at + 12 + 2 * k, &weight, 2);
                }
                for (uint32_t i = 20; i < data->mVertexSize; ++i)
                    at[i] = uint8_t(random());
            }

            const K3MeshCPUSkinningKernelSet* kernels = nullptr;
            const std::vector<uint8_t> out = Skin(*data, set.mVectorFormat, matrices, instructions, &kernels);
            ASSERT_NE(nullptr, kernels);
            EXPECT_EQ(set.mSourceStride, kernels->mSourceStride);
            EXPECT_EQ(set.mDestinationStride, kernels->mDestinationStride);

            uint32_t vertex = 0;
            int32_t worstLsb = 0;
            for (const K3MeshCPUSkinningEntry& entry : data->mEntries) {
                for (uint32_t i = 0; i < entry.mNumVerts; ++i, ++vertex) {
                    const uint8_t* const skinned = out.data() + vertex * set.mDestinationStride;
                    const ReferenceVertex expected = SkinReference(bytes + vertex * data->mVertexSize, entry, matrices,
                                                                   set.mVectors, set.mVectorFormat);
                    const Vector3 position = PositionOf(skinned);
                    for (int c = 0; c < 3; ++c) {
                        const double tolerance = 8 * FLT_EPSILON * expected.mMagnitude[c];
                        ASSERT_NEAR(expected.mPosition[c], (&position.x)[c], tolerance)
                            << "vertex " << vertex << " component " << c;
                    }
                    for (uint32_t n = 0; n < set.mVectors; ++n) {
                        const std::array<int32_t, 4> got = EncodedVector(skinned, set.mVectorFormat, n);
                        for (size_t c = 0; c < 4; ++c) {
                            const int32_t lsb = std::abs(got[c] - expected.mVectors[n][c]);
                            worstLsb = std::max(worstLsb, lsb);
                            ASSERT_LE(lsb, 1) << "vertex " << vertex << " vector " << n << " component " << c;
                        }
                    }
                }
            }
            EXPECT_LE(worstLsb, 1);
        }
    }
}

// Values that the clamps and the saturations catch among plain ones: huge,
// infinite and NaN, and -0.
float WildValue(float scale, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (random() % 64) {
    case 0: return std::numeric_limits<float>::infinity();
    case 1: return -std::numeric_limits<float>::infinity();
    case 2: return std::numeric_limits<float>::quiet_NaN();
    case 3: return 3e9f * unit(random);
    case 4: return -0.0f;
    default: return scale * unit(random);
    }
}

// Matrices of wild entries; the first `affine` have a fourth column of
// zeros of either sign above the last row, as bone matrices do; the
// others take turns at which of those three entries are not zero.
std::vector<Matrix4> WildMatrices(uint32_t count, uint32_t affine, std::mt19937& random) {
    std::vector<Matrix4> matrices(count);
    for (uint32_t m = 0; m < count; ++m)
        for (int i = 0; i < 16; ++i) {
            const uint32_t wild = m < affine ? 0 : (m - affine) % 7 + 1;
            const bool zero = i % 4 == 3 && i < 12 && (wild >> (i / 4) & 1) == 0;
            matrices[m][i] = zero ? (random() % 2 ? -0.0f : 0.0f) : WildValue(i >= 12 ? 5.0f : 1.2f, random);
        }
    return matrices;
}

// Wild positions, any weights and vector bytes.
void FillWildVertices(K3MeshCPUSkinningData& data, std::mt19937& random) {
    uint8_t* const bytes = static_cast<uint8_t*>(data.mData.GetData());
    for (int32_t at = 0; at < data.mData.GetSize(); at += int32_t(data.mVertexSize)) {
        const float position[3] = {WildValue(10.0f, random), WildValue(10.0f, random), WildValue(10.0f, random)};
        std::memcpy(bytes + at, position, sizeof(position));
        for (uint32_t i = 12; i < data.mVertexSize; ++i)
            bytes[at + int32_t(i)] = uint8_t(random());
    }
}

std::string FirstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, uint32_t stride) {
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    const auto differs = std::mismatch(want.begin(), want.end(), got.begin());
    if (differs.first == want.end())
        return "";
    const size_t at = size_t(differs.first - want.begin());
    return "vertex " + std::to_string(at / stride) + " byte " + std::to_string(at % stride);
}

// The eight-lane AVX2 kernels against the two-vertex ones they replace,
// byte for byte, on random data that includes what the clamps and the
// saturations catch: huge, infinite and NaN matrix entries and positions,
// non-affine matrices and affine ones (whose runs skip the fourth column),
// any weights and vector bytes, and run lengths on either side of the
// eight-vertex groups and the usual run of 48.
TEST(CPUSkinningKernels, EightLaneKernelsWriteTheBytesOfTheTwoVertexKernels) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
        GTEST_SKIP() << "no AVX2 and FMA";
    std::mt19937 random(124);
    constexpr uint32_t kAffine = 5;
    const std::vector<Matrix4> matrices = WildMatrices(12, kAffine, random);
    const std::initializer_list<uint32_t> kRunLengths = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 47, 48, 49, 50, 63, 97};

    for (const KernelSetCase& set : kKernelSetCases)
        for (uint32_t bones = 0; bones <= K3MeshCPUSkinningEntry::kMaxBones; ++bones)
            for (const uint32_t matrixCount : {kAffine, uint32_t(matrices.size())}) {
                SCOPED_TRACE(testing::Message() << set.mVectors << " vectors in format " << set.mVectorFormat << ", "
                                                << bones << " bones, "
                                                << (matrixCount == kAffine ? "affine" : "any") << " matrices");
                const Ptr<K3MeshCPUSkinningData> data =
                    MakeRandomRuns(set.mVectors, kRunLengths, bones, matrixCount, random);
                FillWildVertices(*data, random);
                const K3MeshCPUSkinningKernelSet* eight = nullptr;
                const K3MeshCPUSkinningKernelSet* pairs = nullptr;
                const std::vector<uint8_t> got =
                    Skin(*data, set.mVectorFormat, matrices.data(), eSkinningInstructions_AVX2, &eight);
                const std::vector<uint8_t> want =
                    Skin(*data, set.mVectorFormat, matrices.data(), eSkinningInstructions_AVX2Pairs, &pairs);
                ASSERT_NE(eight, pairs);
                ASSERT_EQ("", FirstDifference(want, got, set.mDestinationStride));
            }
}

// Matrices of the cases: 0 scales by 2 and moves by (4, 0, -8); 1 scales
// by 2 and moves by (1, 2, 3); 2 sends x to (-1, 0, 1) and y and z to
// nothing; 3 scales by (1e30, -1e30, 1e30); 4 makes everything NaN.
Matrix4 CaseMatrix(int index) {
    Matrix4 m;
    switch (index) {
    case 0: m.SetScaleTranslation(Vector3(2, 2, 2), Vector3(4, 0, -8)); break;
    case 1: m.SetScaleTranslation(Vector3(2, 2, 2), Vector3(1, 2, 3)); break;
    case 3: m.SetScale(1e30f, -1e30f, 1e30f); break;
    case 4:
        for (float& element : m.m)
            element = std::nanf("");
        break;
    default:
        m.SetZero();
        m.At(0, 0) = -1;
        m.At(0, 2) = 1;
        break;
    }
    return m;
}

TEST(CPUSkinningKernels, TheCasesThatMustComeOutExactly) {
    const float kNaN = std::nanf("");
    using Bytes4 = std::array<uint8_t, 4>;
    using Codes = std::array<int32_t, 4>;
    struct SkinCase {
        const char* mName;
        // Bones of the run, which holds five copies of the vertex.
        std::vector<uint16_t> mBones;
        Vector3 mPosition;
        std::array<uint16_t, 4> mWeights;
        Bytes4 mVector;
        int32_t mFormat;
        Vector3 mExpectedPosition;
        Codes mExpectedVector;
    };
    const SkinCase cases[] = {
        {"no bones: the position is copied, 255 gives 32767", {}, {1.5f, -2, 3e7f}, {9, 9, 9, 9},
         {255, 0, 128, 255}, 20, {1.5f, -2, 3e7f}, {32767, -32767, 128, 32767}},
        {"no bones in format 25 gives the bytes back", {}, {0, 0, 0}, {0, 0, 0, 0}, {255, 0, 128, 77}, 25,
         {0, 0, 0}, {255, 0, 128, 77}},
        {"one bone ignores its weight of 0", {1}, {1, 1, 1}, {0, 0, 0, 0}, {160, 140, 96, 255}, 20,
         {3, 4, 5}, {16704, 6424, -16190, 32767}},
        {"weights 0.5 and 0.25 on one matrix give three quarters, translation too", {0, 0}, {1, 2, 3},
         {32768, 16384, 65535, 65535}, {255, 160, 0, 255}, 20, {4.5f, 3.0f, -1.5f}, {32767, 12528, -32768, 32767}},
        {"format 25: -1, 0 and 1 give 0, 127 and 255", {2}, {1, 1, 1}, {0, 0, 0, 0}, {255, 255, 255, 255},
         25, {-1, 0, 1}, {0, 127, 255, 255}},
        {"format 20: -1, 0 and 1", {2}, {1, 1, 1}, {0, 0, 0, 0}, {255, 255, 255, 255}, 20, {-1, 0, 1},
         {-32767, 0, 32767, 32767}},
        {"format 24: -1, 0 and 1", {2}, {1, 1, 1}, {0, 0, 0, 0}, {255, 255, 255, 255}, 24, {-1, 0, 1},
         {-127, 0, 127, 127}},
        {"saturation past the range", {1}, {0, 0, 0}, {0, 0, 0, 0}, {255, 0, 255, 0}, 20, {1, 2, 3},
         {32767, -32768, 32767, -32767}},
        {"saturation in format 25", {1}, {0, 0, 0}, {0, 0, 0, 0}, {255, 0, 255, 0}, 25, {1, 2, 3},
         {255, 0, 255, 0}},
        {"values past 32 bits saturate by their sign", {3}, {1, 1, 1}, {0, 0, 0, 0},
         {255, 255, 0, 255}, 20, {1e30f, -1e30f, 1e30f}, {32767, -32768, -32768, 32767}},
        {"past 32 bits in format 25", {3}, {1, 1, 1}, {0, 0, 0, 0}, {255, 255, 0, 255}, 25,
         {1e30f, -1e30f, 1e30f}, {255, 0, 0, 255}},
        {"past 32 bits in format 24", {3}, {1, 1, 1}, {0, 0, 0, 0}, {255, 255, 0, 255}, 24,
         {1e30f, -1e30f, 1e30f}, {127, -128, -128, 127}},
        {"a NaN lands on the lower bound", {4}, {1, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}, 20,
         {kNaN, kNaN, kNaN}, {-32768, -32768, -32768, -32768}},
        {"a NaN in format 25", {4}, {1, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}, 25,
         {kNaN, kNaN, kNaN}, {0, 0, 0, 0}},
        {"a NaN in format 24", {4}, {1, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}, 24,
         {kNaN, kNaN, kNaN}, {-128, -128, -128, -128}},
    };
    const Matrix4 matrices[] = {CaseMatrix(0), CaseMatrix(1), CaseMatrix(2), CaseMatrix(3), CaseMatrix(4)};
    for (const int32_t instructions : kInstructionSets) {
        for (const SkinCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mName << ", instructions " << instructions);
            // Five copies: four at once, or two pairs, and one left over.
            constexpr uint32_t kCopies = 5;
            Ptr<K3MeshCPUSkinningData> data = MakeSkinningData(1, {SkinningRun(kCopies, c.mBones)});
            for (uint32_t v = 0; v < kCopies; ++v)
                SetVertex(*data, v, c.mPosition, c.mWeights, {c.mVector});
            const std::vector<uint8_t> out = Skin(*data, c.mFormat, matrices, instructions);
            const uint32_t stride = 12 + EncodedSize(c.mFormat);
            ASSERT_EQ(kCopies * stride, out.size());
            for (uint32_t v = 0; v < kCopies; ++v) {
                const Vector3 position = PositionOf(out.data() + v * stride);
                for (int k = 0; k < 3; ++k) {
                    const float expected = (&c.mExpectedPosition.x)[k];
                    if (std::isnan(expected))
                        EXPECT_TRUE(std::isnan((&position.x)[k])) << v << " " << k;
                    else
                        EXPECT_NEAR(expected, (&position.x)[k], 1e-3f) << v << " " << k;
                }
                EXPECT_EQ(c.mExpectedVector, EncodedVector(out.data() + v * stride, c.mFormat, 0)) << v;
            }
        }
    }
}

// With affine bones the fourth component of a vector comes out as it went
// in; runs are skinned strictly in order and a run of no vertices takes no
// room.
TEST(CPUSkinningKernels, AffineBonesPassTheFourthComponentAndRunsKeepTheirOrder) {
    Matrix4 turn;
    turn.ComposeRotationTranslation(Quaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f), Vector3(3, -1, 2));
    Matrix4 other;
    other.ComposeRotationTranslation(Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Vector3(-7, 0, 1));
    const Matrix4 matrices[] = {turn, other};
    for (const int32_t instructions : kInstructionSets)
    for (const int32_t format : {20, 24, 25}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", instructions " << instructions);
        Ptr<K3MeshCPUSkinningData> data =
            MakeSkinningData(2, {SkinningRun(2, {}), SkinningRun(2, {0, 1}), SkinningRun(0, {1, 1, 1, 1}),
                                 SkinningRun(2, {1}), SkinningRun(0, {})});
        for (uint32_t v = 0; v < 6; ++v)
            SetVertex(*data, v, {1, 2, 3}, {40000, 25535, 0, 0}, {{10, 200, 30, 77}, {250, 3, 90, 0}});
        const std::vector<uint8_t> out = Skin(*data, format, matrices, instructions);
        const uint32_t stride = 12 + 2 * EncodedSize(format);
        ASSERT_EQ(6 * stride, out.size());
        for (uint32_t n = 0; n < 2; ++n) {
            const int32_t unmoved = EncodedVector(out.data(), format, n)[3];
            for (uint32_t v = 1; v < 6; ++v)
                EXPECT_EQ(unmoved, EncodedVector(out.data() + v * stride, format, n)[3]) << v << " " << n;
        }
        // The last two vertices are the fourth run's, moved by its one bone.
        const Vector3 expected = other.TransformPoint(Vector3(1, 2, 3));
        for (uint32_t v = 4; v < 6; ++v) {
            const Vector3 moved = PositionOf(out.data() + v * stride);
            EXPECT_NEAR(expected.x, moved.x, 1e-5f) << v;
            EXPECT_NEAR(expected.y, moved.y, 1e-5f) << v;
            EXPECT_NEAR(expected.z, moved.z, 1e-5f) << v;
        }
    }
}

TEST(CPUSkinningKernels, SetsAreChosenByLayoutAndSkinnedFormats) {
    struct ChoiceCase {
        const char* mName;
        std::function<void(K3MeshCPUSkinningData&)> mChange;
        int32_t mPositionFormat;
        int32_t mVectorFormat;
        // Destination stride of the set chosen; 0 for none.
        uint32_t mStride;
    };
    const ChoiceCase cases[] = {
        {"two vectors in format 20", [](K3MeshCPUSkinningData&) {}, 2, 20, 28},
        {"two vectors in format 25", [](K3MeshCPUSkinningData&) {}, 2, 25, 20},
        {"two vectors in format 24", [](K3MeshCPUSkinningData&) {}, 2, 24, 20},
        {"no set writes format 21", [](K3MeshCPUSkinningData&) {}, 2, 21, 0},
        {"positions in another format", [](K3MeshCPUSkinningData&) {}, 3, 20, 0},
        {"stored positions in another format", [](K3MeshCPUSkinningData& d) { d.mPositionFormat = 3; }, 2, 20, 0},
        {"stored weights in another format", [](K3MeshCPUSkinningData& d) { d.mWeightFormat = 20; }, 2, 20, 0},
        {"stored vectors in another format", [](K3MeshCPUSkinningData& d) { d.mNormalFormat = 24; }, 2, 20, 0},
        {"four vectors", [](K3MeshCPUSkinningData& d) { d.mNormalCount = 4; d.mVertexSize = 36; }, 2, 20, 0},
        {"a vertex size the kernels do not step by", [](K3MeshCPUSkinningData& d) { d.mVertexSize = 32; }, 2, 20, 0},
        {"12-byte vertices without vectors, whatever the vector formats",
         [](K3MeshCPUSkinningData& d) {
             d.mNormalCount = 0;
             d.mVertexSize = 20;
             d.mNormalFormat = 99;
         },
         2, 21, 12},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<K3MeshCPUSkinningData> data = MakeSkinningData(2, {SkinningRun(1, {0})});
        c.mChange(*data);
        const K3MeshCPUSkinningKernelSet* const kernels =
            FindCPUSkinningKernels(*data, c.mPositionFormat, c.mVectorFormat);
        EXPECT_EQ(c.mStride, kernels ? kernels->mDestinationStride : 0u);
    }
}

// The runs are cut, in order, at the boundaries nearest equal shares, into
// no more slices than asked and none smaller than the minimum.
// Data of one-bone runs of these lengths.
Ptr<K3MeshCPUSkinningData> OneBoneRuns(const std::vector<uint32_t>& lengths) {
    std::vector<K3MeshCPUSkinningEntry> runs;
    for (const uint32_t vertices : lengths)
        runs.push_back(SkinningRun(vertices, {0}));
    return MakeSkinningData(1, runs);
}

TEST(CPUSkinningKernels, RunsAreSplitIntoNearEqualSlicesAtRunBoundaries) {
    struct SplitCase {
        const char* mName;
        std::vector<uint32_t> mRuns;
        uint32_t mMaxSlices;
        uint32_t mMinVertices;
        // First run, end run and first vertex of each slice.
        std::vector<std::array<uint32_t, 3>> mExpected;
    };
    const SplitCase cases[] = {
        {"under the minimum: one slice", {48, 48, 48}, 3, 1000, {{0, 3, 0}}},
        {"even runs in thirds", {48, 48, 48, 48, 48, 48}, 3, 10, {{0, 2, 0}, {2, 4, 96}, {4, 6, 192}}},
        {"a cut at the nearer boundary", {10, 100, 10, 10, 10}, 2, 1, {{0, 2, 0}, {2, 5, 110}}},
        {"one run is never cut", {1000}, 4, 1, {{0, 1, 0}}},
        {"no runs", {}, 3, 1, {{0, 0, 0}}},
        {"the minimum caps the count", std::vector<uint32_t>(10, 100), 8, 300,
         {{0, 3, 0}, {3, 7, 300}, {7, 10, 700}}},
        {"empty runs go with the slice they fall in", {0, 48, 0, 48}, 2, 1, {{0, 2, 0}, {2, 4, 48}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const Ptr<K3MeshCPUSkinningData> data = OneBoneRuns(c.mRuns);
        std::vector<K3MeshCPUSkinningSlice> slices(c.mMaxSlices);
        const uint32_t count = SplitCPUSkinningRuns(*data, c.mMaxSlices, c.mMinVertices, slices.data());
        std::vector<std::array<uint32_t, 3>> got;
        for (uint32_t k = 0; k < count; ++k)
            got.push_back({slices[k].mFirstRun, slices[k].mEndRun, slices[k].mFirstVertex});
        EXPECT_EQ(c.mExpected, got);
    }
}

// The chunks threads take in turn: every run once, in order, each chunk's
// first vertex where the one before ended; chunks of the asked size until
// the vertices left fall under eight of them, then each an eighth of what
// is left, no smaller than an eighth of the size; never more than the room.
TEST(CPUSkinningKernels, ChunksCoverTheRunsInOrderAndShrinkAtTheEnd) {
    struct CutCase {
        const char* mName;
        std::vector<uint32_t> mRuns;
        uint32_t mMaxChunks;
        uint32_t mChunkVertices;
        // Vertices of each chunk.
        std::vector<uint32_t> mExpected;
    };
    const std::vector<uint32_t> even(40, 10);
    const CutCase cases[] = {
        {"no runs", {}, 8, 100, {0}},
        {"one run is never cut", {1000}, 8, 100, {1000}},
        {"the size, then an eighth of what is left", even, 64, 40,
         {40, 40, 40, 30, 30, 30, 20, 20, 20, 20, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {"the room caps the count: the last takes the rest", even, 4, 40, {50, 40, 40, 270}},
        {"larger chunks where the room would not hold them", std::vector<uint32_t>(120, 1), 68, 1,
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 2,
          2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"empty runs go with the chunk they fall in", {0, 48, 0, 48}, 8, 48, {48, 48}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const Ptr<K3MeshCPUSkinningData> data = OneBoneRuns(c.mRuns);
        std::vector<K3MeshCPUSkinningSlice> chunks(c.mMaxChunks);
        const uint32_t count = CutCPUSkinningChunks(*data, c.mMaxChunks, c.mChunkVertices, chunks.data());
        ASSERT_LE(count, c.mMaxChunks);
        std::vector<uint32_t> got;
        uint32_t run = 0;
        uint32_t vertex = 0;
        for (uint32_t k = 0; k < count; ++k) {
            EXPECT_EQ(run, chunks[k].mFirstRun) << "chunk " << k;
            EXPECT_EQ(vertex, chunks[k].mFirstVertex) << "chunk " << k;
            uint32_t vertices = 0;
            for (run = chunks[k].mFirstRun; run < chunks[k].mEndRun; ++run)
                vertices += c.mRuns[run];
            vertex += vertices;
            got.push_back(vertices);
        }
        EXPECT_EQ(c.mRuns.size(), run);
        EXPECT_EQ(c.mExpected, got);
    }
}

// ---- Submission on a device, with a job scheduler ----

class CPUSkinningJobTest : public DeviceContextTest {
protected:
    void SetUp() override {
        DeviceContextTest::SetUp();
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
    }
    void TearDown() override {
        // The frame records, the buffers and their device buffers go
        // before the scheduler and the device context.
        mHeap.Reset();
        mTarget = K3MeshCPUSkinningTarget();
        mState = nullptr;
        mMesh.mpCPUSkinningData = nullptr;
        JobScheduler::Shutdown();
        DeviceContextTest::TearDown();
    }

    // A mesh of `vertices` vertices, one normal, with a first bone palette
    // of three bones; the instance's clone gets its skinned buffer.
    void Attach(const Ptr<K3MeshCPUSkinningData>& data, uint32_t vertices) {
        mMesh.mVertexCount = vertices;
        mMesh.mpCPUSkinningData = data;
        mState = new K3MeshVertexState;
        ASSERT_NE(nullptr, AddSkinnedVertexBuffer(mTarget, *mState, mMesh));
        mTarget.mBoneMap.Truncate(0);
        for (const int bone : {2, -1, 7})
            *mTarget.mBoneMap.AddElement() = bone;
    }

    // Three runs of two vertices over palette positions 0 to 2.
    static Ptr<K3MeshCPUSkinningData> MakeMeshData() {
        Ptr<K3MeshCPUSkinningData> data =
            MakeSkinningData(1, {SkinningRun(2, {0}), SkinningRun(2, {1, 0}), SkinningRun(2, {2})});
        for (uint32_t v = 0; v < 6; ++v)
            SetVertex(*data, v, Vector3(float(v), 1, -2), {30000, 35535, 0, 0}, {{uint8_t(40 * v), 255, 0, 128}});
        return data;
    }

    // Submits the skinning into a new frame, checks what it queued and
    // uploads it: the device buffer's bytes, or none when there is none.
    std::vector<uint8_t> SubmitAndUpload(const Matrix4* skeleton, const Ptr<K3MeshCPUSkinningData>& data,
                                         uint32_t queuedBytes) {
        RenderFrameContext frame(mHeap, 1);
        EXPECT_TRUE(SubmitCPUSkinningJob(frame, mTarget, *mState, skeleton, 3, data));
        EXPECT_EQ(queuedBytes, frame.GetQueuedBytes(-1));
        RenderMemoryShortfall shortfall;
        EXPECT_EQ(RenderFrameContext::eProcess_Done,
                  frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, frame.GetFrameNumber()));
        const GFXPlatformBuffer* const device = mTarget.mpSkinnedVertexBuffer->GetPlatformBuffer();
        if (!device) {
            ADD_FAILURE() << "no device buffer";
            return {};
        }
        const uint8_t* const bytes = device->mpVertexBuffer->Bytes();
        return std::vector<uint8_t>(bytes, bytes + device->mSize);
    }

    LinearHeap mHeap{1024 * 1024};
    K3MeshData mMesh;
    Ptr<K3MeshVertexState> mState;
    K3MeshCPUSkinningTarget mTarget;
};

// With a scheduler a job fills the block; without one it is filled at
// once. Either way the frame uploads the skinned vertices.
TEST_F(CPUSkinningJobTest, TheFrameUploadsWhatTheJobSkinned) {
    const Ptr<K3MeshCPUSkinningData> data = MakeMeshData();
    // The skeleton has three bones; palette position 0 maps to its bone 2,
    // 1 to none and 2 to a bone it lacks: both identities.
    const Matrix4 skeleton[] = {CaseMatrix(0), CaseMatrix(2), CaseMatrix(1)};
    const Matrix4 mapped[] = {CaseMatrix(1), Matrix4(), Matrix4()};
    const std::vector<uint8_t> expected = Skin(*data, 20, mapped);
    ASSERT_EQ(6u * 20u, expected.size());

    for (const bool bScheduler : {true, false}) {
        SCOPED_TRACE(bScheduler ? "on a job worker" : "without a scheduler");
        if (!bScheduler)
            JobScheduler::Shutdown();
        mHeap.Reset();
        Attach(data, 6);
        EXPECT_EQ(expected, SubmitAndUpload(skeleton, data, 6 * 20));
    }
}

// A mesh large enough to be split over the two workers comes out as one
// skinned in a single pass.
TEST_F(CPUSkinningJobTest, ALargeMeshSplitOverTheWorkersSkinsAsAWhole) {
    constexpr uint32_t kRuns = 400;
    constexpr uint32_t kRunVertices = 48;
    constexpr uint32_t kVertices = kRuns * kRunVertices;
    std::vector<K3MeshCPUSkinningEntry> runs;
    for (uint32_t r = 0; r < kRuns; ++r)
        runs.push_back(SkinningRun(kRunVertices, {uint16_t(r % 3), uint16_t((r + 1) % 3)}));
    const Ptr<K3MeshCPUSkinningData> data = MakeSkinningData(1, runs);
    for (uint32_t v = 0; v < kVertices; ++v)
        SetVertex(*data, v, Vector3(float(v % 97), float(v % 13), -2), {uint16_t(v * 7), uint16_t(v * 3), 0, 0},
                  {{uint8_t(v), uint8_t(v / 3), uint8_t(v / 7), 128}});
    const Matrix4 skeleton[] = {CaseMatrix(0), CaseMatrix(2), CaseMatrix(1)};
    const Matrix4 mapped[] = {CaseMatrix(1), Matrix4(), Matrix4()};
    const std::vector<uint8_t> expected = Skin(*data, 20, mapped);
    ASSERT_EQ(kVertices * 20u, expected.size());

    Attach(data, kVertices);
    EXPECT_EQ(expected, SubmitAndUpload(skeleton, data, kVertices * 20));
}

// A frame skins again only what changed since the last skin: the mapped
// bone matrices, bytes as they are, or what the buffer holds. Skins that
// are left out keep the buffer at the bytes a full skin writes.
TEST_F(CPUSkinningJobTest, OnlyChangedBonesAreSkinnedAgain) {
    const Ptr<K3MeshCPUSkinningData> data = MakeMeshData();
    Matrix4 skeleton[] = {CaseMatrix(0), CaseMatrix(2), CaseMatrix(1)};
    const auto full = [&](const Matrix4* bones) {
        const Matrix4 mapped[] = {bones[2], Matrix4(), Matrix4()};
        return Skin(*data, 20, mapped);
    };
    Attach(data, 6);
    ASSERT_EQ(full(skeleton), SubmitAndUpload(skeleton, data, 6 * 20));

    struct Frame {
        const char* mName;
        std::function<void(Matrix4*)> mChange;
        bool mbSkinned;
    };
    const Frame frames[] = {
        {"the same bones", [](Matrix4*) {}, false},
        {"a bone the map leaves out", [](Matrix4* bones) { bones[0] = CaseMatrix(3); }, false},
        {"a mapped bone", [](Matrix4* bones) { bones[2] = CaseMatrix(0); }, true},
        {"that bone again", [](Matrix4*) {}, false},
        {"a zero of the other sign", [](Matrix4* bones) { bones[2].At(0, 1) = -0.0f; }, true},
        {"NaNs", [](Matrix4* bones) { bones[2] = CaseMatrix(4); }, true},
        {"the same NaNs", [](Matrix4*) {}, false},
        {"the buffer written over",
         [this](Matrix4*) {
             const std::vector<uint8_t> other(6 * 20, 0x5A);
             mTarget.mpSkinnedVertexBuffer->Update(other.data(), uint32_t(other.size()), 0);
         },
         true},
        {"a failed write", [this](Matrix4*) { mTarget.mpSkinnedVertexBuffer->SetData(0, nullptr); }, true},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.mName);
        mHeap.Reset();
        f.mChange(skeleton);
        EXPECT_EQ(full(skeleton), SubmitAndUpload(skeleton, data, f.mbSkinned ? 6 * 20 : 0));
    }

    // Frames queued before the last is uploaded: one with the same bones
    // skins nothing, and the block still to come fills the buffer.
    mHeap.Reset();
    skeleton[2] = CaseMatrix(2);
    RenderFrameContext queued(mHeap, 2);
    ASSERT_TRUE(SubmitCPUSkinningJob(queued, mTarget, *mState, skeleton, 3, data));
    EXPECT_EQ(6u * 20u, queued.GetQueuedBytes(-1));
    RenderFrameContext next(mHeap, 3);
    ASSERT_TRUE(SubmitCPUSkinningJob(next, mTarget, *mState, skeleton, 3, data));
    EXPECT_EQ(0u, next.GetQueuedBytes(-1));
    RenderMemoryShortfall shortfall;
    for (RenderFrameContext* frame : {&queued, &next})
        EXPECT_EQ(RenderFrameContext::eProcess_Done,
                  frame->ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, frame->GetFrameNumber()));
    const GFXPlatformBuffer* const device = mTarget.mpSkinnedVertexBuffer->GetPlatformBuffer();
    ASSERT_NE(nullptr, device);
    const uint8_t* const bytes = device->mpVertexBuffer->Bytes();
    EXPECT_EQ(full(skeleton), std::vector<uint8_t>(bytes, bytes + device->mSize));
}

// A mesh with vertices no run covers uploads them as zeros.
TEST_F(CPUSkinningJobTest, VerticesPastTheRunsUploadAsZeros) {
    const Ptr<K3MeshCPUSkinningData> data = MakeMeshData();
    const Matrix4 identities[3];
    const std::vector<uint8_t> skinned = Skin(*data, 20, identities);
    Attach(data, 9);
    // The frame's memory held something else before.
    std::memset(mHeap.Alloc(16 * 1024, 16), 0xEE, 16 * 1024);
    mHeap.Reset();
    std::vector<uint8_t> expected = skinned;
    expected.resize(9 * 20, 0);
    EXPECT_EQ(expected, SubmitAndUpload(identities, data, 9 * 20));
}

// What cannot be skinned safely is not: nothing is queued and the mesh
// draws without CPU skinning.
TEST_F(CPUSkinningJobTest, DataThatWouldRunPastItsArraysIsNotSkinned) {
    struct SubmitCase {
        const char* mName;
        std::function<void(K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget&)> mChange;
        bool mbResult;
    };
    const SubmitCase cases[] = {
        {"an empty bone map: nothing to do",
         [](K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget& t) { t.mBoneMap.Truncate(0); }, true},
        {"no skinned buffer",
         [](K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget& t) { t.mpSkinnedVertexBuffer = nullptr; }, false},
        {"a skinned format no kernel set writes",
         [](K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget& t) { t.mSkinnedVectorFormat = 21; }, false},
        {"a buffer stride the kernels do not write",
         [](K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget& t) { t.mSkinnedVectorFormat = 25; }, false},
        {"five bones", [](K3MeshCPUSkinningData& d, K3MeshCPUSkinningTarget&) { d.mEntries[1].mBoneCount = 5; },
         false},
        {"a bone past the bone map",
         [](K3MeshCPUSkinningData&, K3MeshCPUSkinningTarget& t) { t.mBoneMap.Truncate(2); }, false},
        {"runs past the buffer",
         [](K3MeshCPUSkinningData& d, K3MeshCPUSkinningTarget&) { d.mEntries[2].mNumVerts = 3; }, false},
        {"runs past the data",
         [](K3MeshCPUSkinningData& d, K3MeshCPUSkinningTarget&) { d.mData.SetData(6 * 24 - 1, nullptr); }, false},
    };
    const Matrix4 skeleton[3];
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(c.mName);
        mHeap.Reset();
        const Ptr<K3MeshCPUSkinningData> data = MakeMeshData();
        Attach(data, 6);
        c.mChange(*data, mTarget);
        RenderFrameContext frame(mHeap, 1);
        EXPECT_EQ(c.mbResult, SubmitCPUSkinningJob(frame, mTarget, *mState, skeleton, 3, data));
        EXPECT_EQ(0u, frame.GetQueuedBytes(-1));
        RenderMemoryShortfall shortfall;
        EXPECT_EQ(RenderFrameContext::eProcess_Done,
                  frame.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, frame.GetFrameNumber()));
    }
    mHeap.Reset();
    // Without data there is nothing to skin with.
    RenderFrameContext frame(mHeap, 1);
    EXPECT_FALSE(SubmitCPUSkinningJob(frame, mTarget, *mState, skeleton, 3, nullptr));
}

// A mesh's chunks shared by one, two or three threads (this one and jobs on
// the workers) come out as the bytes of one pass over the runs: random
// meshes of one to four bones per run and zero to three vectors, cut into
// chunks of a few runs.
TEST_F(CPUSkinningJobTest, ChunksSharedByOneToThreeThreadsWriteTheBytesOfOnePass) {
    std::mt19937 random(1124);
    const std::vector<Matrix4> matrices = WildMatrices(8, 4, random);
    struct Taker {
        const K3MeshCPUSkinningKernelSet* mpKernels;
        const K3MeshCPUSkinningData* mpData;
        const Matrix4* mpMatrices;
        uint8_t* mpDestination;
        K3MeshCPUSkinningShare* mpShare;
    };
    const JobFunction skin = [](void* argument, JobWorker*) {
        const Taker& thread = *static_cast<const Taker*>(argument);
        RunCPUSkinning(*thread.mpKernels, *thread.mpData, thread.mpMatrices, thread.mpDestination,
                       thread.mpKernels->mDestinationStride, *thread.mpShare);
    };
    for (uint32_t workers = 1; workers <= 3; ++workers) {
        JobScheduler::Shutdown();
        ASSERT_TRUE(JobScheduler::Initialize(workers));
        for (const KernelSetCase& set : {kKernelSetCases[0], kKernelSetCases[3], kKernelSetCases[5],
                                         kKernelSetCases[6], kKernelSetCases[7]})
            for (uint32_t bones = 1; bones <= K3MeshCPUSkinningEntry::kMaxBones; ++bones) {
                SCOPED_TRACE(testing::Message() << workers << " threads, " << set.mVectors << " vectors in format "
                                                << set.mVectorFormat << ", " << bones << " bones");
                std::vector<uint32_t> lengths(60);
                for (uint32_t& length : lengths)
                    length = random() % 2 ? 48 : random() % 100;
                std::vector<K3MeshCPUSkinningEntry> runs;
                for (const uint32_t length : lengths) {
                    std::vector<uint16_t> indices;
                    for (uint32_t k = 0, count = 1 + random() % bones; k < count; ++k)
                        indices.push_back(uint16_t(random() % matrices.size()));
                    runs.push_back(SkinningRun(length, indices));
                }
                const Ptr<K3MeshCPUSkinningData> data = MakeSkinningData(set.mVectors, runs);
                FillWildVertices(*data, random);
                const K3MeshCPUSkinningKernelSet* kernels = nullptr;
                const std::vector<uint8_t> want = Skin(*data, set.mVectorFormat, matrices.data(),
                                                       eSkinningInstructions_Best, &kernels);
                ASSERT_NE(nullptr, kernels);

                // Equal chunks, and chunks that shrink towards the end.
                for (const bool shrinking : {false, true}) {
                    SCOPED_TRACE(shrinking ? "shrinking chunks" : "equal chunks");
                    std::vector<K3MeshCPUSkinningSlice> chunks(runs.size());
                    K3MeshCPUSkinningShare share;
                    share.mChunkCount =
                        shrinking ? CutCPUSkinningChunks(*data, uint32_t(chunks.size()), 150, chunks.data())
                                  : SplitCPUSkinningRuns(*data, uint32_t(chunks.size()), 150, chunks.data());
                    share.mpChunks = chunks.data();
                    ASSERT_GT(share.mChunkCount, 8u);
                    std::vector<uint8_t> got(want.size(), kGuard);
                    std::vector<Taker> threads(workers,
                                                {kernels, data.Get(), matrices.data(), got.data(), &share});
                    std::vector<JobHandleBase> jobs;
                    for (uint32_t k = 1; k < workers; ++k)
                        jobs.push_back(JobScheduler::Get()->SubmitGenericJob(skin, &threads[k], 1, 0, 0.0f, 0, 0));
                    skin(&threads[0], nullptr);
                    JobScheduler::Get()->Wait(JobHandleBase::Combine(jobs.data(), uint32_t(jobs.size())), nullptr);
                    EXPECT_EQ("", FirstDifference(want, got, set.mDestinationStride));
                }
            }
    }
}

} // namespace
