// Walk boxes: the edge record's description, the defaults of new values,
// the load (quads, refused indices, failed members, derived data rebuilt,
// round trips), neighbours and degenerate triangles, the
// shrunk corners, and the find, clamp, drop and ray-cast queries on small
// meshes worked out by hand.

#include "GameEngine/scene/WalkBoxes.h"

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"

#include "SceneTestSupport.h"
#include "WalkBoxesTestSupport.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../fuzz/WalkBoxesFuzzInputs.h"
#include "../support/ConsoleCapture.h"
#include "../support/MetaExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace WalkBoxesTest {

using SceneTest::Bytes;
using SceneTest::ReadObjectBytes;
using SceneTest::WriteObjectBytes;

using Edges = WalkBoxes::EdgeInfo;

// Checks how WalkBoxes are stored, loaded and queried. The load tests turn objects or hand-written
// layouts into bytes, sometimes patch them, read them into a new object and compare it field by
// field; corners, materials and edge radii have to survive, while normals, neighbours and corner
// scales have to be computed anew. The later tests build meshes in memory and ask them directly.
// Triangles are switched off after the mesh is built and before the query. Many queries start with
// an output of (9, 9, 9), so that an answer left unwritten can be told from one that was written.
class WalkBoxEdges : public SceneTest::SceneFixture {};

TEST_F(WalkBoxEdges, DescriptionStoresEverythingButTheFlags) {
    MetaClassDescription* const description = GetMetaClassDescription<WalkBoxes::Edge>();
    EXPECT_STREQ(description->mpTypeInfoName, "struct WalkBoxes::Edge");
    EXPECT_EQ(description->mMetaOperationsList, nullptr);
    // Vectors compare element by element, so a changed member order fails here just as a missing
    // or extra name does.
    EXPECT_EQ(MetaExpect::MemberNames(description),
              (std::vector<std::string>{"mV1", "mV2", "mEdgeDest", "mEdgeDestEdge", "mEdgeDir", "mMaxRadius"}));
    EXPECT_STREQ(GetMetaClassDescription<Edges>()->mpTypeInfoName, "class SArray<struct WalkBoxes::Edge,3>");
}

TEST_F(WalkBoxEdges, ThreeEdgesRoundTripThroughBothStreams) {
    Edges written;
    // A triangle (4, 9, 2) with a neighbour across its second edge.
    written[0] = {0, 4, 9, -1, 0, 3, 0.5f};
    // The fields stand in the order flags, mV1, mV2, mEdgeDest, mEdgeDestEdge, mEdgeDir,
    // mMaxRadius. This edge has a flag set, so the check for zero flags after reading has
    // something to lose.
    written[1] = {WalkBoxes::Edge::kShared, 9, 2, 17, 2, 5, 1.25f};
    written[2] = {0, 2, 4, -1, 0, 8, 100000.0f};
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        const Bytes bytes = WriteObjectBytes(written, bJson);
        ASSERT_FALSE(bytes.empty());
        Edges read;
        // Sevens in the stored fields expose a member that the reader passes over, since 7 appears
        // in none of the written edges. The flags start at 0 and must stay so.
        for (WalkBoxes::Edge& edge : read)
            edge = {0, 7, 7, 7, 7, 7, 7.0f};
        ASSERT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(read[k].mFlags, 0u);   // held in memory only
            EXPECT_EQ(read[k].mV1, written[k].mV1);
            EXPECT_EQ(read[k].mV2, written[k].mV2);
            EXPECT_EQ(read[k].mEdgeDest, written[k].mEdgeDest);
            EXPECT_EQ(read[k].mEdgeDestEdge, written[k].mEdgeDestEdge);
            EXPECT_EQ(read[k].mEdgeDir, written[k].mEdgeDir);
            // 0.5, 1.25 and 100000 have exact binary values, so they can be compared exactly even
            // after a trip through JSON text.
            EXPECT_EQ(read[k].mMaxRadius, written[k].mMaxRadius);
        }
    }
}

TEST_F(WalkBoxEdges, TruncatedEdgesFailToRead) {
    Edges written;
    Bytes bytes = WriteObjectBytes(written);
    // Keeps the subtraction below from wrapping around, which would ask for an enormous buffer
    // instead of a shorter one.
    ASSERT_GT(bytes.size(), 8u);
    // Cuts the size of one int or float off the tail and leaves everything before it intact, so
    // the read has to notice the end of the data by itself.
    bytes.resize(bytes.size() - 4);
    Edges read;
    EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
}

// Every way the descriptions make a triangle or its edges gives the same
// fixed values, whatever the memory held before.
TEST_F(WalkBoxEdges, NewValuesHaveFixedDefaults) {
    using Tri = WalkBoxes::Tri;
    using Edge = WalkBoxes::Edge;
    // No neighbour is -1 because 0 is a valid triangle index. mEdgeDestEdge may be 0, as it has a
    // meaning only where there is a neighbour.
    const auto expectNewEdge = [](const Edge& edge) {
        EXPECT_EQ(edge.mFlags, 0u);
        EXPECT_EQ(edge.mV1, 0);
        EXPECT_EQ(edge.mV2, 0);
        EXPECT_EQ(edge.mEdgeDest, -1);
        EXPECT_EQ(edge.mEdgeDestEdge, 0);
        EXPECT_EQ(edge.mEdgeDir, 0);
        EXPECT_EQ(edge.mMaxRadius, 0.0f);
    };
    // The normal and the quad buddy are indices too and start at -1. The radius starts at 0 here;
    // it is the load that sets it to 100000.
    const auto expectNewTri = [&](const Tri& tri) {
        EXPECT_EQ(tri.mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eDefault);
        EXPECT_EQ(tri.mFlags, 0u);
        EXPECT_EQ(tri.mNormal, -1);
        EXPECT_EQ(tri.mQuadBuddy, -1);
        EXPECT_EQ(tri.mMaxRadius, 0.0f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(tri.mVerts[k], 0);
            EXPECT_EQ(tri.mVertOffsets[k], 0);
            EXPECT_EQ(tri.mVertScales[k], 0.0f);
            expectNewEdge(tri.mEdgeInfo[k]);
        }
    };
    // Construct by the type's description over memory full of other bytes.
    const auto constructOverUsed = []<class T>(T*, const auto& expect) {
        const MetaObjectOperations& ops = *GetMetaClassDescription<T>()->mpObjectOperations;
        // The type is constructed inside this array, so the array must have the type's alignment
        // as well as its size.
        alignas(T) unsigned char block[sizeof(T)];
        // No expected default consists of 0xA5 bytes, so a field the constructor leaves alone
        // fails its check. Zeroed memory would hide many of them.
        std::memset(block, 0xA5, sizeof(block));
        expect(*static_cast<T*>(ops.mpConstruct(block)));
        // The storage belongs to the stack, so the object is destroyed in place and not deleted.
        ops.mpDestroy(block);
    };
    {
        SCOPED_TRACE("triangle New");
        const MetaObjectOperations& ops = *GetMetaClassDescription<Tri>()->mpObjectOperations;
        void* const made = ops.mpNew();
        ASSERT_NE(made, nullptr);
        expectNewTri(*static_cast<Tri*>(made));
        // Memory from mpNew goes back through mpDelete of the same description, so that allocation
        // and release match.
        ops.mpDelete(made);
    }
    SCOPED_TRACE("Construct");
    // The null pointers carry nothing but the type for the template to deduce; they are not
    // dereferenced.
    constructOverUsed(static_cast<Tri*>(nullptr), expectNewTri);
    constructOverUsed(static_cast<Edge*>(nullptr), expectNewEdge);
    constructOverUsed(static_cast<Edges*>(nullptr), [&](const Edges& edges) {
        for (int k = 0; k < 3; ++k)
            expectNewEdge(edges[k]);
    });
}

