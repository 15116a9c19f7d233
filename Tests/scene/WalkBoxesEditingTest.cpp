// Walk-box authoring: selection and the index sets, welding, deleting,
// splitting, moving and snapping vertices, on the unit square worked out by
// hand; every edit is followed by checks of the neighbours and queries.

#include "GameEngine/scene/WalkBoxes.h"

#include "WalkBoxesTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace WalkBoxesEditingTest {

using WalkBoxesTestSupport::BuildMesh;
using WalkBoxesTestSupport::Corners;
using WalkBoxesTestSupport::ExpectNear;
using WalkBoxesTestSupport::SquareTris;
using WalkBoxesTestSupport::SquareVerts;
using IndexSet = WalkBoxes::IndexSet;

// Runs mesh edits and picking queries over tables of cases and compares indices, positions, edge
// links and query answers with values traced by hand. Cases that edit or select build their own
// mesh, because renumbering and selection flags would carry over into the next case. The expected
// indices rest on the square's layout: vertices 0 to 3 at (0, 0), (0, 1), (1, 0) and (1, 1) in x
// and z, triangles (0, 1, 2) and (3, 2, 1), and edge k running from corner k to the next, so that
// edge 1 of both triangles is the diagonal.
Corners CornersOf(const WalkBoxes& boxes, int32_t tri) {
    return {boxes.mTris[tri].mVerts[0], boxes.mTris[tri].mVerts[1], boxes.mTris[tri].mVerts[2]};
}

// The square whose two triangles are quad buddies.
void BuildBuddySquare(WalkBoxes& boxes) {
    BuildMesh(boxes, SquareVerts(), SquareTris());
    // The link is held on both triangles, as the index of the other, so both sides are written.
    // Selection follows the link of the triangle it is given.
    boxes.mTris[0].mQuadBuddy = 1;
    boxes.mTris[1].mQuadBuddy = 0;
}

TEST(WalkBoxEditing, SelectionAndIndexSets) {
    struct Case {
        const char* name;
        std::function<void(WalkBoxes&)> select;
        // tris and verts are what is marked as selected; vertsOfTris is gathered from the selected
        // triangles. After SelectTri(0) vertex 0 is in vertsOfTris but not in verts.
        IndexSet tris, verts, vertsOfTris;
    };
    // The second argument true drops the earlier selection, false adds to it. Vertex indices run
    // from 0 to 3, so 4 and -1 are the nearest bad ones at either end.
    const std::vector<Case> cases = {
        {"vertices add up", [](WalkBoxes& b) { b.SelectVert(0, false); b.SelectVert(2, false); }, {}, {0, 2}, {}},
        {"clearing keeps one vertex", [](WalkBoxes& b) { b.SelectVert(0, false); b.SelectVert(3, true); }, {}, {3}, {}},
        {"bad vertex ignored", [](WalkBoxes& b) { b.SelectVert(4, true); b.SelectVert(-1, true); }, {}, {}, {}},
        {"triangle brings its buddy and the buddy's vertices", [](WalkBoxes& b) { b.SelectTri(0, true); },
         {0, 1}, {1, 2, 3}, {0, 1, 2, 3}},
        {"triangle without buddy", [](WalkBoxes& b) { b.mTris[1].mQuadBuddy = -1; b.SelectTri(1, true); },
         {1}, {}, {1, 2, 3}},
        {"triangles of selected vertices need all three",
         [](WalkBoxes& b) { b.SelectVert(1, false); b.SelectVert(2, false); b.SelectVert(3, false);
                            // Triangle 1 (3, 2, 1) has all its corners selected and triangle 0
                            // lacks vertex 0. The buddy link is not followed here, unlike in
                            // SelectTri, so triangle 1 stays alone.
                            b.SelectTrisOfSelectedVerts(); },
         {1}, {1, 2, 3}, {1, 2, 3}},
        {"two vertices select no triangle",
         [](WalkBoxes& b) { b.SelectVert(1, false); b.SelectVert(2, false); b.SelectTrisOfSelectedVerts(); },
         {}, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildBuddySquare(boxes);
        c.select(boxes);
        EXPECT_EQ(boxes.GetSelectedTris(), c.tris);
        EXPECT_EQ(boxes.GetSelectedVerts(), c.verts);
        EXPECT_EQ(boxes.GetVertsOfSelectedTris(), c.vertsOfTris);
    }

    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    // Vertices 1 and 2 end the diagonal and so belong to both triangles. 9 names no vertex and
    // gives an empty set.
    const std::vector<std::pair<int32_t, IndexSet>> users = {{0, {0}}, {1, {0, 1}}, {2, {0, 1}}, {3, {1}}, {9, {}}};
    for (const auto& [vertex, tris] : users)
        EXPECT_EQ(boxes.GetTrisUsingVert(vertex), tris) << "vertex " << vertex;
}

TEST(WalkBoxEditing, WeldMergesIntoTheLowerIndexAndJoinsNeighbours) {
    // Two triangles of the square on their own vertices: 4 lies near 2 by
    // the offset, 5 exactly on 1.
    struct Case {
        // How far vertex 4 lies from vertex 2 along z; the weld decides by the square of this
        // distance.
        float offset;
        // What WeldVerts returns: the vertices that went away, so merged and verts add up to the
        // six built.
        int32_t merged;
        int32_t verts;
        Corners second;
        int32_t neighbour; // across the first triangle's edge 1
    };
    const std::vector<Case> cases = {
        {0.0f, 2, 4, {3, 2, 1}, 1},
        {5e-7f, 2, 4, {3, 2, 1}, 1},   // squared distance 2.5e-13
        {2e-6f, 1, 5, {3, 4, 1}, -1},  // squared distance 4e-12: kept apart
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        WalkBoxes boxes;
        BuildMesh(boxes, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {1, 0, c.offset}, {0, 0, 1}},
                  {{0, 1, 2}, {3, 4, 5}});
        // The positions already meet, but neighbours come from shared vertex indices. Without this
        // check a link found after the weld would not prove that the weld made it.
        ASSERT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, -1);
        EXPECT_EQ(boxes.WeldVerts(), c.merged);
        EXPECT_EQ(boxes.GetNumVerts(), c.verts);
        EXPECT_EQ(CornersOf(boxes, 0), (Corners{0, 1, 2}));
        // With both merges 4 becomes 2 and 5 becomes 1. In the last case 4 stays, so the triangles
        // share vertex 1 but no edge and remain unlinked.
        EXPECT_EQ(CornersOf(boxes, 1), c.second);
        EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, c.neighbour);
        // The edge record repeats the corner indices. This end was 5 before the weld and must be 1
        // now, so the records have to be rebuilt along with the corners.
        EXPECT_EQ(boxes.mTris[1].mEdgeInfo[1].mV2, c.second[2]);
    }
}

