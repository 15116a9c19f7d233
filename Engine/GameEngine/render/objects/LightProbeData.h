#pragma once

// The light-probe resource ("probe"): baked ambient light at a set of probe
// points as nine spherical-harmonic coefficients per colour channel, the
// tetrahedra that fill the space between the points, and outer cells that
// sweep the hull's triangles outwards along per-point hull rays.
//
// Everything lives in one packed block: tetrahedra, then vertices, then hull
// rays, then the probes' coefficients, back to back, little-endian, exactly
// as stored. Corner indices and counts are checked when the block is read, so
// sampling never indexes outside it. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class LightProbeData;
class MetaStream;
template <>
struct MetaClassBuilder<LightProbeData>;

class LightProbeData {
public:
    static constexpr const char* kExtension = "probe";
    static constexpr int32_t kCurrentVersion = 1;
    static constexpr uint32_t kBlockAlignment = 32;
    static constexpr int32_t kCoefficientCount = 9;
    // Corner 3 of an outer cell: its sweep is solved as a quadratic or a cubic.
    static constexpr uint16_t kOuterQuadratic = 0xFFFE;
    static constexpr uint16_t kOuterCubic = 0xFFFF;
    // A stored coefficient times this is its value (32767 -> 32.0).
    static constexpr float kCoefficientScale = 32.0f / 32767.0f;

    struct PackedTetrahedron {
        float mMatrix[12];          // three rows of four
        int32_t mNeighbours[4];     // neighbour k lies across the face opposite corner k
        uint16_t mCorners[4];       // corner 3 is kOuterQuadratic or kOuterCubic for an outer cell
    };
    struct PackedProbeSH {
        int16_t mRed[kCoefficientCount];
        int16_t mGreen[kCoefficientCount];
        int16_t mBlue[kCoefficientCount];
        int16_t mPad;
    };
    static constexpr uint32_t kTetrahedronBytes = 72;
    static constexpr uint32_t kPointBytes = 12;
    static constexpr uint32_t kProbeSHBytes = 56;
    static constexpr uint64_t kBytesPerTetrahedron = kTetrahedronBytes;
    // A vertex, a hull ray and the coefficients of one probe.
    static constexpr uint64_t kBytesPerProbe = 2 * kPointBytes + kProbeSHBytes;

    // The records of the older member-wise form.
    struct Tetrahedra {
        SArray<int32_t, 4> mPointIndex;
        SArray<int32_t, 4> mNeighbourIndex;
        Matrix4 mMatrix;
    };
    struct ProbeSH {
        SArray<float, kCoefficientCount> mRed;
        SArray<float, kCoefficientCount> mGreen;
        SArray<float, kCoefficientCount> mBlue;
    };
    // The four lists an older file stores instead of the block, under the
    // member names "mTetrahedra", "mVertices", "mHullRays" and "mProbeSH".
    struct OlderForm {
        DCArray<Tetrahedra> mTetrahedra;
        DCArray<Vector3> mVertices;
        DCArray<Vector3> mHullRays;
        DCArray<ProbeSH> mProbeSH;
    };