using WalkBoxesTestSupport::BuildMesh;
using WalkBoxesTestSupport::Corners;
using WalkBoxesTestSupport::ExpectNear;
using WalkBoxesTestSupport::SquareTris;
using WalkBoxesTestSupport::SquareVerts;
using Tri = WalkBoxes::Tri;

class WalkBoxLoad : public SceneTest::SceneFixture {};

TEST_F(WalkBoxLoad, QuadsBecomeTwoTrianglesAndDerivedDataIsRebuilt) {
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        WalkBoxes written;
        written.mName = "square.wbox";
        for (const Vector3& pos : SquareVerts())
            written.AddVert(pos, true);
        // Vertex 4 lies off the square and serves the stored triangle alone, so the quad's corners
        // and this triangle share just vertices 1 and 3.
        written.AddVert({5, 0, 5}, true);
        written.mQuads.AddElement()->mVerts = {{0, 1, 2, 3}};
        // A stored triangle whose derived fields are nonsense.
        Tri stored;
        // Its first edge runs from 3 to 1. The quad's second triangle (3, 2, 1) closes with the
        // edge from 1 to 3, so the rebuild has a link to find between stored and converted
        // triangles.
        stored.mVerts = {{3, 1, 4}};
        // With three triangles after the load, neither a normal 77 nor a neighbour 9 can be right.
        // If either were still there, the stored value would have been believed.
        stored.mNormal = 77;
        stored.mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eGravel;
        stored.mEdgeInfo[0].mEdgeDest = 9;
        stored.mEdgeInfo[0].mFlags = WalkBoxes::Edge::kShared;
        stored.mVertScales = {{7, 7, 7}};
        written.mTris.PushBack(stored);

        // The quad goes into the stream as it is.
        WalkBoxes copy = written;
        // Writing changes the object it is given, since the quad is converted once it has been
        // written. The copy takes that change and the original stays as built.
        const Bytes bytes = WriteObjectBytes(copy, bJson);
        ASSERT_FALSE(bytes.empty());
        WalkBoxes read;
        ASSERT_EQ(ReadObjectBytes(bytes, read, bJson), eMetaOp_Succeed);

        EXPECT_EQ(read.mName, "square.wbox");
        EXPECT_EQ(read.mQuads.GetSize(), 0);
        ASSERT_EQ(read.GetNumTris(), 3);
        // Stored triangles keep their place in front. The quad (0, 1, 2, 3) follows as (0, 1, 2)
        // and (3, 2, 1), both wound so that their normals point up.
        const Corners expected[] = {{3, 1, 4}, {0, 1, 2}, {3, 2, 1}};
        for (int32_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(read.mTris[t].mVerts[k], expected[t][size_t(k)]);
            ExpectNear(read.GetTriNormal(t), Vector3::Up);
            // The radius is set by the load and not taken from the stream: the stored triangle was
            // written with the default of 0.
            EXPECT_EQ(read.mTris[t].mMaxRadius, 100000.0f);
        }
        // The material is stored data and survives, while triangles made from a quad, which
        // carries no material, get the default one.
        EXPECT_EQ(read.mTris[0].mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eGravel);
        EXPECT_EQ(read.mTris[1].mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eDefault);
        // The conversion pairs no triangles.
        for (const Tri& tri : read.mTris)
            EXPECT_EQ(tri.mQuadBuddy, -1);
        // The stored triangle's edge (3, 1) meets the quad's edge (1, 3).
        EXPECT_EQ(read.mTris[0].mEdgeInfo[0].mEdgeDest, 2);
        EXPECT_EQ(read.mTris[0].mEdgeInfo[0].mEdgeDestEdge, 2);
        // The edge from 1 to 4 has no partner, so the stored nonsense must not be replaced by a
        // chance link, and its flags stay clear.
        EXPECT_EQ(read.mTris[0].mEdgeInfo[1].mEdgeDest, -1);
        EXPECT_EQ(read.mTris[0].mEdgeInfo[1].mFlags, 0u);
        EXPECT_EQ(read.mTris[1].mEdgeInfo[1].mEdgeDest, 2);
        EXPECT_EQ(read.mTris[2].mEdgeInfo[1].mEdgeDest, 1);
        // 7 was the stored scale. It must be gone from the triangles, whatever value the rebuild
        // gives.
        for (const Tri& tri : read.mTris)
            for (const float scale : tri.mVertScales)
                EXPECT_NE(scale, 7.0f);
    }
}

// Quads written from the stored layout: each becomes the triangle at the
// positions of its corners a, b, c and then the one at d, c, b, in quad
// order after the stored triangles, each corner the first stored vertex at
// its position (no vertex added), no quad buddy. Quads whose corners name
// copies of a position meet where their positions do.
TEST_F(WalkBoxLoad, QuadsBecomeTrianglesOnTheFirstVertexAtEachCorner) {
    using WalkBoxesFuzz::StoredWalkBoxes;
    // One directed link: edge number edge of triangle tri leads to triangle dest. A shared edge
    // therefore appears twice, once from either side.
    struct Link {
        int32_t tri, edge, dest;
    };
    struct Case {
        const char* name;
        StoredWalkBoxes stored;
        std::vector<Corners> tris;
        std::vector<Link> links;   // edges that meet another triangle's
    };
    // Two unit cells side by side along x: (0..1) and (1..2).
    StoredWalkBoxes quadsOnly;
    quadsOnly.mpName = "cells.wbox";
    quadsOnly.mVerts = {{0, {0, 0, 0}}, {0, {0, 0, 1}}, {0, {1, 0, 0}}, {0, {1, 0, 1}}, {0, {2, 0, 0}}, {0, {2, 0, 1}}};
    // The second quad starts with the vertices 2 and 3 that end the first, so the cells meet along
    // x = 1 by index alone.
    quadsOnly.mQuads = {{0, 1, 2, 3}, {2, 3, 4, 5}};
    // The same cells, each quad naming its own copies of the shared
    // positions (4 and 5 repeat 1 and 2, 6 repeats 3), after a stored
    // triangle on the far side of the first cell.
    StoredWalkBoxes copies;
    copies.mpName = "copies.wbox";
    copies.mVerts = {{0, {0, 0, 0}}, {0, {0, 0, 1}}, {0, {1, 0, 0}}, {0, {1, 0, 1}}, {0, {0, 0, 1}},
                     {0, {1, 0, 0}}, {0, {1, 0, 1}}, {0, {2, 0, 0}}, {0, {2, 0, 1}}, {0, {-1, 0, 0}}};
    copies.mTris = {{1, 0, -1, {1, 9, 0}, 0.0f}};
    // Corner 4 resolves to vertex 1 and 5 to 2, so the first quad gives (0, 1, 2) and (3, 2, 1).
    // In the second quad 5 becomes 2 and 6 becomes 3, which gives (2, 3, 7) and (8, 7, 3). Left
    // unresolved, the cells would share no edge.
    copies.mQuads = {{0, 4, 5, 3}, {5, 6, 7, 8}};
    const Case cases[] = {
        {"quads only", quadsOnly, {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}, {5, 4, 3}},
         {{0, 1, 1}, {1, 0, 2}, {1, 1, 0}, {2, 0, 1}, {2, 1, 3}, {3, 1, 2}}},
        {"corners repeat stored positions", copies, {{1, 9, 0}, {0, 1, 2}, {3, 2, 1}, {2, 3, 7}, {8, 7, 3}},
         {{0, 2, 1}, {1, 0, 0}, {1, 1, 2}, {2, 0, 3}, {2, 1, 1}, {3, 0, 2}, {3, 1, 4}, {4, 1, 3}}},
    };
    // Captures what the reads print, so that a failed load can show its reason in the assertion
    // message.
    ConsoleCapture console;
    WalkBoxesFuzz::DescribeTypes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes read;
        ASSERT_TRUE(WalkBoxesFuzz::ReadWalkBoxes(WalkBoxesFuzz::WriteStoredWalkBoxes(c.stored), read))
            << console.Text();
        EXPECT_EQ(read.mQuads.GetSize(), 0);
        // The repeated positions stay in the list although no triangle uses them after the
        // conversion. Removing them would renumber the others.
        EXPECT_EQ(read.GetNumVerts(), int32_t(c.stored.mVerts.size()));
        ASSERT_EQ(read.GetNumTris(), int32_t(c.tris.size()));
        for (int32_t t = 0; t < read.GetNumTris(); ++t) {
            SCOPED_TRACE(t);
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(read.mTris[t].mVerts[k], c.tris[size_t(t)][size_t(k)]);
            EXPECT_EQ(read.mTris[t].mQuadBuddy, -1);
        }
        // Gathered by triangle and then by edge, the same order in which the tables are written,
        // so the two lists can be compared entry by entry.
        std::vector<Link> links;
        for (int32_t t = 0; t < read.GetNumTris(); ++t)
            for (int32_t k = 0; k < 3; ++k)
                if (read.mTris[t].mEdgeInfo[k].mEdgeDest >= 0)
                    links.push_back({t, k, read.mTris[t].mEdgeInfo[k].mEdgeDest});
        // The lengths must agree before the loop, which indexes the expected links by the position
        // of the found ones.
        ASSERT_EQ(links.size(), c.links.size());
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].tri, c.links[i].tri) << i;
            EXPECT_EQ(links[i].edge, c.links[i].edge) << i;
            EXPECT_EQ(links[i].dest, c.links[i].dest) << i;
        }
    }
}

