// Convex volumes: swept silhouettes, spot pyramids and boxes clipped down to
// the bounds of what lies inside, checked against the corners found by
// intersecting every three planes.

#include "GameEngine/render/core/ConvexVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A point p is inside when normal . p + d >= 0, so the normal points inward: normal (1, 0, 0) with
// d = -2 keeps x >= 2.
Plane MakePlane(const Vector3& normal, float d) {
    Plane plane;
    plane.mNormal = normal;
    plane.mD = d;
    return plane;
}

// The volume is cleared before the first plane is added, and a list longer than the volume can
// hold fails the calling test instead of being cut short.
ConvexVolume MakeVolume(const std::vector<Plane>& planes) {
    ConvexVolume volume;
    volume.Clear();
    for (const Plane& plane : planes)
        EXPECT_TRUE(volume.AddPlane(plane));
    return volume;
}

// The corners come in the order GetCorners writes them, which is the order handed on to the clip
// and the sweep.
void BoxCorners(Vector3 (&corners)[8], const Vector3& boxMin, const Vector3& boxMax) {
    BoundingBox box;
    box.mMin = boxMin;
    box.mMax = boxMax;
    box.GetCorners(corners);
}

void ExpectVectorNear(const Vector3& expected, const Vector3& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The exact bounds of the part of an axis-aligned box inside the planes:
// every point where three of the planes or box faces meet and that lies
// inside all of them. False when there is none.
bool ExactClipBounds(BoundingBox& out, const std::vector<Plane>& volume, const Vector3& boxMin,
                     const Vector3& boxMax) {
    // The reference works in double precision, so its own rounding stays well below the float
    // tolerances it is used to judge.
    struct PlaneD {
        double n[3];
        double d;
    };
    std::vector<PlaneD> planes;
    for (const Plane& p : volume)
        planes.push_back({{p.mNormal.x, p.mNormal.y, p.mNormal.z}, p.mD});
    // The box faces become inward planes too, so one test covers both: x >= boxMin.x is normal (1,
    // 0, 0) with d = -boxMin.x, and a minimum of -1 gives d = 1.
    planes.push_back({{1, 0, 0}, -boxMin.x});
    planes.push_back({{-1, 0, 0}, boxMax.x});
    planes.push_back({{0, 1, 0}, -boxMin.y});
    planes.push_back({{0, -1, 0}, boxMax.y});
    planes.push_back({{0, 0, 1}, -boxMin.z});
    planes.push_back({{0, 0, -1}, boxMax.z});
    // Starts from empty bounds so that the first Extend sets both ends. The planes and the box
    // enclose a convex solid, whose extremes along each axis lie at its corners, so collecting
    // corners is enough.
    out.SetEmpty();
    bool bAny = false;
    const size_t count = planes.size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            for (size_t k = j + 1; k < count; ++k) {
                const double* a = planes[i].n;
                const double* b = planes[j].n;
                const double* c = planes[k].n;
                const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                   a[2] * (b[0] * c[1] - b[1] * c[0]);
                // Three planes meet in one point only if their normals are independent. Two
                // opposite box faces, or any parallel pair, give a determinant of about zero and
                // would make the division below meaningless.
                if (std::fabs(det) < 1e-9)
                    continue;
                // Cramer's rule for n . p = -d.
                const double r[3] = {-planes[i].d, -planes[j].d, -planes[k].d};
                double p[3];
                for (int axis = 0; axis < 3; ++axis) {
                    // Replaces the column of the wanted axis with the right-hand side; the
                    // determinant of that matrix over det is the coordinate.
                    double m[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
                    for (int row = 0; row < 3; ++row)
                        m[row][axis] = r[row];
                    p[axis] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                              det;
                }
                bool bInside = true;
                // The point lies on three of these planes itself, where rounding can leave a
                // distance slightly below zero; the small allowance keeps it from being thrown out
                // by its own planes.
                for (const PlaneD& q : planes)
                    bInside = bInside && q.n[0] * p[0] + q.n[1] * p[1] + q.n[2] * p[2] + q.d >= -1e-5;
                if (bInside) {
                    out.Extend(Vector3(float(p[0]), float(p[1]), float(p[2])));
                    bAny = true;
                }
            }
        }
    }
    return bAny;
}

