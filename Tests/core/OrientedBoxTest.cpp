// Boxes placed by transforms: overlap by the separating axes and
// containment of every corner, worked out by hand.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr float kHalfRoot2 = 0.70710678f;
// 45 degrees about +Y.
const Quaternion kTurnY45{0.0f, 0.38268343f, 0.0f, 0.92387953f};

BoundingBox Cube(float half) { return BoundingBox{{-half, -half, -half}, {half, half, half}}; }

Transform At(float x, float y, float z, const Quaternion& rot = Quaternion()) { return Transform(rot, {x, y, z}); }

struct BoxCase {
    const char* name;
    BoundingBox a;
    Transform placeA;
    BoundingBox b;
    Transform placeB;
    bool expected;
};

TEST(OrientedBox, OverlapFollowsTheSeparatingAxes) {
    const BoxCase cases[] = {
        {"same place", Cube(1), At(0, 0, 0), Cube(1), At(0, 0, 0), true},
        {"apart along x: 2.5 > 1 + 1", Cube(1), At(0, 0, 0), Cube(1), At(2.5f, 0, 0), false},
        {"overlapping along x", Cube(1), At(0, 0, 0), Cube(1), At(1.9f, 0, 0), true},
        {"faces touching count", Cube(1), At(0, 0, 0), Cube(1), At(2, 0, 0), true},
        // Turned 45 degrees, b reaches sqrt(2) = 1.414 along x: 1 + 1.414 = 2.414.
        {"turned corner reaches", Cube(1), At(0, 0, 0), Cube(1), At(2.3f, 0, 0, kTurnY45), true},
        {"turned corner falls short", Cube(1), At(0, 0, 0), Cube(1), At(2.5f, 0, 0, kTurnY45), false},
        // Both turned alike: the gap is measured along the turned axis.
        {"both turned, diagonal gap", Cube(1), At(0, 0, 0, kTurnY45), Cube(1),
         At(2.1f * kHalfRoot2, 0, -2.1f * kHalfRoot2, kTurnY45), false},
        {"both turned, diagonal overlap", Cube(1), At(0, 0, 0, kTurnY45), Cube(1),
         At(1.9f * kHalfRoot2, 0, -1.9f * kHalfRoot2, kTurnY45), true},
        // Off-centre boxes: [0,1] placed at the origin and at x = 1.8 leave a gap of 0.8.
        {"off-centre boxes apart", BoundingBox{{0, 0, 0}, {1, 1, 1}}, At(0, 0, 0),
         BoundingBox{{0, 0, 0}, {1, 1, 1}}, At(1.8f, 0, 0), false},
        {"off-centre box reaches back", BoundingBox{{0, 0, 0}, {1, 1, 1}}, At(0, 0, 0),
         BoundingBox{{-1, 0, 0}, {0, 1, 1}}, At(1.8f, 0, 0), true},
        {"far beyond the radii", Cube(1), At(0, 0, 0), Cube(1), At(0, 4, 0), false},
        {"above, overlapping", Cube(1), At(0, 0, 0), Cube(0.5f), At(0, 1.4f, 0), true},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundingBox::IntersectsOriented(c.a, c.placeA, c.b, c.placeB), c.expected);
        EXPECT_EQ(BoundingBox::IntersectsOriented(c.b, c.placeB, c.a, c.placeA), c.expected);
    }
}

// Two unit cubes turned about different axes, placed so that every face
// axis sees them overlap while an axis built from one edge of each finds
// the gap between their edges.
TEST(OrientedBox, EdgeToEdgeGapIsFoundByACrossAxis) {
    Quaternion aboutX, aboutZ;
    aboutX.SetAxisAngle({1, 0, 0}, 0.78539816f);
    aboutZ.SetAxisAngle({0, 0, 1}, 0.78539816f);
    // a's edge along x rises to y = sqrt(2); b's edge along z hangs down to
    // y = 3 - sqrt(2) = 1.586 above it: the gap along y is 0.17.
    EXPECT_FALSE(BoundingBox::IntersectsOriented(Cube(1), At(0, 0, 0, aboutX), Cube(1), At(0, 3, 0, aboutZ)));
    EXPECT_TRUE(BoundingBox::IntersectsOriented(Cube(1), At(0, 0, 0, aboutX), Cube(1), At(0, 2.7f, 0, aboutZ)));
}