// Random quads over positions that merge, nearly merge or never merge (the
// same point, copies of it, steps under and over the tolerance near zero
// and past a float's fine range, signed zeros, huge, infinite and NaN
// coordinates): the conversion gives the vertices and corners that merging
// each corner in turn through AddVert gives.
TEST_F(WalkBoxLoad, QuadsMergeCornersAsAddingEachCornerDoes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The floats next to 12 and 20 are about 9.5e-7 and 1.9e-6 away, so a single step falls on
    // either side of the 1e-6 distance. The two infinities and NaN must stay last, because the
    // finite draws are made by leaving out the last three entries.
    const float coords[] = {0.0f, -0.0f, 1.0f, 1.0f + 4e-7f, 1.0f + 9e-7f, 1.0f + 1.1e-6f, 1.0f - 3e-6f,
                            5e-7f, -5e-7f, 1e-6f, -1e-6f, 2e-6f, 3.9e-6f, 4e-6f, 4.1e-6f, 12.0f,
                            std::nextafter(12.0f, 13.0f), 20.0f, std::nextafter(20.0f, 21.0f), 1e6f,
                            std::nextafter(1e6f, 2e6f), -3e38f, 3e38f, inf, -inf, nan};
    // A fixed seed makes each run draw the same meshes, so a failing round number can be run
    // again.
    std::mt19937 random(7);
    // The count must not be 0, as the remainder would then be undefined. The plain remainder also
    // gives the same numbers with every standard library, which the standard distributions do not
    // promise.
    const auto pick = [&](size_t count) { return size_t(random() % count); };
    for (int32_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        WalkBoxes boxes;
        // At least one vertex, since the quads below pick their corners among them.
        const int32_t verts = 1 + int32_t(pick(60));
        for (int32_t v = 0; v < verts; ++v) {
            // Mostly finite, so most corners have company; some copies.
            const size_t span = pick(4) == 0 ? std::size(coords) : std::size(coords) - 3;
            // v > 0 has to be tested first: for the first vertex there is nothing to copy and pick
            // would be called with 0. Passing true adds the vertex even where another already
            // stands, so vertex indices keep matching v.
            if (v > 0 && pick(3) == 0)
                boxes.AddVert(boxes.mVerts[int32_t(pick(size_t(v)))].mPos, true);
            else
                boxes.AddVert({coords[pick(span)], coords[pick(span)], coords[pick(span)]}, true);
        }
        // Zero is possible, which covers a conversion with nothing to convert.
        const int32_t quads = int32_t(pick(40));
        for (int32_t q = 0; q < quads; ++q) {
            WalkBoxes::Quad& quad = *boxes.mQuads.AddElement();
            // Corners are drawn independently, so a quad may name a vertex twice and give
            // triangles with repeated corners. The conversion has to keep those as well.
            for (int32_t k = 0; k < 4; ++k)
                quad.mVerts[k] = int32_t(pick(size_t(verts)));
        }
        // Taken before the conversion, so both sides start from the same vertices. Its own quads
        // are left alone; the loop below reads those of boxes.
        WalkBoxes expected = boxes;
        for (const WalkBoxes::Quad& quad : boxes.mQuads) {
            const int32_t order[2][3] = {{0, 1, 2}, {3, 2, 1}};
            for (const auto& corners : order) {
                WalkBoxes::Tri& tri = *expected.mTris.AddElement();
                for (int32_t k = 0; k < 3; ++k)
                    tri.mVerts[k] = expected.AddVert(boxes.mVerts[quad.mVerts[corners[k]]].mPos, false);
            }
        }
        boxes.ConvertQuads();
        EXPECT_EQ(boxes.mQuads.GetSize(), 0);
        // Corners that match nothing add vertices, so the count may exceed the number drawn. It is
        // asserted because the loops below index both meshes by it.
        ASSERT_EQ(boxes.GetNumVerts(), expected.GetNumVerts());
        // Compared as bytes because == would go wrong both ways: NaN differs from itself, and -0
        // equals 0 although a different vertex was kept.
        for (int32_t v = 0; v < boxes.GetNumVerts(); ++v)
            EXPECT_EQ(std::memcmp(&boxes.mVerts[v].mPos, &expected.mVerts[v].mPos, sizeof(Vector3)), 0) << v;
        ASSERT_EQ(boxes.GetNumTris(), expected.GetNumTris());
        for (int32_t t = 0; t < boxes.GetNumTris(); ++t)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(boxes.mTris[t].mVerts[k], expected.mTris[t].mVerts[k]) << t << " " << k;
    }
}

