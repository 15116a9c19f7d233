/*
 * Keeps a set of light probes in a single heap block and blends their coefficients at a point.
 * Allocate sets the counts and the section pointers into that block. Serialize fills it either
 * from the packed bytes that follow the stored members or, for version 0, through ConvertOlderForm
 * from lists that ReadOlderMember collected. Both paths run FindBadCorner before the data is
 * accepted, because Sample and CellWeights index by corner without testing. Sample walks from cell
 * to cell by the signs of CellWeights and remembers the last cell in the caller's state.
 */
#include "GameEngine/render/objects/LightProbeData.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

template class DCArray<LightProbeData::Tetrahedra>;
template struct DCArrayMeta<LightProbeData::Tetrahedra>;
template class DCArray<LightProbeData::ProbeSH>;
template struct DCArrayMeta<LightProbeData::ProbeSH>;

namespace {

// Works in 64 bits so that no pair of non-negative counts overflows: 2 tetrahedra and 5 probes
// give 2 * 72 + 5 * 80 = 544. Callers rule out negative counts first, since the casts would turn
// them into huge values.
uint64_t BlockBytes(int32_t tetrahedraCount, int32_t probeCount) {
    return uint64_t(tetrahedraCount) * LightProbeData::kBytesPerTetrahedron +
           uint64_t(probeCount) * LightProbeData::kBytesPerProbe;
}

// Row r of a three-by-four matrix applied to (p, 1).
float ApplyRow(const float* matrix, int row, const Vector3& p) {
    const float* const r = matrix + 4 * row;
    return r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3];
}

// Row r's first three elements dotted with d.
float DotRow(const float* matrix, int row, const Vector3& d) {
    const float* const r = matrix + 4 * row;
    return r[0] * d.x + r[1] * d.y + r[2] * d.z;
}

// Scales by 1/32, so +-32 spans the whole int16 range. 1.0 becomes 0.03125 * 32767 = 1023.97,
// stored as 1023, which Sample turns back into about 0.999; 40.0 is clamped and stored as 32767,
// which reads back as 32.0.
int16_t QuantiseCoefficient(float value) {
    // NaN lands on 0; the product stays inside int16 and truncates toward zero.
    const float clamped = std::clamp(value * 0.03125f, -1.0f, 1.0f);
    // A NaN passes through the clamp, and converting one to an integer is undefined, so it is
    // tested before the cast.
    return std::isnan(clamped) ? int16_t(0) : int16_t(clamped * 32767.0f);
}

// The markers take the top two 16-bit values, so the index of a real fourth corner can be at most
// 65533.
bool IsOuterCorner(uint16_t corner) {
    return corner == LightProbeData::kOuterQuadratic || corner == LightProbeData::kOuterCubic;
}

} // namespace

// The block refers to its points by index and holds no pointers, so a byte copy is enough once
// Allocate has set this object's own section pointers. If Allocate fails, the copy keeps the name
// and version with zero counts.
LightProbeData::LightProbeData(const LightProbeData& other) : mName(other.mName), mVersion(other.mVersion) {
    if (Allocate(other.mTetrahedraCount, other.mProbeCount) && mBlockSize > 0)
        std::memcpy(mpBlock, other.mpBlock, mBlockSize);
}

void LightProbeData::Clear() {
    ReleaseBlock();
    mName = String();
}

// The four section pointers point into mpBlock and own nothing, so they are reset together with
// it. Calling this with no block held is harmless, which lets Allocate and Serialize call it
// freely.
void LightProbeData::ReleaseBlock() {
    if (mpBlock)
        EngineHeap::Free(mpBlock);
    mpBlock = nullptr;
    mBlockSize = 0;
    mpTetrahedra = nullptr;
    mpVertices = nullptr;
    mpHullRays = nullptr;
    mpProbeSH = nullptr;
    mTetrahedraCount = 0;
    mProbeCount = 0;
}