TEST(ConvexVolumeTest, ClippedBoxBoundsKeepWhatLiesInside) {
    const float r = 0.70710678f;
    struct ClipCase {
        const char* mpName;
        std::vector<Plane> mPlanes;
        bool mbInside;
        Vector3 mMin, mMax;
    };
    // Worked for the corner cut: r * x + r * y - r >= 0 is x + y >= 1, and with y at most 1 the
    // smallest x is 0, so the bounds shrink only to (0, 0, -1). With d = -2r the condition is x +
    // y >= 2, met on the edge x = y = 1 alone; that still counts as inside and gives bounds
    // without thickness in x and y.
    const ClipCase cases[] = {
        {"no planes keep the box", {}, true, {-1, -1, -1}, {1, 1, 1}},
        {"x >= 0 halves it", {MakePlane({1, 0, 0}, 0)}, true, {0, -1, -1}, {1, 1, 1}},
        {"wholly behind one plane", {MakePlane({1, 0, 0}, -2)}, false, {}, {}},
        {"behind the second plane", {MakePlane({0, 1, 0}, 0), MakePlane({0, -1, 0}, -1.5f)}, false, {}, {}},
        {"two planes", {MakePlane({1, 0, 0}, 0), MakePlane({0, 1, 0}, -0.5f)}, true, {0, 0.5f, -1}, {1, 1, 1}},
        {"a slab", {MakePlane({1, 0, 0}, 0.5f), MakePlane({-1, 0, 0}, 0.25f)}, true, {-0.5f, -1, -1},
         {0.25f, 1, 1}},
        {"corner cut x + y >= 1", {MakePlane({r, r, 0}, -r)}, true, {0, 0, -1}, {1, 1, 1}},
        {"a face plane keeps all", {MakePlane({1, 0, 0}, 1)}, true, {-1, -1, -1}, {1, 1, 1}},
        {"only an edge touches", {MakePlane({r, r, 0}, -2 * r)}, true, {1, 1, -1}, {1, 1, 1}},
        {"corner cut then a slab across it",
         {MakePlane({r, r, 0}, -r), MakePlane({0, 0, 1}, 0.5f), MakePlane({0, 0, -1}, 0.5f)}, true,
         {0, 0, -0.5f}, {1, 1, 0.5f}},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        const ConvexVolume volume = MakeVolume(c.mPlanes);
        Vector3 corners[8];
        BoxCorners(corners, Vector3(-1, -1, -1), Vector3(1, 1, 1));
        BoundingBox bounds;
        ASSERT_EQ(c.mbInside, volume.ClipBoxBounds(bounds, corners));
        // A rejected box has no expected bounds: the empty values in those rows are placeholders
        // and are not compared.
        if (c.mbInside) {
            ExpectVectorNear(c.mMin, bounds.mMin, 1e-5f);
            ExpectVectorNear(c.mMax, bounds.mMax, 1e-5f);
        }
    }
}