// The first bytes of `pattern` in `bytes`, patched to `value`.
bool PatchInt(Bytes& bytes, const std::vector<int32_t>& pattern, size_t which, int32_t value) {
    // The pattern is compared as the raw bytes of four-byte ints in this machine's byte order, so
    // it has to be the layout in which the stream holds them.
    std::vector<uint8_t> needle(pattern.size() * 4);
    std::memcpy(needle.data(), pattern.data(), needle.size());
    // The first occurrence is taken, so a pattern must either be unique in the stream or occur
    // first at the intended place.
    const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    if (found == bytes.end())
        return false;
    // which counts ints from the start of the pattern: with {17, 18, 19} and 2 the value is
    // written 8 bytes in, over the 19. The copy goes through memcpy because the place need not be
    // aligned for an int.
    std::memcpy(&*found + which * 4, &value, 4);
    return true;
}

TEST_F(WalkBoxLoad, VertexIndicesOutsideTheVerticesRefuseTheLoad) {
    // Twenty vertices, a triangle (17, 18, 19) and a quad (19, 18, 17, 16):
    // the corner runs are unique in the stream.
    WalkBoxes written;
    written.mName = "bad.wbox";
    // The vertices form a grid five wide and four deep, i % 5 across and i / 5 in whole numbers
    // along, so no two share a position and none can be merged.
    for (int32_t i = 0; i < 20; ++i)
        written.AddVert({float(i % 5), 0.0f, float(i / 5)}, true);
    Tri tri;
    tri.mVerts = {{17, 18, 19}};
    written.mTris.PushBack(tri);
    written.mQuads.AddElement()->mVerts = {{19, 18, 17, 16}};
    const Bytes good = WriteObjectBytes(written);   // writes the quad, then converts it
    ASSERT_FALSE(good.empty());

    // 20 is the first index past the twenty vertices and -1 the first one before them. The buddy
    // case counts stored triangles alone: there is one, so index 1 is refused even though the quad
    // would have added two more.
    const struct {
        const char* name;
        std::vector<int32_t> pattern;
        size_t which;
        int32_t value;
        const char* message;
    } kCases[] = {
        {"corner past the end", {17, 18, 19}, 2, 20, "triangle 0 corner 2 names vertex 20 of 20"},
        {"negative corner", {17, 18, 19}, 0, -1, "triangle 0 corner 0 names vertex -1 of 20"},
        {"quad corner past the end", {19, 18, 17, 16}, 3, 1000, "quad 0 corner 3 names vertex 1000 of 20"},
        // The triangle's normal and quad buddy, both -1 as written.
        {"quad buddy past the end", {-1, -1}, 1, 1, "triangle 0 names quad buddy 1 of 1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy, so a refusal has a single cause.
        Bytes bytes = good;
        ASSERT_TRUE(PatchInt(bytes, c.pattern, c.which, c.value));
        // Starts before the read and ends with the case, so the text searched below belongs to
        // this load.
        ConsoleCapture console;
        WalkBoxes read;
        EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
        EXPECT_NE(console.Text().find("WalkBoxes: \"bad.wbox\" refused: " + std::string(c.message)),
                  std::string::npos)
            << console.Text();
        // A refused load must not leave a part of the mesh behind, not even members that were read
        // before the bad index was met.
        EXPECT_EQ(read.GetNumTris(), 0);
        EXPECT_EQ(read.GetNumVerts(), 0);
        EXPECT_EQ(read.mQuads.GetSize(), 0);
    }
    // The unpatched bytes load, which ties the refusals above to the patches. The stored triangle
    // and the two from the quad make three.
    WalkBoxes read;
    EXPECT_EQ(ReadObjectBytes(good, read), eMetaOp_Succeed);
    EXPECT_EQ(read.GetNumTris(), 3);
}

// A count the stream cannot hold fails its member's read, which fails the
// whole load and leaves nothing half read.
TEST_F(WalkBoxLoad, AFailingMemberReadFailsTheLoad) {
    WalkBoxes written;
    written.mName = "cut.wbox";
    BuildMesh(written, SquareVerts(), SquareTris());
    // The mesh has two triangles of its own besides this quad, so the stream holds a non-empty
    // list of each kind with a count to damage.
    written.mQuads.AddElement()->mVerts = {{0, 1, 2, 3}};
    const Bytes good = WriteObjectBytes(written);
    ASSERT_FALSE(good.empty());

    // The vertex pattern is searched as ints, so the coordinate 1.0f has to be given by its bit
    // pattern.
    const int32_t kOne = 0x3f800000;   // 1.0f
    const struct {
        const char* name;
        std::vector<int32_t> pattern;   // starts with the count
    } kCases[] = {
        // Two triangles, the first one's material block of 8 bytes holding 1.
        {"triangle count", {2, 8, 1}},
        // Four vertices: flags and (0, 0, 0), then flags and (0, 0, 1).
        {"vertex count", {4, 0, 0, 0, 0, 0, 0, 0, kOne}},
        // One quad: its corner block of 20 bytes.
        {"quad count", {1, 20, 0, 1, 2, 3}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        // The count becomes 2 to the power of 30. It is still a positive int, so a check of the
        // sign alone does not catch it; the read has to fail for lack of data.
        ASSERT_TRUE(PatchInt(bytes, c.pattern, 0, 0x40000000));
        WalkBoxes read;
        // The target already holds a mesh. The empty lists expected below therefore show that the
        // failed load cleared it, which a new object could not show.
        BuildMesh(read, SquareVerts(), SquareTris());
        EXPECT_NE(ReadObjectBytes(bytes, read), eMetaOp_Succeed);
        EXPECT_EQ(read.GetNumTris(), 0);
        EXPECT_EQ(read.GetNumVerts(), 0);
        EXPECT_EQ(read.mNormals.GetSize(), 0);
        EXPECT_EQ(read.mQuads.GetSize(), 0);
    }
    WalkBoxes read;
    EXPECT_EQ(ReadObjectBytes(good, read), eMetaOp_Succeed);
    // Two stored triangles and two from the quad.
    EXPECT_EQ(read.GetNumTris(), 4);
}

// A loaded set saves without quads and reads back the same; saving that
// again gives the same bytes.
TEST_F(WalkBoxLoad, ALoadedSetRoundTripsUnchanged) {
    for (const bool bJson : {false, true}) {
        SCOPED_TRACE(bJson ? "JSON" : "binary");
        WalkBoxes written;
        written.mName = "again.wbox";
        for (const Vector3& pos : SquareVerts())
            written.AddVert(pos, true);
        written.mQuads.AddElement()->mVerts = {{0, 1, 2, 3}};
        // first comes out of the conversion, second out of a plain reload of it. Where they
        // differ, the load changes data that was already in its final form.
        WalkBoxes first, second;
        ASSERT_EQ(ReadObjectBytes(WriteObjectBytes(written, bJson), first, bJson), eMetaOp_Succeed);
        const Bytes saved = WriteObjectBytes(first, bJson);
        ASSERT_EQ(ReadObjectBytes(saved, second, bJson), eMetaOp_Succeed);
        // Comparing bytes also covers stored fields that the checks below do not name.
        EXPECT_EQ(WriteObjectBytes(second, bJson), saved);

        EXPECT_EQ(second.mName, "again.wbox");
        EXPECT_EQ(second.mQuads.GetSize(), 0);
        ASSERT_EQ(second.GetNumTris(), 2);
        // Normals are rebuilt at each load. If they were added to the stored ones, the reloaded
        // list would be longer than the first.
        ASSERT_EQ(second.mNormals.GetSize(), first.mNormals.GetSize());
        for (int32_t t = 0; t < 2; ++t) {
            SCOPED_TRACE(t);
            const Tri& a = first.mTris[t];
            const Tri& b = second.mTris[t];
            EXPECT_EQ(b.mFootstepMaterial.mVal, a.mFootstepMaterial.mVal);
            EXPECT_EQ(b.mFlags, a.mFlags);
            EXPECT_EQ(b.mNormal, a.mNormal);
            EXPECT_EQ(b.mQuadBuddy, a.mQuadBuddy);
            EXPECT_EQ(b.mMaxRadius, 100000.0f);
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(b.mVerts[k], a.mVerts[k]);
                EXPECT_EQ(b.mVertOffsets[k], a.mVertOffsets[k]);
                EXPECT_EQ(b.mVertScales[k], a.mVertScales[k]);
                EXPECT_EQ(b.mEdgeInfo[k].mEdgeDest, a.mEdgeInfo[k].mEdgeDest);
                EXPECT_EQ(b.mEdgeInfo[k].mEdgeDestEdge, a.mEdgeInfo[k].mEdgeDestEdge);
                EXPECT_EQ(b.mEdgeInfo[k].mEdgeDir, a.mEdgeInfo[k].mEdgeDir);
                EXPECT_EQ(b.mEdgeInfo[k].mFlags, a.mEdgeInfo[k].mFlags);
            }
        }
        // The pair joins across the quad's diagonal b-c.
        EXPECT_EQ(second.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
        EXPECT_EQ(second.mTris[1].mEdgeInfo[1].mEdgeDest, 0);
        // The whole flags are compared, so the shared edge carries this flag and no other.
        EXPECT_EQ(second.mTris[0].mEdgeInfo[1].mFlags, WalkBoxes::Edge::kShared);
    }
}

// The fuzzer's seeds, written from the stored layout, load with their
// vertices, corners, materials, flags, quad buddies and edge radii, each
// quad turned into two triangles and the derived data rebuilt; they and the
// saved inputs replay through the fuzzer's own code.
TEST_F(WalkBoxLoad, SeedsAndSavedFuzzInputsHoldTogether) {
    ConsoleCapture console;   // refusals are printed, as in the fuzzer
    WalkBoxesFuzz::DescribeTypes();
    for (const WalkBoxesFuzz::StoredWalkBoxes& stored : WalkBoxesFuzz::StoredWalkBoxSets()) {
        SCOPED_TRACE(stored.mpName);
        const Bytes seed = WalkBoxesFuzz::WriteStoredWalkBoxes(stored);
        WalkBoxes read;
        ASSERT_TRUE(WalkBoxesFuzz::ReadWalkBoxes(seed, read)) << console.Text();
        EXPECT_EQ(read.mName, stored.mpName);
        // Unchanged although quads are converted: in these sets each quad corner finds a stored
        // vertex to use.
        ASSERT_EQ(read.GetNumVerts(), int32_t(stored.mVerts.size()));
        for (size_t v = 0; v < stored.mVerts.size(); ++v) {
            EXPECT_EQ(read.mVerts[int32_t(v)].mFlags, stored.mVerts[v].mFlags);
            EXPECT_EQ(read.mVerts[int32_t(v)].mPos, stored.mVerts[v].mPos);
        }
        EXPECT_EQ(read.mQuads.GetSize(), 0);
        ASSERT_EQ(read.GetNumTris(), int32_t(stored.mTris.size() + 2 * stored.mQuads.size()));
        for (size_t t = 0; t < stored.mTris.size(); ++t) {
            SCOPED_TRACE(t);
            const WalkBoxesFuzz::StoredTri& tri = stored.mTris[t];
            const Tri& got = read.mTris[int32_t(t)];
            EXPECT_EQ(got.mFootstepMaterial.mVal, tri.mMaterial);
            // The degenerate flag is worked out from the positions and may appear during the load,
            // so it is masked out before the comparison with the stored flags.
            EXPECT_EQ(got.mFlags & ~Tri::kDegenerate, tri.mFlags);
            EXPECT_EQ(got.mQuadBuddy, tri.mQuadBuddy);
            EXPECT_EQ(got.mMaxRadius, 100000.0f);
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(got.mVerts[k], tri.mCorners[size_t(k)]);
                // The radius of an edge is kept as stored, unlike the radius of the triangle just
                // checked, which the load sets for itself.
                EXPECT_EQ(got.mEdgeInfo[k].mMaxRadius, tri.mEdgeRadius);
            }
        }
        for (size_t q = 0; q < stored.mQuads.size(); ++q) {
            const std::array<int32_t, 4>& quad = stored.mQuads[q];
            // Each quad gives two triangles after the stored ones, so quad 1 behind three stored
            // triangles starts at 3 + 2 = 5.
            const int32_t first = int32_t(stored.mTris.size() + 2 * q);
            for (int32_t k = 0; k < 3; ++k) {
                EXPECT_EQ(read.mTris[first].mVerts[k], quad[size_t(k)]);
                // 3 - k runs through 3, 2, 1, the corners d, c, b of the second half.
                EXPECT_EQ(read.mTris[first + 1].mVerts[k], quad[size_t(3 - k)]);
            }
        }
        EXPECT_TRUE(WalkBoxesFuzz::ReadWalkBoxesInput(seed.data(), seed.size()));
    }
    // The rebuild links the pair along its diagonal, gives every upward
    // triangle the one normal and flags the slope's flat one.
    const std::vector<Bytes> seeds = WalkBoxesFuzz::MakeSeeds();
    // The tests below pick seeds by position, 2 for the pair and 3 for the slope, so a seed added
    // or moved must be followed up here.
    ASSERT_EQ(seeds.size(), 4u);
    WalkBoxes pair, slope;
    ASSERT_TRUE(WalkBoxesFuzz::ReadWalkBoxes(seeds[2], pair));
    EXPECT_EQ(pair.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
    EXPECT_EQ(pair.mTris[1].mEdgeInfo[1].mEdgeDest, 0);
    EXPECT_EQ(pair.mTris[2].mEdgeInfo[0].mEdgeDest, -1);
    ExpectNear(pair.GetTriNormal(2), Vector3::Up);
    ASSERT_TRUE(WalkBoxesFuzz::ReadWalkBoxes(seeds[3], slope));
    EXPECT_EQ(slope.mTris[0].mFlags & Tri::kDegenerate, 0u);
    EXPECT_NE(slope.mTris[1].mFlags & Tri::kDegenerate, 0u);

    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "walk_boxes");
    // With no inputs the loop below would pass without having checked anything, for instance when
    // the folder is not found.
    ASSERT_FALSE(inputs.empty()) << "no saved inputs under " << ENGINE_FUZZ_INPUTS;
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(WalkBoxesFuzz::ReadWalkBoxesInput(input.bytes.data(), input.bytes.size())) << input.name;
}

TEST(WalkBoxDerived, NeighboursOnlyThroughSharedVertexIndices) {
    // Each edge's neighbour (-1 on the boundary) and the neighbour's edge.
    const struct {
        const char* name;
        std::vector<Vector3> verts;
        std::vector<Corners> tris;
        std::vector<std::array<int32_t, 3>> dests;
        std::vector<std::array<int32_t, 3>> destEdges;
    } kCases[] = {
        {"square", SquareVerts(), SquareTris(), {{-1, 1, -1}, {-1, 0, -1}}, {{0, 1, 0}, {0, 1, 0}}},
        {"same positions, other indices",
         {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}},
         {{0, 1, 2}, {3, 4, 5}},
         {{-1, -1, -1}, {-1, -1, -1}},
         {{0, 0, 0}, {0, 0, 0}}},
        // Three triangles on one edge: the last match in index order wins.
        {"three on one edge",
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}},
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{2, -1, -1}, {2, -1, -1}, {1, -1, -1}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    // On the edge shared by three triangles the links are not mutual: triangle 0 leads to 2, but 2
    // leads to 1. Triangles 0 and 2 also run along it in the same direction, from 0 to 1, and
    // still match, so direction does not decide.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildMesh(boxes, c.verts, c.tris);
        for (size_t t = 0; t < c.tris.size(); ++t)
            for (int32_t k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "triangle " << t << " edge " << k);
                const WalkBoxes::Edge& edge = boxes.mTris[int32_t(t)].mEdgeInfo[k];
                EXPECT_EQ(edge.mV1, c.tris[t][size_t(k)]);
                // The remainder closes the outline: edge 2 runs from corner 2 back to corner 0.
                EXPECT_EQ(edge.mV2, c.tris[t][size_t((k + 1) % 3)]);
                EXPECT_EQ(edge.mEdgeDest, c.dests[t][size_t(k)]);
                // The flag and the index say the same thing and must agree, as code may test
                // either of them.
                EXPECT_EQ((edge.mFlags & WalkBoxes::Edge::kShared) != 0, c.dests[t][size_t(k)] >= 0);
                // Without a neighbour the number of its edge means nothing, and the 0 in the table
                // merely fills the place.
                if (edge.mEdgeDest >= 0) {
                    EXPECT_EQ(edge.mEdgeDestEdge, c.destEdges[t][size_t(k)]);
                }
            }
    }
}