    // What a sampling object keeps between samples so that the next walk
    // starts where the last one ended.
    struct SampleState {
        Vector4 mCoefficients[kCoefficientCount] = {Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1),
                                                    Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1),
                                                    Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1)};
        float mWeights[4] = {};
        int32_t mTetrahedron = -1;   // -1 before the first sample
    };

    LightProbeData() = default;
    ~LightProbeData() { Clear(); }
    // A copy gets a block of its own (none when no memory is left).
    LightProbeData(const LightProbeData& other);
    LightProbeData& operator=(const LightProbeData&) = delete;

    // Frees the block and empties every member.
    void Clear();

    // A block for the counts, zero-filled; false (and nothing held) when the
    // counts are negative, the size overflows or no memory is left.
    bool Allocate(int32_t tetrahedraCount, int32_t probeCount);

    // Builds the block from the older member-wise form: one probe per set of
    // coefficients, the matrix rows are the first three columns, corners are
    // cut to 16 bits, coefficients are clamped to +-32 and quantised. False
    // when a probe lacks its vertex or hull ray or a corner lies outside the
    // points (nothing held then).
    bool ConvertOlderForm(const OlderForm& older);

    // The first tetrahedron with a corner outside the points (corner 3 may
    // also mark an outer cell); -1 when every corner names a point.
    int32_t FindBadCorner() const;

    // Blends the coefficients of the cell that holds `position` into the
    // state; see the .cpp for the walk.
    void Sample(const Vector3& position, SampleState& state) const;

    // Meta operation 74 (serialize) and 22 (the name).
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);
    static int32_t SetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* name);

    int32_t GetTetrahedraCount() const { return mTetrahedraCount; }
    int32_t GetProbeCount() const { return mProbeCount; }
    uint32_t GetBlockSize() const { return mBlockSize; }
    const PackedTetrahedron* GetTetrahedra() const { return mpTetrahedra; }
    const Vector3* GetVertices() const { return mpVertices; }
    const Vector3* GetHullRays() const { return mpHullRays; }
    const PackedProbeSH* GetProbeSH() const { return mpProbeSH; }
    PackedTetrahedron* GetTetrahedra() { return mpTetrahedra; }
    Vector3* GetVertices() { return mpVertices; }
    Vector3* GetHullRays() { return mpHullRays; }
    PackedProbeSH* GetProbeSH() { return mpProbeSH; }

    String mName;
    int32_t mVersion = kCurrentVersion;   // 0: read from the older member-wise form

private:
    friend struct MetaClassBuilder<LightProbeData>;

    // Stored members; they always describe the block held.
    int32_t mTetrahedraCount = 0;
    int32_t mProbeCount = 0;
    // Frees the block and zeroes the counts and section pointers.
    void ReleaseBlock();
    // Weights of point p in one cell: four for a tetrahedron, three (and 0)
    // for an outer cell, (0, 0, 0, -1) behind an outer cell's hull triangle.
    void CellWeights(const PackedTetrahedron& cell, const Vector3& p, float (&weights)[4]) const;

    void* mpBlock = nullptr;
    uint32_t mBlockSize = 0;
    PackedTetrahedron* mpTetrahedra = nullptr;
    Vector3* mpVertices = nullptr;
    Vector3* mpHullRays = nullptr;
    PackedProbeSH* mpProbeSH = nullptr;
};

static_assert(sizeof(LightProbeData::PackedTetrahedron) == LightProbeData::kTetrahedronBytes);
static_assert(sizeof(LightProbeData::PackedProbeSH) == LightProbeData::kProbeSHBytes);
static_assert(sizeof(Vector3) == LightProbeData::kPointBytes);

ENGINE_CLASS_TYPE_NAME(LightProbeData);
ENGINE_TYPE_NAME(LightProbeData::Tetrahedra, "struct LightProbeData::Tetrahedra");
ENGINE_TYPE_NAME(LightProbeData::ProbeSH, "struct LightProbeData::ProbeSH");

// mPointIndex, mNeighbourIndex, mMatrix.
template <>
struct MetaClassBuilder<LightProbeData::Tetrahedra> {
    static void Build(MetaClassDescription& description);
};
// mRed, mGreen, mBlue.
template <>
struct MetaClassBuilder<LightProbeData::ProbeSH> {
    static void Build(MetaClassDescription& description);
};

// Extension "probe". mName, mVersion, mTetrahedraCount, mProbeCount, with
// its own serialize (the packed block after the members; an older file's
// four lists are taken up by name and converted) and name operations.
template <>
struct MetaClassBuilder<LightProbeData> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<LightProbeData::Tetrahedra>;
extern template struct DCArrayMeta<LightProbeData::Tetrahedra>;
extern template class DCArray<LightProbeData::ProbeSH>;
extern template struct DCArrayMeta<LightProbeData::ProbeSH>;
