// Boxes placed by transforms: overlap by the separating axes and
// containment of every corner, worked out by hand.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Transform.h"

#include <gtest/gtest.h>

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