TEST(WalkBoxDerived, CollinearTrianglesAreFlaggedAndNeverFound) {
    const struct {
        const char* name;
        Vector3 third;
        bool bDegenerate;
    } kCases[] = {
        {"in line", {2, 0, 0}, true},
        {"almost in line", {2, 0, 0.001f}, true},
        {"repeated corner", {1, 0, 0}, true},
        {"corner 0 repeated", {0, 0, 0}, true},
        {"corner 0 between the others", {-1, 0, 0}, true},
        {"corner 0 almost between", {-1, 0, 0.001f}, true},
        {"proper", {1, 0, 1}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildMesh(boxes, {{0, 0, 0}, {1, 0, 0}, c.third}, {{0, 1, 2}});
        EXPECT_EQ((boxes.mTris[0].mFlags & Tri::kDegenerate) != 0, c.bDegenerate);
        EXPECT_EQ(boxes.mTris[0].IsDisabled(), c.bDegenerate);
        // In the "almost in line" case the point is really inside: at x = 0.9 the sliver reaches
        // up to z = 0.00045. It is the flag that keeps it from being found.
        EXPECT_EQ(boxes.FindTriangle({0.9f, 1, 0.0001f}), c.bDegenerate ? -1 : 0);
        Vector3 out{9, 9, 9};
        // The point lies right on the first edge, so a proper triangle clamps it without trouble.
        // A degenerate one must refuse and leave the output alone.
        EXPECT_EQ(boxes.ClampPointToTri(0, {0.5f, 1, 0}, 0.0f, &out, false), !c.bDegenerate);
        if (c.bDegenerate) {
            EXPECT_EQ(out, Vector3(9, 9, 9));
        }
        // true includes triangles that are switched off, but it does not bring back degenerate
        // ones.
        EXPECT_EQ(boxes.ProjectOntoWalkBoxes({0.9f, 1, 0.0001f}, 0.0f, out, true, -1.0f), !c.bDegenerate);
    }
}

TEST(WalkBoxDerived, SetVertexPosRebuildsTheDerivedData) {
    WalkBoxes boxes;
    BuildMesh(boxes, {{0, 0, 0}, {0, 0, 1}, {2, 0, 0}}, {{0, 1, 2}});
    // Straightening the triangle makes it degenerate; moving it back up a
    // slope gives it a new normal and moves its floor.
    ASSERT_TRUE(boxes.SetVertexPos(1, {1, 0, 0}));
    EXPECT_NE(boxes.mTris[0].mFlags & Tri::kDegenerate, 0u);
    // The point was inside the original triangle, so a query still working on old data would find
    // it.
    EXPECT_EQ(boxes.FindTriangle({0.5f, 1, 0.1f}), -1);
    // The corners (0, 0, 0), (0, 1, 1) and (2, 0, 0) lie in the plane y = z. That gives the normal
    // (0, 1, -1) before scaling, and a floor height of 0.25 at z = 0.25.
    ASSERT_TRUE(boxes.SetVertexPos(1, {0, 1, 1}));
    EXPECT_EQ(boxes.mTris[0].mFlags & Tri::kDegenerate, 0u);
    ExpectNear(boxes.GetTriNormal(0), Vector3(0, 1, -1).Normalized());
    Vector3 out;
    ASSERT_TRUE(boxes.ProjectOntoWalkBoxes({0.5f, 5, 0.25f}, 0.0f, out, false, -1.0f));
    ExpectNear(out, {0.5f, 0.25f, 0.25f});
    // A radius of 0 must return the corner itself, whatever the slope.
    ExpectNear(boxes.GetShrunkCorner(0, 0, 0.0f), {0, 0, 0});
    // The mesh has the vertices 0 to 2, so 3 and -1 are the nearest indices to be refused.
    EXPECT_FALSE(boxes.SetVertexPos(3, {0, 0, 0}));
    EXPECT_FALSE(boxes.SetVertexPos(-1, {0, 0, 0}));
}

TEST(WalkBoxDerived, ShrunkTrianglesKeepTheirDistanceAndStillJoin) {
    // Square corners move inwards by the radius along both outline edges;
    // the diagonal's ends slide along the outline, so both shrunk triangles
    // keep sharing their diagonal. A lone right triangle's corners move so
    // that each shrunk edge keeps the radius from the original.
    WalkBoxes square;
    BuildMesh(square, SquareVerts(), SquareTris());
    WalkBoxes lone;
    BuildMesh(lone, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 2}});
    const float r = 0.1f;
    // Moving both sides of a 45-degree corner inwards by r shifts the corner along the leg by r /
    // tan(22.5 degrees), which is r times 1 + sqrt(2). With r = 0.1 the corner at 1 comes to about
    // 0.759.
    const float s = 1.0f + std::sqrt(2.0f);   // the 45-degree corners' factor
    const struct {
        const char* name;
        const WalkBoxes* boxes;
        int32_t tri;
        std::array<Vector3, 3> shrunk;
    } kCases[] = {
        {"square, first", &square, 0, {{{r, 0, r}, {r, 0, 1 - r}, {1 - r, 0, r}}}},
        {"square, second", &square, 1, {{{1 - r, 0, 1 - r}, {1 - r, 0, r}, {r, 0, 1 - r}}}},
        {"lone", &lone, 0, {{{r, 0, r}, {r, 0, 1 - s * r}, {1 - s * r, 0, r}}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The last argument allows 2e-3, two percent of the radius. In the two square rows the
        // diagonal's ends must come out alike, (r, 1 - r) and (1 - r, r), or a path could not
        // cross from one shrunk triangle to the other.
        for (int32_t k = 0; k < 3; ++k)
            ExpectNear(c.boxes->GetShrunkCorner(c.tri, k, r), c.shrunk[size_t(k)], 2e-3f);
    }
}

TEST(WalkBoxQueries, FindTriangleTakesTheNearestPlane) {
    // The square at y = 0, and a copy at y = 2 (triangles 2 and 3).
    std::vector<Vector3> verts = SquareVerts();
    // Walks over a new list and not over verts itself, which grows in the loop and may move its
    // elements.
    for (const Vector3& pos : SquareVerts())
        verts.push_back(pos + Vector3(0, 2, 0));
    WalkBoxes boxes;
    BuildMesh(boxes, verts, {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}, {7, 6, 5}});
    // Triangle 3 is switched off to show that FindTriangle ignores that state: at y = 1.9 it is
    // 0.1 away, while the lower floor is 1.9 away.
    boxes.SetTriEnabled(3, false);
    const struct {
        const char* name;
        Vector3 point;
        int32_t expected;
    } kCases[] = {
        {"near the lower floor", {0.2f, 0.5f, 0.2f}, 0},
        {"near the upper floor", {0.2f, 1.5f, 0.2f}, 2},
        {"above both", {0.2f, 9.0f, 0.2f}, 2},
        {"below both", {0.2f, -9.0f, 0.2f}, 0},
        {"halfway: the lower index", {0.2f, 1.0f, 0.2f}, 0},
        {"switched off, still found", {0.8f, 1.9f, 0.8f}, 3},
        {"on the diagonal: the lower index", {0.5f, -1.0f, 0.5f}, 0},
        {"outside", {1.5f, 0.0f, 0.5f}, -1},
    };
    // Triangles above and below the point compete by distance alone: at y = 9 the upper floor is 7
    // away and the lower one 9. Equal distances go to the lower index, both halfway between the
    // floors and on the diagonal.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxes.FindTriangle(c.point), c.expected);
    }
}