// Random volumes of one to eight planes over random boxes, against the
// exact bounds. Sanitizers watch the working buffers.
TEST(ConvexVolumeTest, RandomVolumesClipToTheExactBounds) {
    // A fixed seed makes a failing case come back under the same number on the same standard
    // library; the distributions may differ between libraries.
    std::mt19937 rng(1045);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> planeCount(1, ConvexVolume::kMaxPlanes);
    int32_t inside = 0;
    const int32_t kCases = 3000;
    for (int32_t n = 0; n < kCases; ++n) {
        const Vector3 center(unit(rng), unit(rng), unit(rng));
        // Half sizes run from 0.2 to 1.2, so no box is flat enough to be mistaken for a sliver.
        const Vector3 half(0.2f + std::fabs(unit(rng)), 0.2f + std::fabs(unit(rng)), 0.2f + std::fabs(unit(rng)));
        const Vector3 boxMin = center - half;
        const Vector3 boxMax = center + half;
        std::vector<Plane> planes;
        const int count = planeCount(rng);
        for (int i = 0; i < count; ++i) {
            const Vector3 normal = Vector3(unit(rng), unit(rng), unit(rng)).Normalized();
            // Through a point in the box, so most planes cut it.
            const Vector3 through = center + Vector3(unit(rng) * half.x, unit(rng) * half.y, unit(rng) * half.z);
            // With d = -normal . through, the distance at that point is zero and the plane passes
            // through it.
            planes.push_back(MakePlane(normal, -normal.Dot(through)));
        }
        const ConvexVolume volume = MakeVolume(planes);
        Vector3 corners[8];
        BoxCorners(corners, boxMin, boxMax);
        BoundingBox clipped;
        const bool bClipped = volume.ClipBoxBounds(clipped, corners);
        BoundingBox exact;
        const bool bExact = ExactClipBounds(exact, planes, boxMin, boxMax);
        SCOPED_TRACE(testing::Message() << "case " << n << " with " << count << " planes");
        if (!bClipped) {
            // At most a sliver within rounding.
            if (bExact) {
                const Vector3 size = exact.mMax - exact.mMin;
                EXPECT_LT(std::min(size.x, std::min(size.y, size.z)), 1e-3f);
            }
            continue;
        }
        ++inside;
        // The allowance goes one way only: a clip that reports something inside must be confirmed
        // by the exact bounds.
        ASSERT_TRUE(bExact);
        ExpectVectorNear(exact.mMin, clipped.mMin, 1e-4f);
        ExpectVectorNear(exact.mMax, clipped.mMax, 1e-4f);
    }
    // The planes leave something of most boxes.
    EXPECT_GT(inside, kCases / 4);
}

TEST(ConvexVolumeTest, SweptSilhouettePlanesBoundTheSweptBox) {
    struct SweepCase {
        const char* mpName;
        Vector3 mDirection;
        // The count is the number of edges on the outline between faces turned toward the sweep
        // and the rest. Along (1, 0, 1) two neighbouring faces are turned away, whose shared edge
        // drops out: 4 + 4 - 2 = 6. Along a diagonal there are three such faces with three shared
        // edges: 12 - 6 = 6.
        int32_t mPlanes;
    };
    // Faces at right angles to the sweep count as turned toward it, so an
    // axis-aligned sweep gives the four edges of the back face.
    const SweepCase cases[] = {
        {"along +x", {1, 0, 0}, 4},
        {"along -y", {0, -1, 0}, 4},
        {"in the x-z plane", Vector3(1, 0, 1).Normalized(), 6},
        {"along a diagonal", Vector3(1, -2, 3).Normalized(), 6},
        {"along the other diagonal", Vector3(-1, -1, -1).Normalized(), 6},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        Vector3 corners[8];
        BoxCorners(corners, Vector3(-1, -2, -1), Vector3(1, 2, 3));
        ConvexVolume volume;
        volume.Clear();
        volume.AddSweptSilhouettePlanes(corners, c.mDirection, 10.0f);
        ASSERT_EQ(c.mPlanes, volume.GetPlaneCount());
        for (int32_t i = 0; i < volume.GetPlaneCount(); ++i) {
            const Plane& plane = volume.GetPlane(i);
            EXPECT_NEAR(1.0f, plane.mNormal.Length(), 1e-5f);
            // Parallel to the sweep, through an edge, with the box and the
            // moved box inside.
            EXPECT_NEAR(0.0f, plane.mNormal.Dot(c.mDirection), 1e-5f);
            // An edge has two corners, so a plane through one touches at least two; a sweep along
            // an axis puts a whole side face, four corners, on each plane.
            int32_t touching = 0;
            for (const Vector3& corner : corners) {
                const float distance = plane.SignedDistance(corner);
                EXPECT_GE(distance, -1e-4f);
                // The inside of a plane is convex, so holding the box at both ends of the sweep
                // holds it at every position between them.
                EXPECT_GE(plane.SignedDistance(corner + c.mDirection * 10.0f), -1e-4f);
                touching += std::fabs(distance) < 1e-4f ? 1 : 0;
            }
            EXPECT_GE(touching, 2) << "plane " << i;
        }
        // A point well off to the side of the sweep is outside.
        const Vector3 side = c.mDirection.Cross(Vector3(0.3f, 0.5f, 0.7f)).Normalized();
        // Halfway between corners 0 and 6 is the centre only while those two are opposite, so this
        // depends on the order of GetCorners.
        Vector3 center = (corners[0] + corners[6]) * 0.5f;
        bool bOutside = false;
        for (int32_t i = 0; i < volume.GetPlaneCount(); ++i)
            bOutside = bOutside || volume.GetPlane(i).SignedDistance(center + side * 20.0f) < 0.0f;
        EXPECT_TRUE(bOutside);
    }
}

