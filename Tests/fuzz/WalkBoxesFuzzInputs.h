#pragma once

// What the walk-box fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a "wbox" file.
// Whatever the read gives, the walk boxes hold together: every corner names
// a vertex, every pool index names an entry, every neighbour names a
// triangle whose edge joins the same two vertices back, and the queries
// answer without leaving the mesh. A clean read is written back and read
// again, and the second file must equal the first.

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/scene/WalkBoxes.h"

#include "../metastream/MetaStreamTestSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace WalkBoxesFuzz {

using MetaStreamTest::Bytes;

inline void DescribeTypes() {
    GetMetaClassDescription<WalkBoxes>();
}

inline bool ReadWalkBoxes(const Bytes& bytes, WalkBoxes& boxes) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return false;
    const int32_t result = MetaSerializeFull(&stream, &boxes, GetMetaClassDescription<WalkBoxes>());
    const bool clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return clean;
}

inline bool HoldsTogether(const WalkBoxes& boxes) {
    const int32_t tris = boxes.GetNumTris();
    const int32_t verts = boxes.GetNumVerts();
    const int32_t pool = boxes.mNormals.GetSize();
    if (boxes.mQuads.GetSize() != 0)
        return false;
    for (int32_t t = 0; t < tris; ++t) {
        const WalkBoxes::Tri& tri = boxes.mTris[t];
        if (tri.mNormal < 0 || tri.mNormal >= pool)
            return false;
        for (int32_t k = 0; k < 3; ++k) {
            const WalkBoxes::Edge& edge = tri.mEdgeInfo[k];
            if (tri.mVerts[k] < 0 || tri.mVerts[k] >= verts || tri.mVertOffsets[k] < 0 ||
                tri.mVertOffsets[k] >= pool || edge.mEdgeDir < 0 || edge.mEdgeDir >= pool)
                return false;
            if (edge.mEdgeDest == -1)
                continue;
            if (edge.mEdgeDest < 0 || edge.mEdgeDest >= tris || edge.mEdgeDest == t || edge.mEdgeDestEdge < 0 ||
                edge.mEdgeDestEdge > 2)
                return false;
            const WalkBoxes::Edge& back = boxes.mTris[edge.mEdgeDest].mEdgeInfo[edge.mEdgeDestEdge];
            const bool bSame = (back.mV1 == edge.mV1 && back.mV2 == edge.mV2) ||
                               (back.mV1 == edge.mV2 && back.mV2 == edge.mV1);
            if (!bSame)
                return false;
        }
    }
    return true;
}

