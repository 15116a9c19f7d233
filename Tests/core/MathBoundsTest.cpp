/*
 * Checks boxes, planes and triangles against results worked out by hand. Most tests run a table of
 * inputs through one query on a shared box from (0, 0, 0) to (2, 4, 6), whose three different side
 * lengths make mixed-up axes visible. Faces are named by one-bit codes: 1 and 2 are y max and y
 * min, 4 and 8 are x max and x min, 16 and 32 are z max and z min. The final test places boxes
 * with transforms and asks each pair in both orders.
 */
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Transform.h"

#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MathExpect::ExpectNear;

// The box every case below is worked out against.
BoundingBox TestBox() {
    BoundingBox box;
    box.mMin = {0, 0, 0};
    box.mMax = {2, 4, 6};
    return box;
}

} // namespace

TEST(MathBounds, ExtendFromEmptyStartsAtFirstPoint) {
    BoundingBox box;
    // The empty state must let the first point set both corners. Growing from a box of zeros would
    // give a minimum of (0, -2, 0) here.
    box.SetEmpty();
    box.Extend({1, -2, 3});
    EXPECT_EQ(box.mMin, (Vector3{1, -2, 3}));
    EXPECT_EQ(box.mMax, (Vector3{1, -2, 3}));
    box.Extend({-1, 5, 3});
    EXPECT_EQ(box.mMin, (Vector3{-1, -2, 3}));
    EXPECT_EQ(box.mMax, (Vector3{1, 5, 3}));

    box.SetPoint({7, 7, 7});
    EXPECT_EQ(box.mMin, box.mMax);

    // Inverted on x (1 > 0) and z (5 > 2) but not on y. FixInverted sets both bounds of an
    // inverted axis to zero rather than swapping them, and y keeps its 0 to 1.
    box.mMin = {1, 0, 5};
    box.mMax = {0, 1, 2};
    box.FixInverted();
    EXPECT_EQ(box.mMin, (Vector3{0, 0, 0}));
    EXPECT_EQ(box.mMax, (Vector3{0, 1, 0}));
}

TEST(MathBounds, FacesMoveAndReportTheirCentres) {
    // A move takes only the part of the offset along the axis of the face: code 4 with (1, 1, 1)
    // shifts x max from 2 to 3, and code 8 shifts x min from 0 to 1. The other bounds stay.
    const struct { uint32_t face; Vector3 center; Vector3 minAfterMove; Vector3 maxAfterMove; } cases[] = {
        {1, {1, 4, 3}, {0, 0, 0}, {2, 5, 6}},
        {2, {1, 0, 3}, {0, 1, 0}, {2, 4, 6}},
        {4, {2, 2, 3}, {0, 0, 0}, {3, 4, 6}},
        {8, {0, 2, 3}, {1, 0, 0}, {2, 4, 6}},
        {16, {1, 2, 6}, {0, 0, 0}, {2, 4, 7}},
        {32, {1, 2, 0}, {0, 0, 1}, {2, 4, 6}},
        {64, {1, 2, 6}, {0, 0, 0}, {2, 4, 6}},   // unknown codes: z max centre, no move
    };
    for (const auto& c : cases) {
        BoundingBox box = TestBox();
        Vector3 center;
        box.GetFaceCenter(center, c.face);
        EXPECT_EQ(center, c.center) << c.face;
        box.MoveFace(c.face, {1, 1, 1});
        EXPECT_EQ(box.mMin, c.minAfterMove) << c.face;
        EXPECT_EQ(box.mMax, c.maxAfterMove) << c.face;
    }
}

