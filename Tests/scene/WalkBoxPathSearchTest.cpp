// The path search over small walk-box meshes, every expected figure worked
// out by hand: one segment within a triangle, the shortest polyline on
// level ground, every portal point on a slope, points off the mesh, the
// fallback on and off, switched-off triangles, and crossings with equal
// totals where only one leads on.

#include "GameEngine/scene/WalkBoxPathSearch.h"

#include "GameEngine/animation/values/PathSegment.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include "WalkBoxesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace WalkBoxPathSearchTest {

using WalkBoxesTestSupport::BuildMesh;
using WalkBoxesTestSupport::Corners;
using WalkBoxesTestSupport::ExpectNear;

// Unit cells (x, z) for x < columns, z < rows where `has` says so, each as
// the triangles (q0, q1, q2) and (q3, q2, q1) of its corners q0 (x, z),
// q1 (x, z + 1), q2 (x + 1, z), q3 (x + 1, z + 1): the first holds the
// points with x + z below the cell's diagonal. Cell (x, z) in the full grid
// has triangles 2 (z columns + x) and that plus 1. Heights follow `height`.
void BuildGrid(WalkBoxes& boxes, int columns, int rows, const std::function<bool(int, int)>& has = {},
               const std::function<float(float)>& height = {}) {
    std::vector<Vector3> verts;
    const auto index = [&](int x, int z) { return z * (columns + 1) + x; };
    for (int z = 0; z <= rows; ++z) {
        for (int x = 0; x <= columns; ++x)
            verts.push_back(Vector3(float(x), height ? height(float(x)) : 0.0f, float(z)));
    }
    std::vector<Corners> tris;
    for (int z = 0; z < rows; ++z) {
        for (int x = 0; x < columns; ++x) {
            if (has && !has(x, z))
                continue;
            const int32_t q0 = index(x, z);
            const int32_t q1 = index(x, z + 1);
            const int32_t q2 = index(x + 1, z);
            const int32_t q3 = index(x + 1, z + 1);
            tris.push_back({q0, q1, q2});
            tris.push_back({q3, q2, q1});
        }
    }
    BuildMesh(boxes, verts, tris);
}

std::vector<Vector3> Points(const WalkPath& path) {
    std::vector<Vector3> points;
    for (int32_t i = 0; i < path.GetSegmentCount(); ++i)
        points.push_back(path.GetSegment(i)->GetStart());
    if (path.GetSegmentCount() > 0)
        points.push_back(path.GetSegment(path.GetSegmentCount() - 1)->GetEnd());
    return points;
}

int32_t TriOf(const WalkPath& path, int32_t i) { return static_cast<const PathSegment*>(path.GetSegment(i))->GetWalkBoxIndex(); }

TEST(WalkBoxPathSearch, WithinOneTriangleIsOneSegment) {
    WalkBoxes boxes;
    BuildGrid(boxes, 1, 1);
    WalkPath path;
    ASSERT_TRUE(FindPath(boxes, Vector3(0.1f, 0, 0.2f), Vector3(0.4f, 0, 0.2f), 0.0f, path, false));
    ASSERT_EQ(path.GetSegmentCount(), 1);
    EXPECT_EQ(TriOf(path, 0), 0);
    EXPECT_FLOAT_EQ(path.GetLength(), 0.3f);
    EXPECT_TRUE(path.DoesReachDestination());

    // Across the diagonal into the only neighbour: one straight segment,
    // tagged with the goal's triangle, both triangles crossed.
    ASSERT_TRUE(FindPath(boxes, Vector3(0.2f, 0, 0.2f), Vector3(0.8f, 0, 0.8f), 0.0f, path, false));
    ASSERT_EQ(path.GetSegmentCount(), 1);
    EXPECT_EQ(TriOf(path, 0), 1);
    EXPECT_EQ(path.GetWalkBoxTris(), (std::set<int32_t>{0, 1}));
}