// Queries from a few points; the found triangle must exist.
inline bool QueriesAnswer(const WalkBoxes& boxes) {
    const Vector3 points[] = {{0, 0, 0}, {1, 5, 1}, {-3, -2, 7}};
    for (const Vector3& point : points) {
        const int32_t found = boxes.FindTriangle(point);
        if (found < -1 || found >= boxes.GetNumTris())
            return false;
        Vector3 out;
        boxes.ProjectOntoWalkBoxes(point, 0.25f, out, false, -1.0f);
        boxes.ProjectOntoWalkBoxes(point, 0.0f, out, true, 1.0f);
        boxes.RayCast(point, {0.3f, -1, 0.2f}, 0.0f, out, false, -1.0f);
        for (int32_t t = 0; t < boxes.GetNumTris() && t < 4; ++t) {
            Vector3 start, end;
            boxes.GetPortal(t, 0, 0.1f, start, end);
            boxes.ClampPointToTri(t, point, 0.1f, &out, false);
        }
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadWalkBoxesInput(const uint8_t* data, size_t size) {
    WalkBoxes first;
    const bool clean = ReadWalkBoxes(Bytes(data, data + size), first);
    if (!HoldsTogether(first) || !QueriesAnswer(first))
        return false;
    if (!clean)
        return true;
    const Bytes written = MetaStreamTest::WriteObject(first);
    WalkBoxes second;
    return !written.empty() && ReadWalkBoxes(written, second) && HoldsTogether(second) &&
           MetaStreamTest::WriteObject(second) == written;
}

// A "wbox" file written from the stored layout, without the engine: the
// name in a block; the triangles in a block, each its material in a block,
// flags, normal, quad buddy and radius, then its corners, edges, corner
// offsets and scales each in a block of their own; the vertices (flags and
// position) in a block; the normal pool in a block; the quads in a block,
// each its four corners in a block. The fields a load rebuilds hold what an
// unbuilt triangle holds: normal 0 of a one-entry pool, edges running
// corner to corner with no neighbour, scale 1.
struct StoredTri {
    int32_t mMaterial = 1;
    uint32_t mFlags = 0;
    int32_t mQuadBuddy = -1;
    std::array<int32_t, 3> mCorners = {};
    float mEdgeRadius = 0.0f;   // every edge's, kept as stored
};

struct StoredVert {
    uint32_t mFlags = 0;
    Vector3 mPos;
};

struct StoredWalkBoxes {
    const char* mpName = "";
    std::vector<StoredVert> mVerts;
    std::vector<StoredTri> mTris;
    std::vector<std::array<int32_t, 4>> mQuads;
};

inline Bytes WriteStoredWalkBoxes(const StoredWalkBoxes& boxes) {
    using MetaStreamTest::ByteWriter;
    ByteWriter tris;
    tris.I32(int32_t(boxes.mTris.size()));
    for (const StoredTri& tri : boxes.mTris) {
        tris.Block(ByteWriter().I32(tri.mMaterial).bytes);
        tris.U32(tri.mFlags).I32(0).I32(tri.mQuadBuddy).F32(0.0f);
        ByteWriter corners, edges, offsets, scales;
        for (size_t k = 0; k < 3; ++k) {
            corners.I32(tri.mCorners[k]);
            edges.I32(tri.mCorners[k]).I32(tri.mCorners[(k + 1) % 3]).I32(-1).I32(0).I32(0).F32(tri.mEdgeRadius);
            offsets.I32(0);
            scales.F32(1.0f);
        }
        tris.Block(corners.bytes).Block(edges.bytes).Block(offsets.bytes).Block(scales.bytes);
    }
    ByteWriter verts;
    verts.I32(int32_t(boxes.mVerts.size()));
    for (const StoredVert& vert : boxes.mVerts)
        verts.U32(vert.mFlags).F32(vert.mPos.x).F32(vert.mPos.y).F32(vert.mPos.z);
    ByteWriter quads;
    quads.I32(int32_t(boxes.mQuads.size()));
    for (const std::array<int32_t, 4>& quad : boxes.mQuads)
        quads.Block(ByteWriter().I32(quad[0]).I32(quad[1]).I32(quad[2]).I32(quad[3]).bytes);
    ByteWriter body;
    body.Block(ByteWriter().Str(boxes.mpName).bytes).Block(tris.bytes).Block(verts.bytes);
    body.Block(ByteWriter().I32(1).F32(0.0f).F32(1.0f).F32(0.0f).bytes).Block(quads.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// Walk boxes as the stored layout has them: empty; a square stored as a
// quad; two triangles of gravel and wood meeting along their diagonal, with
// a third of their own switched off; a slope with a triangle whose corners
// lie on one line, beside a vertex split off another.
inline std::vector<StoredWalkBoxes> StoredWalkBoxSets() {
    StoredWalkBoxes empty;
    StoredWalkBoxes square;
    square.mpName = "square.wbox";
    square.mVerts = {{0, {0, 0, 0}}, {0, {0, 0, 1}}, {0, {1, 0, 0}}, {0, {1, 0, 1}}};
    square.mQuads = {{0, 1, 2, 3}};
    StoredWalkBoxes pair;
    pair.mpName = "pair.wbox";
    pair.mVerts = {{0, {0, 0, 0}}, {0, {0, 0, 2}}, {0, {2, 0, 0}}, {0, {2, 0, 2}},
                   {0, {5, 0, 5}}, {0, {5, 0, 6}}, {0, {6, 0, 5}}};
    pair.mTris = {{8, 0, 1, {0, 1, 2}, 0.5f}, {18, 0x800, 0, {3, 2, 1}, 0.25f}, {1, 0x20, -1, {4, 5, 6}, 0.0f}};
    StoredWalkBoxes slope;
    slope.mpName = "slope.wbox";
    slope.mVerts = {{0, {0, 0, 0}}, {0x4, {0, 2, 2}}, {0, {2, 0, 0}}, {0x1, {1, 0, 0}}};
    slope.mTris = {{6, 0, -1, {0, 1, 2}, 2.0f}, {5, 0x1, -1, {0, 3, 2}, 0.0f}};
    return {empty, square, pair, slope};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredWalkBoxSets(), WriteStoredWalkBoxes);
}

} // namespace WalkBoxesFuzz
