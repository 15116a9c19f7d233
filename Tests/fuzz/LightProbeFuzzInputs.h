#pragma once

// What the light-probe fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "probe" file, read into a probe
// set. A read either fails, or gives a set that samples anywhere without
// leaving its block and that writes and reads back to the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "GameEngine/render/objects/LightProbeData.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace LightProbeFuzz {

using MetaStreamTest::Bytes;

// The older layout of a probe set (mName, mVersion and the four lists), as
// its record file would give it; installed while it lives. Other stored
// layouts are not found.
class OlderLayout final : public MetaStoredLayoutService {
public:
    static constexpr uint32_t kVersionCrc = 0xADC1112C;   // printed by make_probes.py

    OlderLayout() {
        mRecord.mTypeSymbolCrc = GetMetaClassDescription<LightProbeData>()->mHash.GetCRC();
        mRecord.mVersionCrc = kVersionCrc;
        mRecord.mbBlocked = true;
        const struct {
            const char* name;
            MetaClassDescription* type;
            bool blocked;
        } members[] = {
            {"mName", GetMetaClassDescription<String>(), true},
            {"mVersion", GetMetaClassDescription<int32_t>(), false},
            {"mTetrahedra", GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>(), true},
            {"mVertices", GetMetaClassDescription<DCArray<Vector3>>(), true},
            {"mHullRays", GetMetaClassDescription<DCArray<Vector3>>(), true},
            {"mProbeSH", GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>(), true},
        };
        for (const auto& m : members) {
            SerializedVersionInfo::MemberDesc member;
            member.mName = m.name;
            member.mTypeName = m.type->mpTypeInfoName;
            member.mTypeSymbolCrc = m.type->mHash.GetCRC();
            member.mbBlocked = m.blocked;
            member.mSize = int32_t(m.type->mClassSize);
            mRecord.mMembers.push_back(member);
        }
    }

    const MetaStoredLayout* RetrieveStoredLayout(uint64_t typeSymbolCrc, uint32_t versionCrc) override {
        return typeSymbolCrc == mRecord.mTypeSymbolCrc && versionCrc == kVersionCrc ? &mRecord : nullptr;
    }

private:
    SerializedVersionInfo mRecord;
    ScopedService<MetaStoredLayoutService> mInstalled{*this};
};

// False when a read breaks the rule above.
inline bool ReadLightProbeInput(const uint8_t* data, size_t size) {
    LightProbeData probes;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), probes) != eMetaOp_Succeed)
        return true;
    // One state walks from point to point, as a moving mesh's does.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 points[] = {Vector3(0, 0, 0), Vector3(0.25f, 0.25f, 0.25f), Vector3(5, -3, 2),
                              Vector3(-1e30f, 1e30f, 0), Vector3(nan, 0, 0)};
    LightProbeData::SampleState state;
    for (const Vector3& point : points) {
        probes.Sample(point, state);
        if (state.mTetrahedron < -1 || state.mTetrahedron >= std::max(probes.GetTetrahedraCount(), 0))
            return false;
    }
    const Bytes written = MetaStreamTest::WriteObject(probes);
    LightProbeData again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// A "probe" file written from the stored layout, without the engine: the
// name in a block, the version and both counts, then the data block
// unblocked: the tetrahedra (three matrix columns, four neighbours, four
// 16-bit corners), the positions, the hull rays and the packed
// coefficients (27 of 16 bits, then a zero).
struct StoredTetrahedron {
    float mColumns[12] = {};
    int32_t mNeighbours[4] = {-1, -1, -1, -1};
    uint16_t mCorners[4] = {};
};

struct StoredProbes {
    const char* mpName = "seed.probe";
    int32_t mVersion = 1;
    std::vector<StoredTetrahedron> mTetrahedra;
    std::vector<Vector3> mPositions;
    std::vector<Vector3> mHullRays;     // one per position
};

// The coefficient k of probe i; red k is 1000 (i + 1) + k.
inline int16_t StoredCoefficient(size_t probe, int k) {
    return int16_t(1000 * int(probe + 1) + k);
}

inline Bytes WriteStoredProbes(const StoredProbes& p) {
    using MetaStreamTest::ByteWriter;
    ByteWriter body;
    body.Block(ByteWriter().Str(p.mpName).bytes);
    body.I32(p.mVersion).I32(int32_t(p.mTetrahedra.size())).I32(int32_t(p.mPositions.size()));
    for (const StoredTetrahedron& t : p.mTetrahedra) {
        for (const float v : t.mColumns)
            body.F32(v);
        for (const int32_t n : t.mNeighbours)
            body.I32(n);
        for (const uint16_t c : t.mCorners)
            body.U16(c);
    }
    for (const std::vector<Vector3>* list : {&p.mPositions, &p.mHullRays})
        for (const Vector3& v : *list)
            body.F32(v.x).F32(v.y).F32(v.z);
    for (size_t i = 0; i < p.mPositions.size(); ++i) {
        for (int k = 0; k < 27; ++k)
            body.U16(uint16_t(StoredCoefficient(i, k)));
        body.U16(0);
    }
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Probe sets as the stored layout has them: an empty one, and the unit
// corner: points on the axes and at the origin, one tetrahedron and the
// outer cell across its slanted face; the corner again as version 2, and
// with a fifth probe no cell uses.
inline std::vector<StoredProbes> StoredProbeSets() {
    StoredProbes empty;
    empty.mpName = "empty.probe";
    StoredProbes corner;
    corner.mpName = "corner.probe";
    const float s = 1.0f / std::sqrt(3.0f);
    corner.mPositions = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0, 0, 0)};
    corner.mHullRays = {Vector3(s, s, s), Vector3(s, s, s), Vector3(s, s, s), Vector3(-s, -s, -s)};
    corner.mTetrahedra = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {-1, -1, -1, 1}, {0, 1, 2, 3}},
                          {{0, 0, 0, 0, 0, 0, 0, std::sqrt(3.0f), -1, -1, -1, 1},
                           {-1, -1, -1, 0},
                           {0, 1, 2, uint16_t(LightProbeData::kOuterQuadratic)}}};
    StoredProbes versionTwo = corner;
    versionTwo.mpName = "version_two.probe";
    versionTwo.mVersion = 2;
    StoredProbes fiveProbes = corner;
    fiveProbes.mpName = "five_probes.probe";
    fiveProbes.mPositions.push_back(Vector3(2, 2, 2));
    fiveProbes.mHullRays.push_back(Vector3(s, s, s));
    return {empty, corner, versionTwo, fiveProbes};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredProbeSets(), WriteStoredProbes);
}

} // namespace LightProbeFuzz