TEST(MathBounds, FaceOfPointTestsZThenXThenY) {
    const BoundingBox box = TestBox();
    // A corner lies on three faces, so the order of the tests decides: (2, 4, 6) gives 16 for z,
    // while (2, 4, 3) is on no z face and gives 4 for x. A z slightly above 6 still counts as on
    // the face, so the comparison has a tolerance. The centre (1, 2, 3) lies on no face and falls
    // through to 2.
    const struct { Vector3 p; uint32_t face; } cases[] = {
        {{2, 4, 6}, 16}, {{0, 0, 0}, 32}, {{2, 4, 3}, 4}, {{0, 0, 3}, 8},
        {{1, 4, 3}, 1}, {{1, 0, 3}, 2}, {{1, 2, 6.0000005f}, 16}, {{1, 2, 3}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.GetFaceOfPoint(c.p), c.face) << c.p.x << "," << c.p.y << "," << c.p.z;
}

TEST(MathBounds, ClosestPointAndSphereContact) {
    const BoundingBox box = TestBox();
    Vector3 closest;
    // Each axis is clamped by itself: x goes from -1 to 0, y stays 2, z goes from 9 to 6. A point
    // inside comes back unchanged.
    box.ClosestPoint(closest, {-1, 2, 9});
    EXPECT_EQ(closest, (Vector3{0, 2, 6}));
    box.ClosestPoint(closest, {1, 1, 1});
    EXPECT_EQ(closest, (Vector3{1, 1, 1}));

    Sphere bounds;
    box.GetBoundingSphere(bounds);
    EXPECT_EQ(bounds.mCenter, (Vector3{1, 2, 3}));
    // Half the diagonal: 4 + 16 + 36 = 56.
    EXPECT_FLOAT_EQ(bounds.mRadius, 0.5f * std::sqrt(56.0f));

    // Touching counts as contact. The closest point to (3, 5, 3) is (2, 4, 3), at 1.41421, between
    // the two radii tried. A test made axis by axis would accept 1.414 as well, because each axis
    // alone is only 1 away.
    const struct { Vector3 center; float radius; bool hits; } cases[] = {
        {{5, 2, 3}, 3.0f, true},      // touches the x max face exactly
        {{5, 2, 3}, 2.99f, false},
        {{3, 5, 3}, 1.415f, true},    // beyond an edge: distance sqrt(2)
        {{3, 5, 3}, 1.414f, false},
        {{1, 1, 1}, 0.1f, true},      // centre inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.IntersectsSphere({c.center, c.radius}), c.hits) << c.center.x << "," << c.center.y;
}

TEST(MathBounds, OutcodesMarkTheViolatedSides) {
    const BoundingBox box = TestBox();
    EXPECT_EQ(box.Outcode({1, 1, 1}), 0u);
    // A point exactly on the boundary violates no side.
    EXPECT_EQ(box.Outcode({2, 4, 6}), 0u);
    EXPECT_EQ(box.Outcode({-1, 5, 3}), 4u | 1u);
    EXPECT_EQ(box.Outcode({3, -1, 7}), 8u | 2u | 32u);
    // These bits are not face codes: below z min gives 16 here, while 16 as a face code means z
    // max.
    EXPECT_EQ(box.Outcode({1, 1, -0.5f}), 16u);
}

TEST(MathBounds, SegmentsReportNearestContact) {
    const BoundingBox box = TestBox();
    // t is the fraction of the way from a to b at the first contact. From x = -2 to x = 1 the face
    // x = 0 is 2 of 3 units along, hence 2/3; a start inside the box gives 0. The segment beside
    // the corner has no side in common that both ends violate, yet it reaches x = 0 at y = 5,
    // above the box.
    const struct { Vector3 a, b; bool hits; float t; Vector3 point; } cases[] = {
        {{3, 1, 1}, {5, 2, 2}, false, 0, {}},               // both beyond x max
        {{1, 1, 1}, {9, 9, 9}, true, 0, {1, 1, 1}},         // starts inside
        {{-2, 1, 1}, {1, 1, 1}, true, 2.0f / 3, {0, 1, 1}}, // ends inside: the entry point
        {{-1, 2, 3}, {3, 2, 3}, true, 0.25f, {0, 2, 3}},    // passes through
        {{3, 2, 3}, {-1, 2, 3}, true, 0.25f, {2, 2, 3}},    // the other way
        {{-1, 3, 3}, {1, 7, 3}, false, 0, {}},              // passes beside a corner
        {{-1, 5, 3}, {3, 5, 3}, false, 0, {}},              // above the box
    };
    for (const auto& c : cases) {
        // No case expects these values, so a hit that leaves an output unwritten fails.
        float t = -1;
        Vector3 point{-9, -9, -9};
        EXPECT_EQ(box.IntersectSegment(c.a, c.b, t, point), c.hits) << c.a.x << "," << c.a.y;
        if (c.hits) {
            EXPECT_NEAR(t, c.t, 1e-6f);
            ExpectNear(point, c.point);
        }
    }
}

TEST(MathBounds, RayHitFaceNamesTheEnteredFace) {
    const BoundingBox box = TestBox();
    Vector3 point;
    // The result is the code of the face entered, or 0 for a miss. Going down from y = 10 the ray
    // meets y = 4 first, so face 1 at (1, 4, 3).
    EXPECT_EQ(box.RayHitFace({1, 10, 3}, {0, -1, 0}, &point), 1u);
    ExpectNear(point, {1, 4, 3});
    // The point is optional: null asks for the face alone.
    EXPECT_EQ(box.RayHitFace({1, 2, -5}, {0, 0, 1}, nullptr), 32u);
    EXPECT_EQ(box.RayHitFace({-4, 2, 3}, {1, 0, 0}, &point), 8u);
    EXPECT_EQ(box.RayHitFace({1, 10, 3}, {1, 0, 0}, &point), 0u);
}

TEST(MathBounds, TrianglesOverlapByVertexEdgeOrInterior) {
    const BoundingBox box = TestBox();
    // Each row needs a different proof. The edge case has no vertex inside, but its first edge
    // runs through at y = 1, z = 1. The enclosing triangle has neither a vertex nor an edge in the
    // box, and only its interior covers (1, 2, 3).
    const struct { Vector3 p0, p1, p2; bool hits; const char* what; } cases[] = {
        {{3, 0, 0}, {4, 1, 0}, {3, 1, 9}, false, "beyond x max"},
        {{1, 1, 1}, {9, 9, 9}, {9, 0, 9}, true, "vertex inside"},
        {{-1, 1, 1}, {3, 1, 1}, {3, 1, 10}, true, "edge through"},
        {{-10, -10, 3}, {20, -10, 3}, {-10, 30, 3}, true, "encloses the centre"},
        {{-1, 3, 3}, {1, 7, 3}, {-5, 7, 3}, false, "beside a corner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.IntersectsTriangle(c.p0, c.p1, c.p2), c.hits) << c.what;
}

TEST(MathBounds, PlaneAndPointInTriangle) {
    Plane plane;
    // The order of the points sets the side the normal points to: the edges (2, 0, 0) and (0, 2,
    // 0) have a cross product along +z, and swapping two points would flip it. The distance is
    // normal times point plus mD, so z = 4 gives 4 - 1 = 3.
    MakePlaneFromPoints(plane, {0, 0, 1}, {2, 0, 1}, {0, 2, 1});
    EXPECT_EQ(plane.mNormal, Vector3::Forward);
    EXPECT_EQ(plane.mD, -1.0f);
    EXPECT_EQ(plane.SignedDistance({5, 5, 4}), 3.0f);

    const Vector3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
    EXPECT_TRUE(PointInTriangle({0.5f, 0.5f, 0}, a, b, c));
    EXPECT_TRUE(PointInTriangle({1, 0, 0}, a, b, c));   // on an edge
    EXPECT_TRUE(PointInTriangle({1, 1, 0}, a, b, c));   // on the hypotenuse
    EXPECT_FALSE(PointInTriangle({1.5f, 1.5f, 0}, a, b, c));
    EXPECT_FALSE(PointInTriangle({-0.1f, 0.5f, 0}, a, b, c));
}

// Min x first, walking y and z round the face, then the same at max x.
TEST(MathBounds, CornersInTheirFixedOrder) {
    const Vector3 want[8] = {{0, 0, 0}, {0, 0, 6}, {0, 4, 6}, {0, 4, 0}, {2, 0, 0}, {2, 0, 6}, {2, 4, 6}, {2, 4, 0}};
    Vector3 corners[8];
    TestBox().GetCorners(corners);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], want[i]) << i;
}

// The plane z = 1 through a matrix: its normal through the 3x3 part, its
// point (0, 0, 1) through the whole matrix and divided by w.
TEST(MathBounds, PlanesMoveThroughAMatrix) {
    const float half = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle; both are sqrt(0.5) at 45 degrees,
    // which makes a turn of 90.
    const Quaternion quarterTurnY(0, half, 0, half);   // +Z to +X
    Matrix4 moved, turned, turnedAndMoved, halvedW;
    moved.SetTranslation({1, 2, 3});
    turned.SetRotation(quarterTurnY);
    turnedAndMoved.ComposeRotationTranslation(quarterTurnY, {2, 0, 5});
    // Needs a matrix that starts as the identity, so that w is the only thing changed.
    halvedW.m[15] = 2;
    // d is minus the normal times the moved point. Moved: (0, 0, 1) goes to (1, 2, 4), so -4 along
    // z. Turned and moved: it turns to (1, 0, 0), then goes to (3, 0, 5), so -3 along x.
    const struct {
        const char* label;
        const Matrix4& matrix;
        Vector3 normal;
        float d;
    } cases[] = {
        {"moved", moved, {0, 0, 1}, -4},
        {"turned", turned, {1, 0, 0}, -1},
        {"turned and moved", turnedAndMoved, {1, 0, 0}, -3},
        // The point becomes (0, 0, 0.5).
        {"w of 2", halvedW, {0, 0, 1}, -0.5f},
    };
    for (const auto& c : cases) {
        Plane plane{Vector3::Forward, -1};
        plane.Transform(c.matrix);
        SCOPED_TRACE(c.label);
        ExpectNear(plane.mNormal, c.normal);
        EXPECT_NEAR(plane.mD, c.d, 1e-5f);
    }
}

TEST(MathBounds, FaceCodeFromIndexTables) {
    // The tables are read column by column: 1 becomes 16 with the flag and 2 without it. Each
    // table holds all six codes once, so no two inputs lead to the same face.
    const uint32_t indices[6] = {1, 2, 4, 8, 16, 32};
    const uint32_t withFlag[6] = {16, 1, 2, 32, 8, 4};
    const uint32_t withoutFlag[6] = {2, 4, 32, 16, 1, 8};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(BoundingBox::FaceCodeFromIndex(indices[i], true), withFlag[i]);
        EXPECT_EQ(BoundingBox::FaceCodeFromIndex(indices[i], false), withoutFlag[i]);
    }
    // No bit, two bits at once and bits beyond the six faces all give 0.
    for (const uint32_t other : {0u, 3u, 64u, 0x80000000u}) {
        EXPECT_EQ(BoundingBox::FaceCodeFromIndex(other, true), 0u);
        EXPECT_EQ(BoundingBox::FaceCodeFromIndex(other, false), 0u);
    }
}

// Boxes placed by a rotation and a position. The unit cube spans -1..1; a
// cube turned 45 degrees about Y reaches sqrt 2 = 1.414 along X. The long box
// spans (0, 0, 0)..(2, 1, 1) in its own frame; turned 180 degrees about Y
// it covers x -2..0, z -1..0.
TEST(MathBounds, OrientedBoxesMeetUnlessAnAxisSeparatesThem) {
    const BoundingBox cube{{-1, -1, -1}, {1, 1, 1}};
    const BoundingBox longBox{{0, 0, 0}, {2, 1, 1}};
    const BoundingBox small{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    const Quaternion none = Quaternion::Identity;
    // Sine and cosine of half the angle again: 22.5 degrees here, 90 degrees for the half turn
    // below.
    const Quaternion yaw45(0, 0.38268343f, 0, 0.92387953f);
    const Quaternion yaw180(0, 1, 0, 0);
    // A turned cube reaches 1.414 along x and an unturned one 1, so together they meet up to
    // 2.414: 2.1 meets and 2.5 does not. With both turned, the face normals lie on the diagonal,
    // where 2.1 shrinks to 1.485, less than the 2 they need. In the last row each radius is sqrt
    // 3, together 3.46, short of 3.5.
    const struct {
        const char* what;
        const BoundingBox* a;
        Transform placeA;
        const BoundingBox* b;
        Transform placeB;
        bool meet;
    } cases[] = {
        {"faces 0.1 deep", &cube, {none, {0, 0, 0}}, &cube, {none, {1.9f, 0, 0}}, true},
        {"faces 0.1 apart", &cube, {none, {0, 0, 0}}, &cube, {none, {2.1f, 0, 0}}, false},
        {"a turned corner reaches in", &cube, {none, {0, 0, 0}}, &cube, {yaw45, {2.1f, 0, 0}}, true},
        {"a turned corner stops short", &cube, {none, {0, 0, 0}}, &cube, {yaw45, {2.5f, 0, 0}}, false},
        {"both turned, 2.1 apart", &cube, {yaw45, {0, 0, 0}}, &cube, {yaw45, {2.1f, 0, 0}}, true},
        {"the turned long box covers -x", &longBox, {yaw180, {0, 0, 0}}, &small, {none, {-1.5f, 0.5f, -0.5f}}, true},
        {"nothing left where it stood unturned", &longBox, {yaw180, {0, 0, 0}}, &small, {none, {1.5f, 0.5f, 0.5f}}, false},
        {"above, one unit clear", &cube, {none, {0, 0, 0}}, &small, {yaw45, {0, 2.5f, 0}}, false},
        {"the origins beyond both radii", &cube, {none, {0, 0, 0}}, &cube, {yaw45, {0, 0, 3.5f}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->IntersectsOriented(c.placeA, *c.b, c.placeB), c.meet) << c.what;
        // The answer must not depend on which box asks.
        EXPECT_EQ(c.b->IntersectsOriented(c.placeB, *c.a, c.placeA), c.meet) << c.what << " (swapped)";
    }
    // Measured from the origin of the box's own frame, not from its centre: 4 + 1 + 1 = 6.
    EXPECT_FLOAT_EQ(longBox.GetOriginRadius(), std::sqrt(6.0f));
    EXPECT_FLOAT_EQ(BoundingBox({{-3, 0, -4}, {1, 1, 1}}).GetOriginRadius(), 5.0f) << "the larger corner counts";
}