TEST(WalkBoxEditing, WeldThatCollapsesATriangleLeavesItDegenerate) {
    // The third corner of the first triangle lies within 1e-6 of its second.
    WalkBoxes boxes;
    BuildMesh(boxes, {{0, 0, 0}, {1, 0, 0}, {1, 0, 5e-7f}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {0, 3, 4}});
    EXPECT_EQ(boxes.WeldVerts(), 1);
    EXPECT_EQ(CornersOf(boxes, 0), (Corners{0, 1, 1}));
    // The collapsed triangle is switched off but kept in the list, so triangle 1 keeps its index.
    EXPECT_TRUE(boxes.mTris[0].IsDisabled());
    EXPECT_FALSE(boxes.mTris[1].IsDisabled());
    EXPECT_EQ(boxes.FindTriangle({0.1f, 1, 0.5f}), 1);
    // Triangle 1 covers z >= x, which leaves this point out; it lies beside the collapsed
    // triangle, which must not answer.
    EXPECT_EQ(boxes.FindTriangle({0.9f, 1, 0.05f}), -1);
}

TEST(WalkBoxEditing, DeleteTriangleDropsItsOwnVertices) {
    struct Case {
        int32_t tri;
        bool ok;
        std::vector<Corners> corners;
        std::vector<Vector3> positions;
        int32_t found; // the triangle under (0.2, 1, 0.2)
    };
    // Deleting triangle 0 drops vertex 0, which no other triangle uses, and moves 1, 2, 3 down to
    // 0, 1, 2, so (3, 2, 1) becomes (2, 1, 0). Deleting triangle 1 drops the last vertex and
    // renumbers nothing.
    const std::vector<Case> cases = {
        {0, true, {{2, 1, 0}}, {{0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, -1},
        {1, true, {{0, 1, 2}}, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, 0},
        {2, false, {{0, 1, 2}, {3, 2, 1}}, SquareVerts(), 0},
        {-1, false, {{0, 1, 2}, {3, 2, 1}}, SquareVerts(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tri);
        WalkBoxes boxes;
        BuildBuddySquare(boxes);
        EXPECT_EQ(boxes.DeleteTri(c.tri), c.ok);
        ASSERT_EQ(boxes.GetNumTris(), int32_t(c.corners.size()));
        for (int32_t t = 0; t < boxes.GetNumTris(); ++t)
            EXPECT_EQ(CornersOf(boxes, t), c.corners[size_t(t)]);
        ASSERT_EQ(boxes.GetNumVerts(), int32_t(c.positions.size()));
        for (int32_t v = 0; v < boxes.GetNumVerts(); ++v)
            ExpectNear(boxes.mVerts[v].mPos, c.positions[size_t(v)]);
        if (c.ok) {
            // The survivor lost its buddy and its shared edge.
            EXPECT_EQ(boxes.mTris[0].mQuadBuddy, -1);
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(boxes.mTris[0].mEdgeInfo[k].mEdgeDest, -1);
        }
        // The point lies in the half next to vertex 0. Once that half is deleted index 0 names the
        // other half, which must not be found here.
        EXPECT_EQ(boxes.FindTriangle({0.2f, 1, 0.2f}), c.found);
    }
}

TEST(WalkBoxEditing, SplitGivesLaterTrianglesTheirOwnCopies) {
    struct Case {
        IndexSet selected;
        int32_t verts;
        Corners second;
        int32_t neighbour; // across the first triangle's diagonal (edge 1)
    };
    // The first triangle keeps the original vertex and the second gets the copy, numbered from 4
    // in the order of the set: for {1, 2}, 1 becomes 4 and 2 becomes 5, so (3, 2, 1) turns into
    // (3, 5, 4). One split end is enough to part the diagonal.
    const std::vector<Case> cases = {
        {{0}, 4, {3, 2, 1}, 1},       // used by one triangle: nothing to split
        {{1}, 5, {3, 2, 4}, -1},
        {{1, 2}, 6, {3, 5, 4}, -1},
        {{}, 4, {3, 2, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.selected));
        WalkBoxes boxes;
        BuildMesh(boxes, SquareVerts(), SquareTris());
        for (const int32_t vertex : c.selected)
            boxes.SelectVert(vertex, false);
        boxes.SplitSelectedVerts();
        ASSERT_EQ(boxes.GetNumVerts(), c.verts);
        EXPECT_EQ(CornersOf(boxes, 0), (Corners{0, 1, 2}));
        EXPECT_EQ(CornersOf(boxes, 1), c.second);
        EXPECT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, c.neighbour);
        for (int32_t v = 4; v < c.verts; ++v) {
            // The whole flags are compared, so the copy carries kSplit and no selection, although
            // its source was selected.
            EXPECT_EQ(boxes.mVerts[v].mFlags, WalkBoxes::Vert::kSplit);
            ExpectNear(boxes.mVerts[v].mPos, boxes.mVerts[*std::next(c.selected.begin(), v - 4)].mPos);
        }
    }
}

TEST(WalkBoxEditing, MoveSelectedVertsRebuildsTheQueries) {
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    boxes.SelectVert(1, false);
    boxes.SplitSelectedVerts();
    boxes.SelectVert(4, false);
    // true starts the selection again with vertex 1, which is why 4 has to be added once more
    // below. Vertices 1, 3 and 4 then move together.
    boxes.SelectVert(1, true);
    boxes.SelectVert(3, false);
    boxes.SelectVert(4, false);
    EXPECT_EQ(boxes.FindTriangle({1.5f, 1, 1.5f}), -1);
    boxes.MoveSelectedVerts({1, 0, 1});
    ExpectNear(boxes.mVerts[3].mPos, {2, 0, 2});
    // Vertex 4 is the split copy of vertex 1 and so started at (0, 0, 1).
    ExpectNear(boxes.mVerts[4].mPos, {1, 0, 2});
    EXPECT_EQ(boxes.mVerts[4].mFlags, WalkBoxes::Vert::kSelected);
    // Triangle 1 now has the corners (2, 2), (1, 0) and (1, 2) in x and z; at x = 1.5 it spans z
    // from 1 to 2.
    EXPECT_EQ(boxes.FindTriangle({1.5f, 1, 1.5f}), 1);
    // Vertex 1 moved as well and stretched triangle 0 to (0, 0), (1, 2), (1, 0). At x = 0.2 it
    // spans z from 0 to 0.4, so the point is still inside.
    EXPECT_EQ(boxes.FindTriangle({0.2f, 1, 0.2f}), 0);
    // A drop lands on the moved triangle.
    Vector3 out;
    EXPECT_TRUE(boxes.ProjectOntoWalkBoxes({1.9f, 3, 1.9f}, 0, out, false, -1));
    ExpectNear(out, {1.9f, 0, 1.9f});
}

TEST(WalkBoxEditing, SnapMoveOffset) {
    struct Case {
        const char* name;
        int32_t vertex;
        Vector3 offset;
        Vector3 expected;
    };
    // Vertex 3 starts at (1, 0, 1). The first offset takes it to (1.02, 0, 0.03), close to vertex
    // 2, so the answer leads exactly there. The third ends 0.03 from its own triangle's old edge,
    // which does not attract it. The last two cross the diagonal x + z = 1, which would turn
    // triangle 1 over, and give no movement at all.
    const std::vector<Case> cases = {
        {"onto another vertex", 3, {0.02f, 0, -0.97f}, {0, 0, -1}},
        {"onto another triangle's edge", 3, {1.97f, 0, -0.5f}, {2, 0, -0.5f}},
        {"nothing near", 3, {-0.3f, 0, 0.03f}, {-0.3f, 0, 0.03f}},
        {"snapped across the diagonal turns over", 3, {-0.5f, 0, -0.97f}, {0, 0, 0}},
        {"turned over without snapping", 3, {-1.5f, 0, -1.5f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The square and a triangle beside it.
        WalkBoxes boxes;
        BuildMesh(boxes, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {3, 0, 0}, {3, 0, 1}, {4, 0, 0}},
                  {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}});
        boxes.SelectVert(c.vertex, true);
        ExpectNear(boxes.SnapMoveOffset(c.offset), c.expected);
    }
}

TEST(WalkBoxEditing, PointInTriangleDescriptionAndVectorHelpers) {
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    // Height plays no part and a corner counts as inside. (0.6, 0.6) lies past the diagonal, since
    // its x and z add up to 1.2.
    const std::vector<std::pair<Vector3, bool>> points = {
        {{0.2f, 5, 0.2f}, true}, {{0, 0, 0}, true}, {{0.6f, 0, 0.6f}, false}, {{-0.1f, 0, 0.2f}, false}};
    for (const auto& [point, inside] : points)
        EXPECT_EQ(boxes.IsPointInTri(0, point), inside) << point.x << "," << point.z;

    EXPECT_EQ(std::string(boxes.DescribeTri(1).c_str()),
              "(1.000000,0.000000,1.000000), (1.000000,0.000000,0.000000), (0.000000,0.000000,1.000000)");

    struct SlopeCase {
        Vector3 from, to;
        float slope;
    };
    // Rise over horizontal length: from (0, 0, 0) to (3, 2, 4) that is 2 / 5. A vertical step has
    // no horizontal length and must still give a large finite number.
    const std::vector<SlopeCase> slopes = {
        {{0, 0, 0}, {3, 2, 4}, 0.4f}, {{0, 3, 0}, {0, 0, -2}, -1.5f}, {{1, 1, 1}, {1, 5, 1}, 999999.875f}};
    for (const SlopeCase& s : slopes)
        EXPECT_FLOAT_EQ(WalkBoxes::Slope(s.from, s.to), s.slope);
    EXPECT_EQ(WalkBoxes::Horizontal({1, 2, 3}), (Vector2{1, 3}));
    EXPECT_EQ(WalkBoxes::Perpendicular({2, 3}), (Vector2{-3, 2}));
}

TEST(WalkBoxEditing, PickTriangleAlongARay) {
    // The square, and above it at y = 1 a large triangle over its corner.
    const std::vector<Vector3> verts = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, {0, 1, 4}, {4, 1, 0}};
    const std::vector<Corners> tris = {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}};
    const Vector3 down{0, -1, 0};
    struct Case {
        const char* name;
        Vector3 origin, direction;
        uint32_t firstFlags;
        int32_t picked;
    };
    // At (0.2, 0.2) the ray meets the large triangle first, yet triangle 0 wins: its centroid is
    // about 0.19 from the ray, the large one's about 1.6. Hits behind the origin do not count, so
    // a ray pointing down from y = -5 finds nothing.
    const std::vector<Case> cases = {
        {"nearer centroid wins over the large triangle", {0.2f, 5, 0.2f}, down, 0, 0},
        {"second triangle under the large one", {0.8f, 5, 0.8f}, down, 0, 1},
        {"only the large triangle", {1.2f, 5, 1.2f}, down, 0, 2},
        {"from below", {0.2f, -5, 0.2f}, {0, 1, 0}, 0, 0},
        {"pointing away meets nothing", {0.2f, -5, 0.2f}, down, 0, -1},
        {"beside everything", {5, 5, 5}, down, 0, -1},
        {"switched off", {0.2f, 5, 0.2f}, down, WalkBoxes::Tri::kSwitchedOff, 2},
        {"not pickable", {0.2f, 5, 0.2f}, down, WalkBoxes::Tri::kNoRayPick, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildMesh(boxes, verts, tris);
        boxes.mTris[0].mFlags |= c.firstFlags;
        EXPECT_EQ(boxes.PickTri(c.origin, c.direction), c.picked);
    }
}

TEST(WalkBoxEditing, PickVertexAndEdgeWithinHalfAUnit) {
    struct Case {
        const char* name;
        bool bBuddies;
        Vector3 origin; // looking straight down
        int32_t vertex;
        int32_t edge;
        IndexSet edgeVerts;
    };
    // The edge answer holds the edge number in the low byte and the triangle index from bit 8 up,
    // so edge 0 of triangle 1 is 256. At (0.5, 0.45) the diagonal is 0.035 away but lies between
    // buddies, so the edge along z = 0, 0.45 away, is taken. At (0.95, 0.5) both nearest corners
    // are just over 0.5 away.
    const std::vector<Case> cases = {
        {"near corner 0", true, {0.1f, 5, 0.05f}, 0, 2, {0, 2}},
        {"buddy diagonal skipped", true, {0.5f, 5, 0.45f}, -1, 2, {0, 2}},
        {"diagonal without buddies", false, {0.5f, 5, 0.45f}, -1, 1, {1, 2}},
        {"edge of the second triangle", true, {0.95f, 5, 0.5f}, -1, 0 | (1 << 8), {2, 3}},
        {"near vertex 3", true, {1.3f, 5, 0.9f}, 3, 0 | (1 << 8), {2, 3}},
        {"just within reach", true, {0.5f, 5, -0.45f}, -1, 2, {0, 2}},
        {"out of reach", true, {0.5f, 5, -0.55f}, -1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        if (c.bBuddies)
            BuildBuddySquare(boxes);
        else
            BuildMesh(boxes, SquareVerts(), SquareTris());
        EXPECT_EQ(boxes.PickVert(c.origin, {0, -1, 0}), c.vertex);
        EXPECT_EQ(boxes.PickEdge(c.origin, {0, -1, 0}), c.edge);
        EXPECT_EQ(boxes.PickEdgeVerts(c.origin, {0, -1, 0}), c.edgeVerts);
    }
}

TEST(WalkBoxEditing, PortalPointNearestASegment) {
    // The diagonal of the first triangle, from (0, 0, 1) to (1, 0, 0).
    struct Case {
        float radius;
        Vector3 from, to;
        Vector3 expected;
    };
    // The radius shortens the diagonal at both ends. With 0.5 its start moves by 0.5 / sqrt(2) =
    // 0.35355 in x and z, from (0, 0, 1) to (0.35355, 0, 0.64645), and a segment beyond that end
    // gets this point.
    const std::vector<Case> cases = {
        {0, {0, 0, 0}, {1, 0, 1}, {0.5f, 0, 0.5f}},
        {0.5f, {0, 0, 0}, {1, 0, 1}, {0.5f, 0, 0.5f}},
        {0, {0, 0, 0}, {0, 0, -1}, {0.5f, 0, 0.5f}},
        {0.5f, {-1, 0, 2}, {-1, 0, 3}, {0.35355f, 0, 0.64645f}},
        {0, {-1, 0, 2}, {-1, 0, 3}, {0, 0, 1}},
    };
    WalkBoxes boxes;
    BuildMesh(boxes, SquareVerts(), SquareTris());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        ExpectNear(boxes.GetPortalPointNearestSegment(0, 1, c.radius, c.from, c.to), c.expected);
    }
}

} // namespace WalkBoxesEditingTest