TEST(ConvexVolumeTest, SpotPyramidOpensAlongItsAxisFromTheApex) {
    // Apex at (5, 0, 0), axis turned from +z to +x: rows are the images of
    // the x, y and z axes, then the position.
    Matrix4 placed;
    // Local z becomes world x, so (6, 0.9, 0) lies 1 along the axis from the apex and 0.9 to the
    // side, within the limit of 1; 1.1 to the side is past it.
    const float rows[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        placed[i] = rows[i];
    struct PointCase {
        const char* mpName;
        bool mbPlaced;
        Vector3 mPoint;
        bool mbInside;
    };
    // A right angle opens 45 degrees each way.
    const PointCase cases[] = {
        {"on the axis", false, {0, 0, 1}, true},
        {"just inside +x", false, {0.9f, 0, 1}, true},
        {"just outside +x", false, {1.1f, 0, 1}, false},
        {"just inside -x", false, {-0.9f, 0, 1}, true},
        {"just outside -y", false, {0, -1.1f, 1}, false},
        {"just inside +y", false, {0, 0.9f, 1}, true},
        {"behind the apex", false, {0, 0, -1}, false},
        {"placed: on the axis", true, {7, 0, 0}, true},
        {"placed: inside +y", true, {6, 0.9f, 0}, true},
        {"placed: outside +y", true, {6, 1.1f, 0}, false},
        {"placed: outside -z", true, {6, 0, -1.1f}, false},
        {"placed: behind the apex", true, {4, 0, 0}, false},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        ConvexVolume volume;
        // The angle is the full opening, not the half. The volume is not cleared beforehand, so
        // the count of exactly four below also shows that the call sets the planes afresh instead
        // of adding to them.
        volume.SetSpotPyramid(c.mbPlaced ? placed : Matrix4(), 3.14159265f / 2);
        ASSERT_EQ(4, volume.GetPlaneCount());
        // Inside means on the inner side of all four planes. They are the sloping sides, which is
        // enough to shut out points behind the apex.
        bool bInside = true;
        for (int32_t i = 0; i < 4; ++i)
            bInside = bInside && volume.GetPlane(i).SignedDistance(c.mPoint) >= 0.0f;
        EXPECT_EQ(c.mbInside, bInside);
    }
}

TEST(ConvexVolumeTest, PlanesPastTheEighthAreRefused) {
    ConvexVolume volume;
    volume.Clear();
    // All planes share one normal and differ only in d, from 0 upward; redundant planes are still
    // stored and counted, not merged.
    for (int32_t i = 0; i < ConvexVolume::kMaxPlanes; ++i)
        EXPECT_TRUE(volume.AddPlane(MakePlane({1, 0, 0}, float(i))));
    EXPECT_FALSE(volume.AddPlane(MakePlane({1, 0, 0}, 1)));
    EXPECT_EQ(ConvexVolume::kMaxPlanes, volume.GetPlaneCount());
    // Sweeping into a full volume keeps it as it is.
    Vector3 corners[8];
    BoxCorners(corners, Vector3(-1, -1, -1), Vector3(1, 1, 1));
    volume.AddSweptSilhouettePlanes(corners, Vector3(1, 0, 0), 5.0f);
    EXPECT_EQ(ConvexVolume::kMaxPlanes, volume.GetPlaneCount());
    // The first plane was added with d = 0, so this shows that the refused additions did not
    // overwrite it.
    EXPECT_EQ(0.0f, volume.GetPlane(0).mD);
}

} // namespace
