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

// Walk boxes written by the engine: empty, a square from a quad, two
// triangles meeting along an edge with a third on its own, a slope.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        WalkBoxes empty;
        seeds.push_back(MetaStreamTest::WriteObject(empty));
    }
    {
        WalkBoxes square;
        square.mName = "square.wbox";
        for (const Vector3& pos : {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(1, 0, 1)})
            square.AddVert(pos, true);
        square.mQuads.AddElement()->mVerts = {{0, 1, 2, 3}};
        seeds.push_back(MetaStreamTest::WriteObject(square));
    }
    {
        WalkBoxes pair;
        pair.mName = "pair.wbox";
        pair.AddTriangle({0, 0, 0}, {0, 0, 2}, {2, 0, 0}, false);
        pair.AddTriangle({2, 0, 2}, {2, 0, 0}, {0, 0, 2}, false);
        pair.AddTriangle({5, 0, 5}, {5, 0, 6}, {6, 0, 5}, false);
        pair.SetTriEnabled(2, false);
        seeds.push_back(MetaStreamTest::WriteObject(pair));
    }
    {
        WalkBoxes slope;
        slope.mName = "slope.wbox";
        slope.AddTriangle({0, 0, 0}, {0, 2, 2}, {2, 0, 0}, false);
        slope.AddTriangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, false);
        seeds.push_back(MetaStreamTest::WriteObject(slope));
    }
    return seeds;
}

} // namespace WalkBoxesFuzz