TEST(WalkBoxQueries, ClampPointToTriangle) {
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    const Vector3 kUntouched{9, 9, 9};
    const struct {
        const char* name;
        Vector3 point;
        float radius;
        // Without an output the call is a pure test of whether the point is inside. With one, true
        // means that a point was given: (-1, 3, 0.3) lies outside and still returns true with its
        // clamped place.
        bool bWithOut;
        // The point is brought onto the plane and not clamped. The result then tells whether it
        // lies inside the shrunk triangle, and the output is written even when the answer is
        // false.
        bool bProjectionOnly;
        bool expected;
        Vector3 out;
    } kCases[] = {
        {"inside", {0.2f, 3, 0.3f}, 0.0f, true, false, true, {0.2f, 0, 0.3f}},
        {"outside, clamped to the edge", {-1, 3, 0.3f}, 0.0f, true, false, true, {0, 0, 0.3f}},
        {"outside, clamped to the corner", {-1, 3, -1}, 0.0f, true, false, true, {0, 0, 0}},
        {"inside, into the shrunk triangle", {0.05f, 3, 0.3f}, 0.1f, true, false, true, {0.1f, 0, 0.3f}},
        {"projection only, inside", {0.2f, 3, 0.3f}, 0.0f, true, true, true, {0.2f, 0, 0.3f}},
        {"projection only, outside", {-1, 3, 0.3f}, 0.0f, true, true, false, {-1, 0, 0.3f}},
        {"projection only, near the edge", {0.05f, 3, 0.3f}, 0.1f, true, true, false, {0.05f, 0, 0.3f}},
        {"no out point, inside", {0.2f, 3, 0.3f}, 0.0f, false, false, true, kUntouched},
        {"no out point, outside", {0.8f, 3, 0.8f}, 0.0f, false, false, false, kUntouched},
        {"on the edge within tolerance", {0.5f, 3, 0.5f}, 0.0f, false, false, true, kUntouched},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Vector3 out = kUntouched;
        // A row without an output passes null. Its local out must keep the starting value, which
        // the shared comparison below then confirms.
        EXPECT_EQ(boxes.ClampPointToTri(0, c.point, c.radius, c.bWithOut ? &out : nullptr, c.bProjectionOnly),
                  c.expected);
        ExpectNear(out, c.out);
    }
}