// ---- An independent reference for the overlap test ----
// World corners of each box from a rotation matrix built in double from the
// quaternion, projected on each candidate axis; two intervals apart on any
// axis separate the boxes. The frames' early out (origins at least the sum of
// the origin radii apart) is part of the rule and is modelled too.

struct RefBox {
    double corners[8][3];
    double axes[3][3];
};

RefBox PlaceReference(const BoundingBox& box, const Transform& place) {
    const double x = place.mRot.x, y = place.mRot.y, z = place.mRot.z, w = place.mRot.w;
    // Columns are the images of the local x, y and z axes.
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    RefBox out{};
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            out.axes[k][r] = m[r][k];
    for (int c = 0; c < 8; ++c) {
        const double local[3] = {(c & 1) ? box.mMax.x : box.mMin.x, (c & 2) ? box.mMax.y : box.mMin.y,
                                 (c & 4) ? box.mMax.z : box.mMin.z};
        const double trans[3] = {place.mTrans.x, place.mTrans.y, place.mTrans.z};
        for (int r = 0; r < 3; ++r)
            out.corners[c][r] = m[r][0] * local[0] + m[r][1] * local[1] + m[r][2] * local[2] + trans[r];
    }
    return out;
}

// The widest gap between the boxes' shadows over the fifteen axes, scaled to
// unit axes: positive when separated, zero or less when they overlap.
double WidestGap(const RefBox& a, const RefBox& b) {
    double axes[15][3];
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 3; ++r) {
            axes[i][r] = a.axes[i][r];
            axes[3 + i][r] = b.axes[i][r];
        }
        for (int j = 0; j < 3; ++j) {
            const double* u = a.axes[i];
            const double* v = b.axes[j];
            double* n = axes[6 + i * 3 + j];
            n[0] = u[1] * v[2] - u[2] * v[1];
            n[1] = u[2] * v[0] - u[0] * v[2];
            n[2] = u[0] * v[1] - u[1] * v[0];
        }
    }
    double widest = -1e300;
    for (const double* n : axes) {
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length < 1e-6)
            continue;
        double loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
        for (int c = 0; c < 8; ++c) {
            const double pa = (a.corners[c][0] * n[0] + a.corners[c][1] * n[1] + a.corners[c][2] * n[2]) / length;
            const double pb = (b.corners[c][0] * n[0] + b.corners[c][1] * n[1] + b.corners[c][2] * n[2]) / length;
            loA = std::min(loA, pa), hiA = std::max(hiA, pa);
            loB = std::min(loB, pb), hiB = std::max(hiB, pb);
        }
        widest = std::max(widest, std::max(loB - hiA, loA - hiB));
    }
    return widest;
}

double OriginRadius(const BoundingBox& box) {
    const auto lengthSquared = [](const Vector3& v) { return double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z; };
    return std::sqrt(std::max(lengthSquared(box.mMin), lengthSquared(box.mMax)));
}

// Uniform in [lo, hi) from the generator's bits, the same on every platform.
float Uniform(std::mt19937& rng, float lo, float hi) {
    return lo + (hi - lo) * float(rng() >> 8) * (1.0f / 16777216.0f);
}

