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

// The unit corner: points on the axes and at the origin, one tetrahedron
// and the outer cell across its slanted face.
inline void FillUnitCorner(LightProbeData& probes) {
    probes.mName = "corner.probe";
    probes.Allocate(2, 4);
    const Vector3 vertices[] = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(0, 0, 0)};
    const float s = 1.0f / std::sqrt(3.0f);
    for (int i = 0; i < 4; ++i) {
        probes.GetVertices()[i] = vertices[i];
        probes.GetHullRays()[i] = i < 3 ? Vector3(s, s, s) : Vector3(-s, -s, -s);
        for (int k = 0; k < LightProbeData::kCoefficientCount; ++k)
            probes.GetProbeSH()[i].mRed[k] = int16_t(1000 * (i + 1) + k);
    }
    LightProbeData::PackedTetrahedron& inner = probes.GetTetrahedra()[0];
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::copy(std::begin(identity), std::end(identity), inner.mMatrix);
    const int32_t innerNeighbours[4] = {-1, -1, -1, 1};
    const uint16_t innerCorners[4] = {0, 1, 2, 3};
    std::copy(std::begin(innerNeighbours), std::end(innerNeighbours), inner.mNeighbours);
    std::copy(std::begin(innerCorners), std::end(innerCorners), inner.mCorners);
    LightProbeData::PackedTetrahedron& outer = probes.GetTetrahedra()[1];
    const float sweep[12] = {0, 0, 0, 0, 0, 0, 0, std::sqrt(3.0f), -1, -1, -1, 1};
    std::copy(std::begin(sweep), std::end(sweep), outer.mMatrix);
    const int32_t outerNeighbours[4] = {-1, -1, -1, 0};
    const uint16_t outerCorners[4] = {0, 1, 2, LightProbeData::kOuterQuadratic};
    std::copy(std::begin(outerNeighbours), std::end(outerNeighbours), outer.mNeighbours);
    std::copy(std::begin(outerCorners), std::end(outerCorners), outer.mCorners);
}

// Probe sets as the engine stores them: an empty one and the unit corner.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    LightProbeData empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    LightProbeData corner;
    FillUnitCorner(corner);
    seeds.push_back(MetaStreamTest::WriteObject(corner));
    return seeds;
}

} // namespace LightProbeFuzz