TEST(WalkBoxQueries, ProjectOntoWalkBoxes) {
    const struct {
        const char* name;
        Vector3 point;
        float radius;
        int32_t switchedOff;   // -1: none
        bool bIncludeDisabled;
        // A negative tolerance sets no limit to the height; 1.0 accepts triangles up to that far
        // above or below the point.
        float tolerance;
        bool expected;
        Vector3 out;
    } kCases[] = {
        {"dropped onto the first", {0.25f, 3, 0.25f}, 0.0f, -1, false, -1.0f, true, {0.25f, 0, 0.25f}},
        {"raised onto the second", {0.75f, -2, 0.75f}, 0.0f, -1, false, -1.0f, true, {0.75f, 0, 0.75f}},
        {"near the edge with a radius", {0.05f, 5, 0.5f}, 0.1f, -1, false, -1.0f, false, {0.1f, 0, 0.5f}},
        {"outside: the nearest clamp", {-1, 0, 0.5f}, 0.0f, -1, false, -1.0f, false, {0, 0, 0.5f}},
        {"switched off: onto the other", {0.25f, 3, 0.25f}, 0.0f, 0, false, -1.0f, false, {0.5f, 0, 0.5f}},
        {"switched off, included", {0.25f, 3, 0.25f}, 0.0f, 0, true, -1.0f, true, {0.25f, 0, 0.25f}},
        {"within the tolerance", {0.25f, 0.5f, 0.25f}, 0.0f, -1, false, 1.0f, true, {0.25f, 0, 0.25f}},
        {"within the tolerance, below", {0.75f, -0.5f, 0.75f}, 0.0f, -1, false, 1.0f, true, {0.75f, 0, 0.75f}},
        // Nothing counts: the first triangle's clamped point is the answer.
        {"beyond the tolerance", {0.75f, 2, 0.75f}, 0.0f, -1, false, 1.0f, false, {0.5f, 0, 0.5f}},
    };
    // The answer is true only where the point drops straight onto a triangle that counts;
    // otherwise the output still holds a fallback. With triangle 0 off, (0.25, 0.25) is clamped to
    // triangle 1 and lands on the diagonal at (0.5, 0.5).
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildMesh(boxes, SquareVerts(), SquareTris());
        // Most rows pass -1 here, an index that names no triangle and must switch nothing off.
        boxes.SetTriEnabled(c.switchedOff, false);
        Vector3 out{9, 9, 9};
        EXPECT_EQ(boxes.ProjectOntoWalkBoxes(c.point, c.radius, out, c.bIncludeDisabled, c.tolerance), c.expected);
        ExpectNear(out, c.out);
    }
    // An empty mesh answers false either way, but the output differs: without a limit it receives
    // the query point, with one it keeps its old value. A caller that reads the output after false
    // has to allow for both.
    WalkBoxes empty;
    Vector3 out{9, 9, 9};
    EXPECT_FALSE(empty.ProjectOntoWalkBoxes({1, 2, 3}, 0.0f, out, false, -1.0f));
    EXPECT_EQ(out, Vector3(1, 2, 3));
    out = {9, 9, 9};
    EXPECT_FALSE(empty.ProjectOntoWalkBoxes({1, 2, 3}, 0.0f, out, false, 1.0f));
    EXPECT_EQ(out, Vector3(9, 9, 9));
}