// Three cells in a row, (0.4, 0.5) to (2.6, 0.5): five portals. Level, the
// path is one straight line; rising 0.5 per unit of x it keeps every portal
// point, each on the same straight line, so the length is the same.
TEST(WalkBoxPathSearch, LevelGroundIsStraightenedAndSlopesKeepEveryPortalPoint) {
    struct Case {
        const char* name;
        float rise;
        int32_t segments;
    };
    const Case cases[] = {{"level", 0.0f, 1}, {"slope", 0.5f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildGrid(boxes, 3, 1, {}, [&](float x) { return c.rise * x; });
        const Vector3 start(0.4f, c.rise * 0.4f, 0.5f);
        const Vector3 goal(2.6f, c.rise * 2.6f, 0.5f);
        WalkPath path;
        ASSERT_TRUE(FindPath(boxes, start, goal, 0.0f, path, false));
        EXPECT_EQ(path.GetSegmentCount(), c.segments);
        EXPECT_NEAR(path.GetLength(), (goal - start).Length(), 1e-4f);
        ExpectNear(path.GetStartPos(), start);
        ExpectNear(path.GetEndPos(), goal);
        EXPECT_EQ(path.GetWalkBoxTris(), (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
        // Each inner point lies on a crossed edge: x = 1, x = 2 or a diagonal.
        const std::vector<Vector3> points = Points(path);
        for (size_t i = 1; i + 1 < points.size(); ++i) {
            const float x = points[i].x;
            const float z = points[i].z;
            const bool onEdge = std::fabs(x - std::round(x)) < 1e-4f ||
                                std::fabs(x + z - std::round(x + z)) < 1e-4f;
            EXPECT_TRUE(onEdge) << i;
        }
    }
}

// Level ground: the length is the shortest polyline, worked out by hand.
// - An L of cells (0, 0), (1, 0) and (1, 1) around the missing (0, 1): from
//   (0.6, 0.6) to (1.5, 1.9) the straight line crosses the missing cell, so
//   the way turns at (1, 1): |(0.4, 0.4)| + |(0.5, 0.9)| = 1.595248.
// - A U of one-cell corridors (3 x 3 cells without (1, 0) and (1, 1)): from
//   (0.5, 0.4) to (2.5, 0.4) the way turns at (1, 2) and (2, 2):
//   |(0.5, 1.6)| + 1 + |(0.5, 1.6)| = 2 x 1.676305 + 1 = 4.352610.
// - A 6 x 6 grid: straight, 5.
TEST(WalkBoxPathSearch, LevelLengthIsTheShortestPolyline) {
    struct Case {
        const char* name;
        int size;
        std::function<bool(int, int)> has;
        Vector3 start;
        Vector3 goal;
        float length;
        std::vector<Vector3> corners;
    };
    const Case cases[] = {
        {"corner", 2, [](int x, int z) { return !(x == 0 && z == 1); }, {0.6f, 0, 0.6f}, {1.5f, 0, 1.9f}, 1.595248f,
         {{1, 0, 1}}},
        {"U", 3, [](int x, int z) { return x != 1 || z == 2; }, {0.5f, 0, 0.4f}, {2.5f, 0, 0.4f}, 4.352610f,
         {{1, 0, 2}, {2, 0, 2}}},
        {"open", 6, {}, {0.5f, 0, 0.5f}, {0.5f, 0, 5.5f}, 5.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildGrid(boxes, c.size, c.size, c.has);
        WalkPath path;
        ASSERT_TRUE(FindPath(boxes, c.start, c.goal, 0.0f, path, false));
        EXPECT_NEAR(path.GetLength(), c.length, 1e-4f);
        const std::vector<Vector3> points = Points(path);
        ASSERT_EQ(points.size(), c.corners.size() + 2);
        for (size_t i = 0; i < c.corners.size(); ++i)
            ExpectNear(points[i + 1], c.corners[i]);
    }
}

// A start beside the mesh is dropped onto its edge; the requested start
// keeps the caller's point. A goal beside it likewise, and the path then
// does not reach the requested goal.
TEST(WalkBoxPathSearch, PointsBesideTheMeshAreMovedOntoIt) {
    WalkBoxes boxes;
    BuildGrid(boxes, 3, 1);
    WalkPath path;
    ASSERT_TRUE(FindPath(boxes, Vector3(-0.5f, 0, 0.5f), Vector3(3.5f, 0, 0.5f), 0.0f, path, false));
    ExpectNear(path.GetStartPos(), Vector3(0, 0, 0.5f));
    ExpectNear(path.GetSegment(0)->GetStart(), Vector3(0, 0, 0.5f));
    ExpectNear(path.GetRequestedStart(), Vector3(-0.5f, 0, 0.5f), 0.0f);
    ExpectNear(path.GetEndPos(), Vector3(3, 0, 0.5f));
    EXPECT_FALSE(path.DoesReachDestination());

    WalkBoxes empty;
    EXPECT_FALSE(FindPath(empty, Vector3(), Vector3(1, 0, 0), 0.0f, path, false));
    EXPECT_EQ(path.GetSegmentCount(), 0);
}

// Three cells in a row from (0.4, 0.5); triangles switched off, the goal and
// whether the fallback may run; the path's end, or none.
TEST(WalkBoxPathSearch, UnreachableGoalsFallBackOnlyWhenAllowed) {
    struct Case {
        const char* name;
        std::vector<int32_t> off;
        Vector3 goal;
        bool bNoFallback;
        bool bFound;
        Vector3 end;
    };
    const Case cases[] = {
        // Only triangle 1 is ever entered; its point nearest the goal.
        {"middle cell off", {2, 3}, {2.5f, 0, 0.5f}, false, true, {1, 0, 0.5f}},
        {"middle cell off, no fallback", {2, 3}, {2.5f, 0, 0.5f}, true, false, {}},
        // The goal's own triangle is never entered: the crossing into
        // triangle 4 came nearest; its point nearest the goal lies on the
        // diagonal x + z = 3.
        {"goal triangle off", {5}, {2.6f, 0, 0.5f}, false, true, {2.55f, 0, 0.45f}},
        {"goal triangle off, no fallback", {5}, {2.6f, 0, 0.5f}, true, false, {}},
        // A switched-off start still leads out of it.
        {"start triangle off", {0}, {2.5f, 0, 0.5f}, true, true, {2.5f, 0, 0.5f}},
        {"start and goal on one switched-off triangle", {0}, {0.2f, 0, 0.1f}, true, true, {0.2f, 0, 0.1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkBoxes boxes;
        BuildGrid(boxes, 3, 1);
        for (const int32_t tri : c.off)
            boxes.SetTriEnabled(tri, false);
        WalkPath path;
        ASSERT_EQ(FindPath(boxes, Vector3(0.4f, 0, 0.5f), c.goal, 0.0f, path, c.bNoFallback), c.bFound);
        if (!c.bFound) {
            EXPECT_EQ(path.GetSegmentCount(), 0);
            continue;
        }
        ExpectNear(path.GetEndPos(), c.end);
        ExpectNear(path.GetSegment(path.GetSegmentCount() - 1)->GetEnd(), c.end);
        ExpectNear(path.GetRequestedEnd(), c.goal, 0.0f);
        EXPECT_EQ(path.DoesReachDestination(), c.end == c.goal);
        for (const int32_t tri : c.off) {
            if (tri != 0) {
                EXPECT_EQ(path.GetWalkBoxTris().count(tri), 0u) << tri;
            }
        }
    }
}

// The start triangle (-1, 1), (1, 0), (-1, -1) has two neighbours whose
// portals meet at (1, 0) on the way to the goal (4.5, 0): both crossings
// cost 1 and estimate 3.5. The upper one, queued first, is a dead end; only
// the lower one leads on, through (1, 0), (-1, -1), (3, -1) into the goal's
// triangle (1, 0), (3, -1), (6, 0.5). Length 1 + 3.5.
TEST(WalkBoxPathSearch, EqualTotalsNeverLoseTheOnlyRoute) {
    WalkBoxes boxes;
    BuildMesh(boxes, {{-1, 0, 1}, {1, 0, 0}, {-1, 0, -1}, {3, 0, 1}, {3, 0, -1}, {6, 0, 0.5f}},
              {{0, 1, 2}, {0, 3, 1}, {1, 4, 2}, {1, 5, 4}});
    ASSERT_EQ(boxes.mTris[0].mEdgeInfo[0].mEdgeDest, 1);
    ASSERT_EQ(boxes.mTris[0].mEdgeInfo[1].mEdgeDest, 2);
    WalkPath path;
    ASSERT_TRUE(FindPath(boxes, Vector3(0, 0, 0), Vector3(4.5f, 0, 0), 0.0f, path, true));
    EXPECT_NEAR(path.GetLength(), 4.5f, 1e-5f);
    ExpectNear(path.GetEndPos(), Vector3(4.5f, 0, 0));
    EXPECT_TRUE(path.DoesReachDestination());
    EXPECT_EQ(path.GetWalkBoxTris().count(1), 0u) << "the dead end is not on the path";
}

// A search clears the closed marks of the one before: the same walk boxes
// answer the same path twice.
TEST(WalkBoxPathSearch, RepeatedSearchesAgree) {
    WalkBoxes boxes;
    BuildGrid(boxes, 2, 2, [](int x, int z) { return !(x == 0 && z == 1); });
    WalkPath first;
    WalkPath second;
    ASSERT_TRUE(FindPath(boxes, Vector3(0.6f, 0, 0.6f), Vector3(1.5f, 0, 1.9f), 0.0f, first, false));
    ASSERT_TRUE(FindPath(boxes, Vector3(0.6f, 0, 0.6f), Vector3(1.5f, 0, 1.9f), 0.0f, second, false));
    EXPECT_FLOAT_EQ(first.GetLength(), second.GetLength());
    EXPECT_EQ(first.GetSegmentCount(), second.GetSegmentCount());
}

} // namespace WalkBoxPathSearchTest