// Releases the old block first, so every failure leaves the object empty. The counts are set last,
// once the block they describe exists.
bool LightProbeData::Allocate(int32_t tetrahedraCount, int32_t probeCount) {
    ReleaseBlock();
    if (tetrahedraCount < 0 || probeCount < 0)
        return false;
    // The stored size is an int32.
    const uint64_t bytes = BlockBytes(tetrahedraCount, probeCount);
    if (bytes > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    // Two zero counts succeed without a block: every offset below is then 0 and all the section
    // pointers stay null.
    if (bytes > 0) {
        mpBlock = EngineHeap::Alloc(uint32_t(bytes), kBlockAlignment);
        if (!mpBlock)
            return false;
        std::memset(mpBlock, 0, size_t(bytes));
    }
    uint8_t* const base = static_cast<uint8_t*>(mpBlock);
    // Byte offsets of the sections in stored order. With 2 tetrahedra and 5 probes the vertices
    // start at 144, the hull rays at 204 and the coefficients at 264, and the block ends at 544.
    const size_t vertices = size_t(tetrahedraCount) * kTetrahedronBytes;
    const size_t hullRays = vertices + size_t(probeCount) * kPointBytes;
    const size_t probeSH = hullRays + size_t(probeCount) * kPointBytes;
    mpTetrahedra = reinterpret_cast<PackedTetrahedron*>(base);
    mpVertices = reinterpret_cast<Vector3*>(base + vertices);
    mpHullRays = reinterpret_cast<Vector3*>(base + hullRays);
    mpProbeSH = reinterpret_cast<PackedProbeSH*>(base + probeSH);
    mBlockSize = uint32_t(bytes);
    mTetrahedraCount = tetrahedraCount;
    mProbeCount = probeCount;
    return true;
}

// Looks only at corners. Neighbour indices are not covered here; Sample tests each one before
// stepping to it.
int32_t LightProbeData::FindBadCorner() const {
    const uint32_t points = uint32_t(mProbeCount);
    for (int32_t i = 0; i < mTetrahedraCount; ++i) {
        const uint16_t* const corners = mpTetrahedra[i].mCorners;
        if (corners[0] >= points || corners[1] >= points || corners[2] >= points)
            return i;
        // The markers are far above most point counts, so a fourth corner is bad only when it is
        // neither a point nor a marker. The first three corners must be points even in an outer
        // cell.
        if (corners[3] >= points && !IsOuterCorner(corners[3]))
            return i;
    }
    return -1;
}

// Takes its counts from the lists themselves, not from the stored count members. Vertices and hull
// rays beyond the number of coefficient sets are dropped.
bool LightProbeData::ConvertOlderForm(const OlderForm& older) {
    // Each set of coefficients is a probe; its vertex and hull ray share its index.
    const int32_t points = older.mProbeSH.GetSize();
    if (older.mVertices.GetSize() < points || older.mHullRays.GetSize() < points ||
        !Allocate(older.mTetrahedra.GetSize(), points))
        return false;
    for (int32_t i = 0; i < mTetrahedraCount; ++i) {
        const Tetrahedra& from = older.mTetrahedra[i];
        PackedTetrahedron& to = mpTetrahedra[i];
        // Packed row r takes At(0, r) to At(3, r). The last of these lands at index 4 * r + 3, the
        // term that ApplyRow adds unscaled and DotRow leaves out.
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 4; ++k)
                to.mMatrix[4 * row + k] = from.mMatrix.At(k, row);
        for (int k = 0; k < 4; ++k) {
            to.mNeighbours[k] = from.mNeighbourIndex[k];
            // Cutting to 16 bits also maps the negative markers: -1 becomes 0xFFFF (kOuterCubic)
            // and -2 becomes 0xFFFE (kOuterQuadratic).
            to.mCorners[k] = uint16_t(from.mPointIndex[k]);
        }
    }
    for (int32_t i = 0; i < points; ++i) {
        mpVertices[i] = older.mVertices[i];
        mpHullRays[i] = older.mHullRays[i];
        const ProbeSH& from = older.mProbeSH[i];
        for (int k = 0; k < kCoefficientCount; ++k) {
            mpProbeSH[i].mRed[k] = QuantiseCoefficient(from.mRed[k]);
            mpProbeSH[i].mGreen[k] = QuantiseCoefficient(from.mGreen[k]);
            mpProbeSH[i].mBlue[k] = QuantiseCoefficient(from.mBlue[k]);
        }
        mpProbeSH[i].mPad = 0;
    }
    // Checked on the packed corners, after the cut to 16 bits, because those are the values Sample
    // will index with.
    if (FindBadCorner() >= 0) {
        ReleaseBlock();
        return false;
    }
    return true;
}