TEST(WalkBoxQueries, RayCast) {
    // Triangle 0 is a wall in the plane z = 2, parallel to a ray straight
    // down; the square floor follows as triangles 1 and 2.
    std::vector<Vector3> verts = SquareVerts();
    // The wall uses vertices 4 to 6. With the floorFirst list they stay in the mesh without a
    // triangle and must not affect the result.
    verts.insert(verts.end(), {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}});
    const std::vector<Corners> floorFirst = {{0, 1, 2}, {3, 2, 1}};
    const std::vector<Corners> wallFirst = {{4, 5, 6}, {0, 1, 2}, {3, 2, 1}};
    const Vector3 down{0, -1, 0};
    const struct {
        const char* name;
        const std::vector<Corners>* tris;
        Vector3 origin;
        Vector3 direction;
        // Indices into the row's own list: with the wall in front the floor is 1 and 2, otherwise
        // 0 and 1.
        std::vector<int32_t> switchedOff;
        bool expected;
        Vector3 out;
    } kCases[] = {
        {"straight down onto triangle 0", &floorFirst, {0.25f, 5, 0.25f}, down, {}, true, {0.25f, 0, 0.25f}},
        {"slanted onto the diagonal", &floorFirst, {0, 1, 0}, {0.5f, -1, 0.5f}, {}, true, {0.5f, 0, 0.5f}},
        {"from below, the line counts", &floorFirst, {0.75f, -1, 0.75f}, down, {}, true, {0.75f, 0, 0.75f}},
        {"outside: the nearest clamp", &floorFirst, {5, 5, 5}, down, {}, false, {1, 0, 1}},
        {"all off: triangle 0 still seeds", &floorFirst, {0.75f, 5, 0.75f}, down, {0, 1}, false, {0.5f, 0, 0.5f}},
        {"parallel wall skipped", &wallFirst, {0.25f, 5, 0.25f}, down, {}, true, {0.25f, 0, 0.25f}},
        // The wall's point is the origin brought onto its plane, clamped.
        {"parallel wall seeds", &wallFirst, {0.25f, 5, 0.25f}, down, {1, 2}, false, {0, 1, 2}},
        {"through the wall", &wallFirst, {0.2f, 0.2f, -5}, {0, 0, 1}, {1, 2}, true, {0.2f, 0.2f, 2}},
    };
    // The slanted ray reaches the floor after one length of its direction, at (0.5, 0, 0.5). The
    // whole line counts here, so a floor behind the origin is hit, where PickTri would find
    // nothing. The parallel wall brings (0.25, 5, 0.25) to (0.25, 5, 2) and clamps it to its top
    // corner (0, 1, 2).
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildMesh(boxes, verts, *c.tris);
        for (const int32_t t : c.switchedOff)
            boxes.SetTriEnabled(t, false);
        Vector3 out{9, 9, 9};
        EXPECT_EQ(boxes.RayCast(c.origin, c.direction, 0.0f, out, false, -1.0f), c.expected);
        ExpectNear(out, c.out);
    }
    // Unlike ProjectOntoWalkBoxes without a limit, the ray leaves the output untouched on an empty
    // mesh.
    WalkBoxes empty;
    Vector3 out{9, 9, 9};
    EXPECT_FALSE(empty.RayCast({0, 1, 0}, down, 0.0f, out, false, -1.0f));
    EXPECT_EQ(out, Vector3(9, 9, 9));
}

TEST(WalkBoxQueries, PortalsAndCorners) {
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    // The radius is measured along the edge. On the diagonal a step of 0.1 changes x and z by 0.1
    // / sqrt(2), about 0.071 each.
    const float d = 0.1f / std::sqrt(2.0f);
    const struct {
        int32_t tri, edge;
        float radius;
        Vector3 start, end;
    } kCases[] = {
        {0, 0, 0.0f, {0, 0, 0}, {0, 0, 1}},
        {0, 0, 0.25f, {0, 0, 0.25f}, {0, 0, 0.75f}},
        {0, 1, 0.1f, {d, 0, 1 - d}, {1 - d, 0, d}},
        {1, 1, 0.1f, {1 - d, 0, d}, {d, 0, 1 - d}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tri << "/" << c.edge << "/" << c.radius);
        Vector3 start, end;
        // The ends move along the edge and not into the triangle, unlike shrunk corners. Seen from
        // triangle 1 the diagonal runs the other way, so its start and end are exchanged.
        boxes.GetPortal(c.tri, c.edge, c.radius, start, end);
        ExpectNear(start, c.start);
        ExpectNear(end, c.end);
    }
    // Corner, its vertex and the next corner's vertex.
    const std::array<int32_t, 3> kCorners[] = {{0, 3, 2}, {1, 2, 1}, {2, 1, 3}, {3, -1, -1}, {-1, -1, -1}};
    // For triangle 1 (3, 2, 1) the corner after 2 is corner 0 again, hence vertex 3. Both calls
    // answer -1 for a corner outside 0 to 2.
    for (const auto& [corner, vertex, next] : kCorners) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(boxes.GetTriVertex(1, corner), vertex);
        EXPECT_EQ(boxes.GetNextTriVertex(1, corner), next);
    }
}

TEST(WalkBoxQueries, AreasSwitchTrianglesOffAndOn) {
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    BoundingBox box;
    // The box reaches below and above y = 0, so it cuts the floor and its extent in x and z
    // decides which triangles it touches.
    box.mMin = {-0.1f, -0.1f, -0.1f};
    box.mMax = {0.1f, 0.1f, 0.1f};
    // A small box over the corner (1, 0, 1) reaches only the second
    // triangle; turned a quarter about Y, its place is the same.
    const Transform placements[] = {
        {Quaternion::Identity, {0.9f, 0, 0.9f}},
        {Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), {0.9f, 0, 0.9f}},
    };
    // Placed at (0.9, 0, 0.9) the box spans 0.8 to 1 in x and z. Even its nearest corner has x + z
    // = 1.6, past the diagonal at 1, so triangle 0 must stay on.
    for (const Transform& placement : placements) {
        boxes.SetAreaEnabled(box, placement, false);
        EXPECT_FALSE(boxes.mTris[0].IsDisabled());
        EXPECT_TRUE(boxes.mTris[1].IsDisabled());
        EXPECT_EQ(boxes.FindTriangle({0.9f, 1, 0.9f}), 1);   // still found
        Vector3 out;
        // The point is right above triangle 1, so false comes from its being switched off and not
        // from its position.
        EXPECT_FALSE(boxes.ProjectOntoWalkBoxes({0.9f, 1, 0.9f}, 0.0f, out, false, -1.0f));
        // The same box and placement give back what they took, which also resets the mesh for the
        // next placement.
        boxes.SetAreaEnabled(box, placement, true);
        EXPECT_FALSE(boxes.mTris[1].IsDisabled());
    }
    // A box over the middle takes both; EnableAllTris gives them back.
    boxes.SetAreaEnabled(box, {Quaternion::Identity, {0.5f, 0, 0.5f}}, false);
    // The box is centred on the diagonal and so touches both halves.
    EXPECT_TRUE(boxes.mTris[0].IsDisabled() && boxes.mTris[1].IsDisabled());
    boxes.EnableAllTris();
    EXPECT_FALSE(boxes.mTris[0].IsDisabled() || boxes.mTris[1].IsDisabled());
    // A box far off takes none.
    boxes.SetAreaEnabled(box, {Quaternion::Identity, {5, 0, 5}}, false);
    EXPECT_FALSE(boxes.mTris[0].IsDisabled() || boxes.mTris[1].IsDisabled());
}

} // namespace