TEST(OrientedBox, OverlapAgreesWithCornerProjectionsOnRandomPairs) {
    std::mt19937 rng(20261215u);
    const auto randomBox = [&] {
        BoundingBox box;
        box.mMin = {Uniform(rng, -1.5f, 0.5f), Uniform(rng, -1.5f, 0.5f), Uniform(rng, -1.5f, 0.5f)};
        box.mMax = box.mMin + Vector3(Uniform(rng, 0.1f, 2.0f), Uniform(rng, 0.1f, 2.0f), Uniform(rng, 0.1f, 2.0f));
        return box;
    };
    const auto randomTurn = [&] {
        Quaternion q(Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1));
        return q.Normalize();
    };
    // Pairs closer to either boundary than this are left out: float and
    // double may honestly disagree there.
    constexpr double kMargin = 1e-4;
    int overlapping = 0, separatedByAxis = 0, farApart = 0, ambiguous = 0;
    for (int pair = 0; pair < 10000; ++pair) {
        const BoundingBox a = randomBox(), b = randomBox();
        const Transform placeA(randomTurn(), {Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1)});
        // Spread the distances so that each way of deciding is common.
        const float spread = Uniform(rng, 0.2f, 3.0f);
        const Vector3 offset(Uniform(rng, -1, 1), Uniform(rng, -1, 1), Uniform(rng, -1, 1));
        const Transform placeB(randomTurn(), placeA.mTrans + offset * spread);
        const double dx = double(placeB.mTrans.x) - placeA.mTrans.x, dy = double(placeB.mTrans.y) - placeA.mTrans.y,
                     dz = double(placeB.mTrans.z) - placeA.mTrans.z;
        const double reachLeft = OriginRadius(a) + OriginRadius(b) - std::sqrt(dx * dx + dy * dy + dz * dz);
        const double gap = WidestGap(PlaceReference(a, placeA), PlaceReference(b, placeB));
        if (std::fabs(reachLeft) < kMargin || std::fabs(gap) < kMargin) {
            ++ambiguous;
            continue;
        }
        const bool expected = reachLeft > 0 && gap < 0;
        (reachLeft <= 0 ? farApart : expected ? overlapping : separatedByAxis) += 1;
        ASSERT_EQ(BoundingBox::IntersectsOriented(a, placeA, b, placeB), expected) << "pair " << pair << " gap " << gap;
        ASSERT_EQ(BoundingBox::IntersectsOriented(b, placeB, a, placeA), expected) << "pair " << pair << " swapped";
    }
    // Each way of deciding must be well represented for the run to mean anything.
    EXPECT_GT(overlapping, 1500);
    EXPECT_GT(separatedByAxis, 1500);
    EXPECT_GT(farApart, 200);
    EXPECT_LT(ambiguous, 50);
}

TEST(OrientedBox, ContainmentTakesEveryCornerIntoTheFirstBox) {
    const BoxCase cases[] = {
        {"centred inside", Cube(2), At(0, 0, 0), Cube(1), At(0, 0, 0), true},
        {"shifted inside", Cube(2), At(0, 0, 0), Cube(1), At(0.5f, 0, 0), true},
        {"on the face", Cube(2), At(0, 0, 0), Cube(1), At(1, 0, 0), true},
        {"a corner outside", Cube(2), At(0, 0, 0), Cube(1), At(1.5f, 0, 0), false},
        // Turned 45 degrees, b's corners reach 1.5 * sqrt(2) = 2.12 along x.
        {"unturned 1.5 fits", Cube(2), At(0, 0, 0), Cube(1.5f), At(0, 0, 0), true},
        {"turned 1.5 does not", Cube(2), At(0, 0, 0), Cube(1.5f), At(0, 0, 0, kTurnY45), false},
        // Both moved and turned alike: only their relative placement counts.
        {"moved together", Cube(2), At(10, 0, 0, kTurnY45), Cube(1.5f), At(10, 0, 0, kTurnY45), true},
        {"the larger inside the smaller", Cube(1), At(0, 0, 0), Cube(2), At(0, 0, 0), false},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundingBox::ContainsOriented(c.a, c.placeA, c.b, c.placeB), c.expected);
    }
}

} // namespace