// A negative weight k tells Sample to leave through the face opposite corner k. In an ordinary
// tetrahedron the matrix rows turn the offset from corner 3 into the first three weights and the
// fourth is the rest up to 1, so at corner 3 itself the result is (0, 0, 0, 1).
void LightProbeData::CellWeights(const PackedTetrahedron& cell, const Vector3& p, float (&weights)[4]) const {
    const float* const m = cell.mMatrix;
    if (!IsOuterCorner(cell.mCorners[3])) {
        const Vector3 d = p - mpVertices[cell.mCorners[3]];
        weights[0] = DotRow(m, 0, d);
        weights[1] = DotRow(m, 1, d);
        weights[2] = DotRow(m, 2, d);
        weights[3] = 1.0f - weights[0] - weights[1] - weights[2];
        return;
    }
    const Vector3 q0 = mpVertices[cell.mCorners[0]];
    const Vector3 q1 = mpVertices[cell.mCorners[1]];
    const Vector3 q2 = mpVertices[cell.mCorners[2]];
    const float behind[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    // The winding of corners 0, 1, 2 gives the triangle's outward side. A point on the other side
    // gets -1 for weight 3, which sends the walk through face 3.
    if ((q1 - q0).Cross(q2 - q0).Dot(p - q0) < 0.0f) {
        std::copy(std::begin(behind), std::end(behind), weights);
        return;
    }
    // How far along the hull rays the triangle moves to pass through p.
    const float f = ApplyRow(m, 0, p), h = ApplyRow(m, 1, p), i = ApplyRow(m, 2, p);
    float roots[3] = {0.0f, 0.0f, 0.0f};
    // For a quadratic both root slots are looked at; for a cubic the solver's return value says
    // how many of the three are. Slots start at 0 so that none is read uninitialised.
    int considered = 2;
    if (cell.mCorners[3] == kOuterQuadratic)
        SolveQuadratic(f, h, i, roots[0], roots[1]);
    else
        considered = SolveCubic(i, h, f, 1.0f, roots[0], roots[1], roots[2]);
    // Picks the smallest root that is not negative, as the triangle only sweeps outwards: roots
    // -0.5, 2.0 and 0.75 give 0.75. With no such root t stays FLT_MAX, and if the products below
    // overflow because of it, the test on d catches that.
    float t = considered > 0 && roots[0] >= 0.0f ? roots[0] : FLT_MAX;
    for (int k = 1; k < considered; ++k)
        if (roots[k] >= 0.0f && roots[k] <= t)
            t = roots[k];
    const Vector3 moved0 = q0 + mpHullRays[cell.mCorners[0]] * t;
    const Vector3 e0 = q1 + mpHullRays[cell.mCorners[1]] * t - moved0;
    const Vector3 e1 = q2 + mpHullRays[cell.mCorners[2]] * t - moved0;
    const Vector3 q = p - moved0;
    const float e00 = e0.Dot(e0), e11 = e1.Dot(e1), e10 = e1.Dot(e0);
    const float d = e11 * e00 - e10 * e10;
    // A triangle that collapsed to a line or a point holds nothing.
    if (!(std::fabs(d) > 0.0f) || !std::isfinite(d)) {
        std::copy(std::begin(behind), std::end(behind), weights);
        return;
    }
    const float qe0 = q.Dot(e0), qe1 = q.Dot(e1);
    // Solves for p's barycentric coordinates in the moved triangle. For p at the moved corner 1, q
    // equals e0, so weight 1 is (e00 * e11 - e10 * e10) / d = 1 and the other two are 0.
    weights[1] = (qe0 * e11 - qe1 * e10) / d;
    weights[2] = (qe1 * e00 - qe0 * e10) / d;
    weights[0] = 1.0f - weights[1] - weights[2];
    weights[3] = 0.0f;
}

// The walk starts at the state's last cell and steps towards the point
// through the face of the most negative weight, at most once per tetrahedron.
// Stepping back to the cell just left stops at the current one; a neighbour
// outside the set means the point lies in no cell. A walk that runs out of
// steps evaluates the cell it ended in.
void LightProbeData::Sample(const Vector3& position, SampleState& state) const {
    // Reset ahead of the early returns, so a point in no cell does not keep the previous sample's
    // light. The state's weights and cell index are written only at the end and keep their old
    // values in that case.
    for (Vector4& coefficient : state.mCoefficients)
        coefficient = Vector4();
    if (mTetrahedraCount <= 0)
        return;
    // A remembered index may be -1 or come from a larger set; either way the walk starts at cell
    // 0.
    int32_t current = state.mTetrahedron >= 0 && state.mTetrahedron < mTetrahedraCount ? state.mTetrahedron : 0;
    int32_t previous = current;
    float w[4] = {};
    bool settled = false;
    for (int32_t step = 0; step < mTetrahedraCount && !settled; ++step) {
        CellWeights(mpTetrahedra[current], position, w);
        // Zero counts as inside, so a point on a shared face stays in the cell that is tested
        // first.
        if (w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f)
            break;
        // Finds the index of the smallest weight, with ties going to the higher index. Weights
        // (0.6, -0.3, 0.8, -0.1) give face 1.
        int face = 3;
        if (w[1] > w[0] && w[2] > w[0] && w[3] > w[0])
            face = 0;
        else if (w[2] > w[1] && w[3] > w[1])
            face = 1;
        else if (w[3] > w[2])
            face = 2;
        const int32_t next = mpTetrahedra[current].mNeighbours[face];
        // Two adjacent cells can each place a point near their shared face in the other through
        // rounding. Stopping here keeps the walk from bouncing between them, and w already belongs
        // to the current cell.
        if (next == previous) {
            settled = true;
        } else if (next < 0 || next >= mTetrahedraCount) {
            return;
        } else {
            previous = current;
            current = next;
            // After the last permitted step w still holds the weights of the cell just left, so
            // they are worked out again for the cell that is blended below.
            if (step + 1 == mTetrahedraCount)
                CellWeights(mpTetrahedra[current], position, w);
        }
    }
    const PackedTetrahedron& cell = mpTetrahedra[current];
    // The fourth corner of an outer cell is a marker and must not be used as a probe index.
    const int corners = IsOuterCorner(cell.mCorners[3]) ? 3 : 4;
    for (int c = 0; c < corners; ++c) {
        // Negative and NaN weights count as 0.
        const float v = (w[c] > 0.0f ? w[c] : 0.0f) * kCoefficientScale;
        const PackedProbeSH& sh = mpProbeSH[cell.mCorners[c]];
        for (int k = 0; k < kCoefficientCount; ++k) {
            Vector4& out = state.mCoefficients[k];
            out.x += v * float(sh.mRed[k]);
            out.y += v * float(sh.mGreen[k]);
            out.z += v * float(sh.mBlue[k]);
        }
    }
    // Stores the weights as computed, so they may include the negative ones that the blend counted
    // as 0.
    std::copy(std::begin(w), std::end(w), state.mWeights);
    state.mTetrahedron = current;
}

namespace {

// Takes up the four lists of an older file into the older form given as
// user data; any other member the running type lacks is left to the default.
bool ReadOlderMember(MetaStream* stream, const MetaStoredMember& member, void* userData) {
    // userData must be the OlderForm that Serialize passed along with this handler.
    LightProbeData::OlderForm& older = *static_cast<LightProbeData::OlderForm*>(userData);
    const struct {
        const char* name;
        void* list;
        MetaClassDescription* type;
    } lists[] = {
        {"mTetrahedra", &older.mTetrahedra, GetMetaClassDescription<DCArray<LightProbeData::Tetrahedra>>()},
        {"mVertices", &older.mVertices, GetMetaClassDescription<DCArray<Vector3>>()},
        {"mHullRays", &older.mHullRays, GetMetaClassDescription<DCArray<Vector3>>()},
        {"mProbeSH", &older.mProbeSH, GetMetaClassDescription<DCArray<LightProbeData::ProbeSH>>()},
    };
    if (!member.mpName)
        return false;
    for (const auto& list : lists) {
        // The name and the type's hash must both match. A list stored under a known name but with
        // another element type is not read into memory of the wrong layout.
        if (std::strcmp(member.mpName, list.name) != 0 || member.mTypeSymbolCrc != list.type->mHash.GetCRC())
            continue;
        if (PerformMetaOperation(list.list, list.type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream) !=
            eMetaOp_Succeed)
            stream->SetError();
        // The member counts as taken even when reading it failed; the failure is carried by the
        // stream's error flag.
        return true;
    }
    return false;
}

} // namespace

// Writing emits the described members and then the raw block. Reading takes the members first,
// because the counts among them give the block's size, and then either converts the older lists or
// reads and checks the block. A refused read leaves no block and zero counts.
int32_t LightProbeData::Serialize(MetaStream* stream, MetaClassDescription* description,
                                  MetaMemberDescription* member) {
    // What is written is always the packed form, so an object converted from version 0 is stamped
    // with the current version.
    if (stream->IsWriting())
        mVersion = kCurrentVersion;
    // The member pass overwrites the counts, which would then no longer describe a block that was
    // still held.
    if (stream->IsReading())
        ReleaseBlock();
    OlderForm older;
    if (!stream->PushMissingMemberHandler(&ReadOlderMember, &older))
        return eMetaOp_Fail;
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    // The handler's user data is the local `older`, so it is removed before any later return can
    // end that object's life.
    stream->PopMissingMemberHandler();
    if (stream->IsWriting()) {
        if (members != eMetaOp_Succeed || mBlockSize == 0)
            return members;
        return stream->WriteData(mpBlock, mBlockSize) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (!stream->IsReading())
        return members;
    // The counts just read describe no block yet; until one is made for
    // them the object holds none.
    const int32_t tetrahedra = mTetrahedraCount;
    const int32_t probes = mProbeCount;
    // The counts were copied to locals first, because this zeroes the members they were read into.
    ReleaseBlock();
    if (members != eMetaOp_Succeed)
        return members;

    const char* const what = "light probes";
    if (mVersion == 0) {
        if (!ConvertOlderForm(older))
            return stream->RefuseRead(what, "older lists of %d tetrahedra, %d points, %d hull rays and %d probes "
                                      "do not fit together",
                                      older.mTetrahedra.GetSize(), older.mVertices.GetSize(),
                                      older.mHullRays.GetSize(), older.mProbeSH.GetSize());
        stream->SetFlags(MetaStream::eStreamFlag_Converted);
        return eMetaOp_Succeed;
    }
    // Must come before BlockBytes: -1 tetrahedra and 1 probe would wrap around to -72 + 80 = 8
    // bytes and look like a tiny valid block.
    if (tetrahedra < 0 || probes < 0)
        return stream->RefuseRead(what, "negative counts (%d tetrahedra, %d probes)", tetrahedra, probes);
    const uint64_t bytes = BlockBytes(tetrahedra, probes);
    // Tested before allocating, so a damaged count cannot ask for a huge block. 30,000,000
    // tetrahedra alone need 2,160,000,000 bytes, which is above the int32 limit.
    if (bytes > uint64_t(std::numeric_limits<int32_t>::max()) || !stream->RecordsFit(bytes, 1))
        return stream->RefuseRead(what, "%d tetrahedra and %d probes need %llu bytes, more than the stream holds",
                                  tetrahedra, probes, static_cast<unsigned long long>(bytes));
    // Sign and size have been checked by now, so a failure here means the heap had no memory left.
    if (!Allocate(tetrahedra, probes)) {
        stream->SetError();
        return eMetaOp_Fail;
    }
    if (bytes > 0 && stream->ReadData(mpBlock, mBlockSize) != mBlockSize) {
        ReleaseBlock();
        return stream->RefuseRead(what, "the block of %u bytes is cut short", uint32_t(bytes));
    }
    const int32_t bad = FindBadCorner();
    if (bad >= 0) {
        // The corners are copied out because ReleaseBlock frees the tetrahedron they live in
        // before the message is built.
        uint16_t c[4];
        std::copy(std::begin(mpTetrahedra[bad].mCorners), std::end(mpTetrahedra[bad].mCorners), c);
        ReleaseBlock();
        return stream->RefuseRead(what, "tetrahedron %d names corners (%u, %u, %u, %u) of %d probes", bad, c[0],
                                  c[1], c[2], c[3], probes);
    }
    return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Reached through the meta operation installed in Build, so both pointers arrive untyped: object
// must be a LightProbeData and name a String.
int32_t LightProbeData::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    static_cast<LightProbeData*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

namespace {

// Restores the types of the untyped operation arguments and hands over to the member function.
int32_t SerializeLightProbeData(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                void* stream) {
    if (!object || !stream)
        return eMetaOp_Fail;
    return static_cast<LightProbeData*>(object)->Serialize(static_cast<MetaStream*>(stream), description, member);
}

} // namespace

void MetaClassBuilder<LightProbeData>::Build(MetaClassDescription& description) {
    using L = LightProbeData;
    // Static storage keeps these arrays alive after Build returns, for whatever the description
    // retains of them.
    static MetaOperationDescription operations[2]{};
    static MetaMemberDescription members[4];
    MetaClassDescription* const integer = GetMetaClassDescription<int32_t>();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Only these four members go through the member pass. The block size and the section pointers
    // are left out because Allocate derives them from the two counts.
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(L, mName)), 0, GetMetaClassDescription<String>()},
        {"mVersion", uint32_t(offsetof(L, mVersion)), 0, integer},
        {"mTetrahedraCount", uint32_t(offsetof(L, mTetrahedraCount)), 0, integer},
        {"mProbeCount", uint32_t(offsetof(L, mProbeCount)), 0, integer},
    };
#pragma GCC diagnostic pop
    // A member added to the layout needs a slot in the static array as well; this stops the build
    // when the two sizes differ.
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = L::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeLightProbeData);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &L::SetObjectName);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Describes the unpacked record so that the older "mTetrahedra" list can be read; the packed form
// is read as raw bytes and needs no description.
void MetaClassBuilder<LightProbeData::Tetrahedra>::Build(MetaClassDescription& description) {
    using T = LightProbeData::Tetrahedra;
    static MetaMemberDescription members[3];
    MetaClassDescription* const indices = GetMetaClassDescription<SArray<int32_t, 4>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mPointIndex", uint32_t(offsetof(T, mPointIndex)), 0, indices},
        {"mNeighbourIndex", uint32_t(offsetof(T, mNeighbourIndex)), 0, indices},
        {"mMatrix", uint32_t(offsetof(T, mMatrix)), 0, GetMetaClassDescription<Matrix4>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// Describes the older float coefficients, nine per channel, which ConvertOlderForm later quantises
// to int16.
void MetaClassBuilder<LightProbeData::ProbeSH>::Build(MetaClassDescription& description) {
    using P = LightProbeData::ProbeSH;
    static MetaMemberDescription members[3];
    MetaClassDescription* const channel = GetMetaClassDescription<SArray<float, LightProbeData::kCoefficientCount>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mRed", uint32_t(offsetof(P, mRed)), 0, channel},
        {"mGreen", uint32_t(offsetof(P, mGreen)), 0, channel},
        {"mBlue", uint32_t(offsetof(P, mBlue)), 0, channel},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
