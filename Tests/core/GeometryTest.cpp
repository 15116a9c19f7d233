// Geometry and numeric helpers against values worked out by hand.

#include "GameEngine/core/Frustum.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/Transform.h"

#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using MathExpect::ExpectNear;
using MathExpect::kPi;

// NaN and infinity are fed to the helpers as input, to show that a bad float yields a defined
// result instead of spreading.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Puts solver output in rising order, so the root checks don't depend on which output receives
// which root. It works on its own copy, so the caller's values keep their order.
std::vector<float> Sorted(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return values;
}

TEST(Geometry, QuadraticRootsIncludingZeroLinearAndVanishingTerms) {
    // A row counts as solved only if the discriminant is above zero or the equation is linear. For
    // 2x^2 - 2x - 4 it is 4 + 32 = 36, so the roots are (2 - 6) / 4 = -1 and (2 + 6) / 4 = 2. A
    // linear equation writes its single root to both outputs, hence lo = hi = 2 for 2x - 4.
    const struct {
        const char* what;
        float a, b, c;
        bool solved;
        float lo, hi;
    } cases[] = {
        {"x^2 - 1: b = 0 still gives both roots", 1, 0, -1, true, -1, 1},
        {"x^2 - 3x + 2", 1, -3, 2, true, 1, 2},
        {"2x^2 - 2x - 4", 2, -2, -4, true, -1, 2},
        {"x^2 + 5x + 6 (b > 0)", 1, 5, 6, true, -3, -2},
        {"x^2: c = 0 gives 0 and -0", 1, 0, 0, false, 0, 0},
        {"x^2 - 4x: one root 0", 1, -4, 0, true, 0, 4},
        {"double root is not reported", 1, 2, 1, false, 0, 0},
        {"no real roots", 1, 0, 1, false, 0, 0},
        {"a = 0 is the line 2x - 4", 0, 2, -4, true, 2, 2},
        {"a = 0 and b = 0 has no root", 0, 0, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        float r1 = 99, r2 = 99;
        ASSERT_EQ(SolveQuadratic(c.a, c.b, c.c, r1, r2), c.solved) << c.what;
        // The outputs of an unsolved equation are left unchecked; callers can rely on the return
        // value alone.
        if (!c.solved)
            continue;
        const std::vector<float> roots = Sorted({r1, r2});
        EXPECT_NEAR(roots[0], c.lo, 1e-6f) << c.what;
        EXPECT_NEAR(roots[1], c.hi, 1e-6f) << c.what;
    }
}

TEST(Geometry, CubicRootsByCase) {
    // Coefficients run from the constant term up, the reverse of SolveQuadratic: x^3 - 6x^2 + 11x
    // - 6 is passed as -6, 11, -6, 1. A repeated root is listed once, so a double root gives a
    // count of 2 and a triple root a count of 1.
    const struct {
        const char* what;
        float a0, a1, a2, a3;
        std::vector<float> roots;
    } cases[] = {
        {"(x-1)(x-2)(x-3)", -6, 11, -6, 1, {1, 2, 3}},
        {"scaled by 2", -12, 22, -12, 2, {1, 2, 3}},
        {"(x+1)(x-2)(x-4): negative root", 8, 2, -5, 1, {-1, 2, 4}},
        {"x^3 - 1: one real root", -1, 0, 0, 1, {1}},
        {"x^3 + 1: q > 0 branch", 1, 0, 0, 1, {-1}},
        {"x^3 + x + 10: one root -2", 10, 1, 0, 1, {-2}},
        {"(x-1)^2 (x+2): double root, cube root of a negative", 2, -3, 0, 1, {-2, 1}},
        {"(x+1)^2 (x-2): double root, cube root of a positive", -2, -3, 0, 1, {-1, 2}},
        {"x^3: triple root at 0", 0, 0, 0, 1, {0}},
        {"(x-1)^3: triple root shifted", -1, 3, -3, 1, {1}},
    };
    for (const auto& c : cases) {
        // Starts at 99 so that the check for zeros past the count proves the solver wrote them.
        float r[3] = {99, 99, 99};
        const int count = SolveCubic(c.a0, c.a1, c.a2, c.a3, r[0], r[1], r[2]);
        // Must stop the test on a mismatch, because the count then bounds the reads from r and
        // from the expected roots.
        ASSERT_EQ(count, int(c.roots.size())) << c.what;
        const std::vector<float> found = Sorted(std::vector<float>(r, r + count));
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(found[i], c.roots[i], 1e-4f) << c.what << " root " << i;
        for (int i = count; i < 3; ++i)
            EXPECT_EQ(r[i], 0.0f) << c.what << ": outputs beyond the count are 0";
    }
}

TEST(Geometry, ScalarPredicatesAndCubeRoot) {
    EXPECT_NEAR(CubeRoot(27.0f), 3.0f, 1e-5f);
    EXPECT_NEAR(CubeRoot(0.125f), 0.5f, 1e-6f);
    // Both limits are exclusive: a magnitude of exactly 1e30 is already refused, and exactly 1e-6
    // is no longer nearly zero. NaN fails both predicates, so it can't pass as an ordinary value
    // or as zero.
    EXPECT_TRUE(IsFiniteAndBounded(-9.9e29f));
    EXPECT_FALSE(IsFiniteAndBounded(1e30f));
    EXPECT_FALSE(IsFiniteAndBounded(kInf));
    EXPECT_FALSE(IsFiniteAndBounded(kNaN));
    EXPECT_TRUE(IsNearlyZero(-9e-7f));
    EXPECT_FALSE(IsNearlyZero(1e-6f));
    EXPECT_FALSE(IsNearlyZero(kNaN));

    // These arrays tell a float comparison from a bytewise one: -0 and 0 differ in their bits yet
    // must match, while the NaN array has identical bits on both sides yet must not.
    const float a[3] = {1, -0.0f, 3}, same[3] = {1, 0.0f, 3}, other[3] = {1, 0, 4}, nan[3] = {1, kNaN, 3};
    EXPECT_TRUE(FloatArrayEquals(a, same, 3)) << "-0 == 0";
    EXPECT_FALSE(FloatArrayEquals(a, other, 3));
    EXPECT_TRUE(FloatArrayEquals(a, other, 2)) << "only the first n count";
    EXPECT_FALSE(FloatArrayEquals(nan, nan, 3)) << "NaN never equals itself";
}

TEST(Geometry, QuantiseClampsTruncatesAndRefusesNonFinite) {
    // The result is (x - lo) / (hi - lo) times 2^bits - 1, with the fraction cut off. The -1e30
    // row is finite and halfway through its range, which would give 127, but its magnitude is
    // refused, so it gives 0. With 32 bits the top code 0xFFFFFFFF has no exact float and rounds
    // up to 2^32, so that row guards against overflow in the conversion.
    const struct {
        float x;
        uint32_t bits;
        float lo, hi;
        uint32_t expected;
    } cases[] = {
        {0.5f, 8, 0, 1, 127},     // 127.5 truncated
        {1.0f, 8, 0, 1, 255},
        {2.0f, 8, 0, 1, 255},     // clamped to hi
        {-1.0f, 8, 0, 1, 0},      // raised to lo
        {0.5f, 8, 1, 0, 127},     // bounds swapped
        {0.75f, 4, -1, 1, 13},    // 15 * 1.75 / 2 = 13.125
        {0.25f, 16, 0, 1, 16383}, // 65535 / 4 = 16383.75
        {3.0f, 8, 2, 2, 0},       // empty range
        {kNaN, 8, 0, 1, 0},
        {kInf, 8, 0, 1, 0},
        {-1e30f, 8, -2e30f, 0, 0},
        {1.0f, 32, 0, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuantizeFloat(c.x, c.bits, c.lo, c.hi), c.expected) << c.x << " on " << c.bits << " bits";

    // The way back is lo + (hi - lo) * q / (2^bits - 1). Code 51 of 255 gives 0.2, and code 8 of
    // 15 on -1..1 gives -1 + 16/15 = 1/15. With swapped bounds the top code still means the larger
    // bound, so 255 gives 1 and not 0.
    const struct {
        uint32_t q, bits;
        float lo, hi, expected;
    } back[] = {
        {255, 8, 0, 1, 1.0f},
        {0, 8, 0, 1, 0.0f},
        {51, 8, 0, 1, 0.2f},
        {0x1FF, 8, 0, 1, 1.0f}, // bits above the mask are dropped
        {255, 8, 1, 0, 1.0f},   // bounds swapped
        {8, 4, -1, 1, 1.0f / 15.0f},
    };
    for (const auto& c : back)
        EXPECT_NEAR(DequantizeFloat(c.q, c.bits, c.lo, c.hi), c.expected, 1e-6f) << c.q << " on " << c.bits << " bits";
}

TEST(Geometry, FixedPointWithFractionBits) {
    // The 16 bits are read as a signed number and divided by 2^fractionBits. 0xFE80 is 65152 -
    // 65536 = -384, and -384 / 256 = -1.5. With 0 fraction bits the value is a plain signed
    // integer; with 15 one step is 1/32768.
    const struct {
        uint16_t value;
        uint32_t fractionBits;
        float expected;
    } cases[] = {
        {0xFFFF, 8, -1.0f / 256.0f},
        {0x0180, 8, 1.5f},
        {0xFE80, 8, -1.5f}, // two's complement of 0x0180
        {0x0000, 8, 0.0f},
        {0x7FFF, 0, 32767.0f},
        {0x8000, 0, -32768.0f},
        {0x0001, 15, 1.0f / 32768.0f},
        {0x0C00, 10, 3.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(FixedToFloat(c.value, c.fractionBits), c.expected) << std::hex << c.value;
}

TEST(Geometry, SphericalDirections) {
    // The azimuth turns from +x towards +y and the polar angle opens from +z. On the z axis the
    // azimuth is undefined and comes out as 0. The row {0, 0, 2} isn't unit length and its z lies
    // outside the domain of an arc cosine, yet it must give 0, and a NaN component must give 0 for
    // both angles.
    const struct {
        Vector3 v;
        float azimuth, polar;
    } cases[] = {
        {{1, 0, 0}, 0, kPi / 2},
        {{0, 1, 0}, kPi / 2, kPi / 2},
        {{-1, 0, 0}, kPi, kPi / 2},
        {{0, 0, 1}, 0, 0},
        {{0, 0, 2}, 0, 0},
        {{0, 0, -1}, 0, kPi},
        {{0.5f, 0.5f, 0.70710678f}, kPi / 4, kPi / 4},
        {{kNaN, 0, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        Vector2 out{99, 99};
        DirectionToSpherical(out, c.v);
        EXPECT_NEAR(out.x, c.azimuth, 1e-6f) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(out.y, c.polar, 1e-6f) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
    Vector3 back;
    // With both angles at 45 degrees, x and y are sin * cos = 0.5 and z is cos = 0.707, the same
    // direction as in the table above.
    SphericalToDirection(back, {kPi / 4, kPi / 4});
    ExpectNear(back, {0.5f, 0.5f, 0.70710678f}, 1e-6f);
    // At the lower pole the sine of the polar angle is about 0, so the azimuth of 90 degrees has
    // no effect.
    SphericalToDirection(back, {kPi / 2, kPi});
    ExpectNear(back, {0, 0, -1}, 1e-6f);
}

TEST(Geometry, ClosestPointsOnSegmentsAndRays) {
    // The segment runs from x = 1 to x = 3. For p at x = 2.5 the parameter is 1.5 / 2 = 0.75,
    // which leads back to x = 2.5; parameters outside 0..1 are held to the nearer end.
    const Vector3 a{1, 0, 0}, b{3, 0, 0};
    const struct {
        const char* what;
        Vector3 p;
        Vector3 expected;
    } onSegment[] = {
        {"beyond b gives b", {7, 2, 0}, b},
        {"at a gives a", a, a},
        {"before a gives a", {-4, 1, 1}, a},
        {"between projects", {2.5f, 3, -1}, {2.5f, 0, 0}},
    };
    for (const auto& c : onSegment) {
        Vector3 out;
        ClosestPointOnSegment(out, a, b, c.p);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    Vector3 out;
    // A segment without length has a squared length of 0, so dividing by it would give NaN; the
    // start must come back instead.
    ClosestPointOnSegment(out, a, a, {5, 5, 5});
    EXPECT_EQ(out, a) << "a zero-length segment gives its start";

    // The second vector is a direction and not an end point. The parameter here is 39 / 2 = 19.5,
    // which a segment would cut to 1; a ray limits it only at 0.
    ClosestPointOnRay(out, a, {2, 0, 0}, {40, 1, 0});
    EXPECT_EQ(out, Vector3(40, 0, 0)) << "a ray has no far end";
    ClosestPointOnRay(out, a, {2, 0, 0}, {-3, 1, 0});
    EXPECT_EQ(out, a) << "behind the origin";
    ClosestPointOnRay(out, a, Vector3::Zero, {5, 5, 5});
    EXPECT_EQ(out, a) << "a zero direction gives the origin";

    // The nearest point on the infinite line is {-5, 0, 0}, which leaves 3 and 4 across it, so 5.
    // Measured to the segment, the distance would be about 7.07.
    EXPECT_FLOAT_EQ(PointLineDistance({0, 0, 0}, {2, 0, 0}, {-5, 3, 4}), 5.0f) << "the line runs past a";
    EXPECT_FLOAT_EQ(PointLineDistance({1, 1, 1}, {1, 1, 1}, {1, 4, 5}), 5.0f) << "a = b: distance to a";
}

TEST(Geometry, ClosestPointsBetweenTwoSegments) {
    // Each row lists the two segments ab and cd, then the nearest point on each. Parallel segments
    // have many equally near pairs, so those rows fix which one is chosen: c = {1, 1, 0} projects
    // to {1, 0, 0} on ab. When one point is held to an end, the other has to suit it: in the last
    // row the line of cd comes nearest at {2, 0, 0}, but cd starts at y = 1, so {2, 1, 0} is
    // expected.
    const struct {
        const char* what;
        Vector3 a, b, c, d;
        Vector3 first, second;
    } cases[] = {
        {"crossing at different heights", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 1}},
        {"parallel: a's projection of c, and back", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}},
        {"parallel and beyond: a's end", {0, 0, 0}, {2, 0, 0}, {5, 1, 0}, {7, 1, 0}, {2, 0, 0}, {5, 1, 0}},
        {"ab stops short of cd", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, {1, 0, 0}, {2, 0, 0}},
        {"cd stops short of ab", {0, -1, 0}, {0, 1, 0}, {-3, 0.5f, 1}, {-1, 0.5f, 1}, {0, 0.5f, 0}, {-1, 0.5f, 1}},
        {"both clamped at the near ends", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 3, 0}, {1, 0, 0}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        Vector3 first, second;
        // The return value is the pointer passed for the second point, so the caller gets null
        // back when it asks for only one.
        EXPECT_EQ(ClosestPointsBetweenSegments(c.a, c.b, c.c, c.d, first, &second), &second) << c.what;
        ExpectNear(first, c.first);
        ExpectNear(second, c.second);
        Vector3 alone;
        // Leaving out the second point must not change the first.
        EXPECT_EQ(ClosestPointsBetweenSegments(c.a, c.b, c.c, c.d, alone, nullptr), nullptr) << c.what;
        ExpectNear(alone, c.first);
    }
}

TEST(Geometry, RayMeetsPlaneOnlyAhead) {
    // A plane holds the points where normal · p + d = 0, so a d of -1 with normal +y puts it one
    // unit up.
    const Plane ground{{0, 1, 0}, -1}; // y = 1
    // The second point only sets the direction and doesn't end the ray. In the slanted row the
    // start is 2 above the plane and the direction falls by 10, so the parameter is 0.2 and x is
    // 2. In the next row the direction falls by only 0.5, so the parameter is 4, past the given
    // point, and still counts as a hit. The last row meets the plane from its back side.
    const struct {
        const char* what;
        Vector3 start, through;
        bool hits;
        Vector3 point;
    } cases[] = {
        {"straight down", {0, 3, 0}, {0, 2, 0}, true, {0, 1, 0}},
        {"slanted, through far beyond", {0, 3, 0}, {10, -7, 0}, true, {2, 1, 0}},
        {"through lies before the plane", {0, 3, 0}, {0.5f, 2.5f, 0}, true, {2, 1, 0}},
        {"pointing away", {0, 3, 0}, {0, 4, 0}, false, {}},
        {"parallel", {0, 3, 0}, {5, 3, 0}, false, {}},
        {"from below, upward", {0, -1, 2}, {0, 0, 2}, true, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        Vector3 out{99, 99, 99};
        ASSERT_EQ(IntersectRayPlane(c.start, c.through, ground, out), c.hits) << c.what;
        if (c.hits)
            ExpectNear(out, c.point);
    }
}

TEST(Geometry, CollinearSegmentsNameTheirOverlap) {
    // a runs from 0 to 4 along x.
    const Vector3 a0{0, 0, 0}, a1{4, 0, 0};
    // The two expected numbers name the ends of the shared stretch: 0 and 1 stand for a0 and a1, 2
    // and 3 for b0 and b1. With b from 2 to 6 the stretch is 2..4, bounded by b0 and a1, hence 2
    // and 1. With b reversed from 6 to 2 it is bounded by a1 and b1, hence 1 and 3. The first
    // number doesn't always name the end nearer to a0. Sharing a single point is no overlap.
    const struct {
        const char* what;
        Vector3 b0, b1;
        bool overlaps;
        int32_t endIndex, overlapCase;
    } cases[] = {
        {"a inside b", {-1, 0, 0}, {5, 0, 0}, true, 0, 1},
        {"b inside a", {1, 0, 0}, {3, 0, 0}, true, 2, 3},
        {"b starts before a", {-2, 0, 0}, {2, 0, 0}, true, 0, 3},
        {"b runs past a's end", {2, 0, 0}, {6, 0, 0}, true, 2, 1},
        {"b reversed, from past a's end", {6, 0, 0}, {2, 0, 0}, true, 1, 3},
        {"b reversed, back past a's start", {2, 0, 0}, {-2, 0, 0}, true, 0, 2},
        {"touching at a's end only", {4, 0, 0}, {6, 0, 0}, false, 0, 0},
        {"beyond a", {5, 0, 0}, {7, 0, 0}, false, 0, 0},
        {"parallel but off the line", {1, 1, 0}, {3, 1, 0}, false, 0, 0},
        {"crossing the line", {2, -1, 0}, {2, 1, 0}, false, 0, 0},
        {"b has no length", {2, 0, 0}, {2, 0, 0}, false, 0, 0},
    };
    for (const auto& c : cases) {
        // -7 is no valid end number, so outputs left unwritten on a reported overlap would show up
        // in the checks.
        int32_t endIndex = -7, overlapCase = -7;
        ASSERT_EQ(SegmentsCollinearOverlap(a0, a1, c.b0, c.b1, endIndex, overlapCase), c.overlaps) << c.what;
        if (!c.overlaps)
            continue;
        EXPECT_EQ(endIndex, c.endIndex) << c.what;
        EXPECT_EQ(overlapCase, c.overlapCase) << c.what;
    }
}

TEST(Geometry, ClosestPointOnATriangle) {
    // A right triangle in the plane z = 0 with its hypotenuse on x + y = 4. The point {4, 4, -2}
    // lies beyond that edge and falls square onto its middle, {2, 2, 0}. A point beyond a corner
    // has to end at the corner, not on the extended line of an edge.
    const Vector3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    const struct {
        const char* what;
        Vector3 p, expected;
    } cases[] = {
        {"above the inside drops onto the plane", {1, 1, 5}, {1, 1, 0}},
        {"past edge ab", {2, -3, 1}, {2, 0, 0}},
        {"past the hypotenuse", {4, 4, -2}, {2, 2, 0}},
        {"past corner a", {-1, -1, 0}, {0, 0, 0}},
        {"on an edge counts as inside", {0, 2, 3}, {0, 2, 0}},
    };
    for (const auto& row : cases) {
        Vector3 out;
        ClosestPointOnTriangle(out, row.p, a, b, c);
        ExpectNear(out, row.expected);
    }
}

TEST(Geometry, TangentFrameFollowsTheTextureAxes) {
    // u runs along +x and v along +z over a triangle in the xz plane, scaled
    // by 2: the frame is still unit length.
    Vector3 tangent, bitangent;
    ComputeTangentFrame({0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 0}, {1, 0}, {0, 1}, tangent, bitangent);
    ExpectNear(tangent, {1, 0, 0});
    ExpectNear(bitangent, {0, 0, 1});
    // Mirrored v: the bitangent turns round.
    ComputeBitangent(bitangent, {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 1}, {1, 1}, {0, 0});
    // v drops from 1 to 0 on the way along +z, so it grows towards -z, and the bitangent follows
    // the growth.
    ExpectNear(bitangent, {0, 0, -1});
    ComputeTangent(tangent, {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 0}, {0, 1}, {1, 0});
    ExpectNear(tangent, {0, 0, 1}); // u and v swapped
    // All three coordinates on one line: no frame.
    ComputeTangentFrame({0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 0}, {1, 1}, {2, 2}, tangent, bitangent);
    // The texture edges are {1, 1} and {2, 2}, whose determinant 1 * 2 - 1 * 2 is 0, so no
    // direction can be solved for. Both vectors still hold the results of the calls above, so
    // exact zeros show that they were overwritten.
    EXPECT_EQ(tangent, Vector3::Zero);
    EXPECT_EQ(bitangent, Vector3::Zero);
}

TEST(Geometry, PlacedSpheresAndBoxes) {
    // Two long along y, turned 90 degrees about z and moved to x = 10: its
    // long axis runs along world x, its short x axis along world y.
    const BoundingBox box{{-1, -2, -1}, {1, 2, 1}};
    // In the world the box covers x 8..12 and y -1..1, which the rows below build on. A sphere of
    // radius 0.5 at x = 11.4 reaches 11.9 and stays inside; at 12.4 it reaches back to 11.9 and
    // only intersects; at 12.6 it stops at 12.1 and misses.
    const Transform boxPlace(Quaternion(0, 0, 0.70710678f, 0.70710678f), {10, 0, 0});
    const Transform none;
    // The sphere has its own transform as well: a centre at x = 1 moved by 9 lands on the box
    // centre at 10.
    const struct {
        const char* what;
        Sphere sphere;
        Transform place;
        bool intersects, inside;
    } cases[] = {
        {"at the centre", {{0, 0, 0}, 0.5f}, Transform(Quaternion(), {10, 0, 0}), true, true},
        {"placed by its own transform", {{1, 0, 0}, 0.5f}, Transform(Quaternion(), {9, 0, 0}), true, true},
        {"inside along the long axis", {{11.4f, 0, 0}, 0.5f}, none, true, true},
        {"reaching in past the long end", {{12.4f, 0, 0}, 0.5f}, none, true, false},
        {"clear of the long end", {{12.6f, 0, 0}, 0.5f}, none, false, false},
        {"reaching in across the short side", {{10, 1.4f, 0}, 0.5f}, none, true, false},
        {"clear of the short side", {{10, 1.6f, 0}, 0.5f}, none, false, false},
        // 0.57 from the corner, yet kept: the grown box keeps square corners.
        {"off a corner, kept", {{7.6f, 1.4f, 0}, 0.5f}, none, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SphereIntersectsBox(box, boxPlace, c.sphere, c.place), c.intersects) << c.what;
        EXPECT_EQ(SphereInsideBox(box, boxPlace, c.sphere, c.place), c.inside) << c.what;
    }

    // A long box {0..4, 0..1, 0..1} turned half round about y lies at x -4..0.
    const BoundingBox longBox{{0, 0, 0}, {4, 1, 1}};
    const Transform halfTurn(Quaternion(0, 1, 0, 0), {0, 0, 0});
    // The sphere centre sits halfway along the turned box. The farthest corners are 2 away in x
    // and 1 in both y and z, so sqrt(6), about 2.45: within radius 3 but not within 2.4.
    const Sphere big{{-2, 0, 0}, 3};
    EXPECT_FALSE(SphereContainsBox(big, none, longBox, none)) << "unturned, the box lies at x 0..4";
    EXPECT_TRUE(SphereContainsBox(big, none, longBox, halfTurn));
    EXPECT_FALSE(SphereContainsBox({{-2, 0, 0}, 2.4f}, none, longBox, halfTurn)) << "corners 2.45 away";

    const Sphere unit{{0, 0, 0}, 1};
    // at1 moves by 1.9, not by 1, to stay just short of contact. Centres 1.9 apart are closer than
    // 1 + 1, and 1.9 + 1 stays below 3. At 2 both sums come out equal, and equality counts neither
    // as intersecting nor as contained.
    const Transform at2(Quaternion(), {2, 0, 0}), at1(Quaternion(), {1.9f, 0, 0});
    EXPECT_FALSE(SpheresIntersect(unit, none, unit, at2)) << "touching is not intersecting";
    EXPECT_TRUE(SpheresIntersect(unit, none, unit, at1));
    EXPECT_TRUE(SphereContainsSphere({{0, 0, 0}, 3}, none, unit, at1));
    EXPECT_FALSE(SphereContainsSphere({{0, 0, 0}, 3}, none, unit, at2)) << "touching from inside is not contained";
}

TEST(Geometry, TriangleAreas) {
    // The 2D areas are signed by winding, so swapping two corners flips the sign; the 3D version
    // has no such side and gives a positive area.
    EXPECT_FLOAT_EQ(TriangleArea2D({0, 0}, {2, 0}, {0, 3}), 3.0f) << "counter-clockwise";
    EXPECT_FLOAT_EQ(TriangleArea2D({0, 0}, {0, 3}, {2, 0}), -3.0f) << "clockwise";
    // Takes the two edge vectors instead of three corners: half of 2 * 3 - 0 * 0.
    EXPECT_FLOAT_EQ(CrossArea2D({2, 0}, {0, 3}), 3.0f);
    EXPECT_FLOAT_EQ(TriangleArea({1, 1, 1}, {1, 3, 1}, {1, 1, 4}), 3.0f);
    // Stretching x by 2 doubles the area; a shear keeps it.
    EXPECT_FLOAT_EQ(TriangleArea2DTransformed({1, 1}, {3, 1}, {1, 4}, {2, 0, 1}), 6.0f);
    // The three numbers are the entries xx, xy and yy of a symmetric matrix. The untransformed
    // triangle has legs 2 and 3, so area 3, and the result is 3 times the determinant.
    EXPECT_FLOAT_EQ(TriangleArea2DTransformed({1, 1}, {3, 1}, {1, 4}, {1, 0.5f, 1}), 3.0f * 0.75f)
        << "the determinant of {1, 0.5; 0.5, 1} is 0.75";
    Vector2 mapped;
    // Row by row: 2 * 1 + 3 * 2 = 8 and 3 * 1 + 5 * 2 = 13.
    SymmetricTransform2D(mapped, {1, 2}, {2, 3, 5});
    EXPECT_EQ(mapped, Vector2(8, 13));
}

TEST(Geometry, SphereMergeAndContainment) {
    const Sphere unit{{0, 0, 0}, 1};
    // Radius 0 means empty, wherever the centre is. Two spheres apart are joined from far side to
    // far side: in the last row y runs from -1 to 9, so the centre is 4 and the radius 5. In the
    // 0.01% row the other sphere sticks out by 0.0002 on a radius of 3, and the sphere must stay
    // as it is; an exact union would have grown it to 3.0001.
    const struct {
        const char* what;
        Sphere start, other, expected;
    } merges[] = {
        {"empty takes the other", {{5, 5, 5}, 0}, unit, unit},
        {"other already inside", {{0, 0, 0}, 3}, {{1, 0, 0}, 2}, {{0, 0, 0}, 3}},
        {"inside within 0.01%", {{0, 0, 0}, 3}, {{1.0002f, 0, 0}, 2}, {{0, 0, 0}, 3}},
        {"other encloses this", unit, {{1, 0, 0}, 3}, {{1, 0, 0}, 3}},
        {"empty other changes nothing", unit, {{9, 0, 0}, 0}, unit},
        {"apart: spans both", unit, {{4, 0, 0}, 1}, {{2, 0, 0}, 3}},
        {"unequal radii", unit, {{0, 6, 0}, 3}, {{0, 4, 0}, 5}},
    };
    for (const auto& c : merges) {
        Sphere s = c.start;
        s.Merge(c.other);
        ExpectNear(s.mCenter, c.expected.mCenter);
        EXPECT_NEAR(s.mRadius, c.expected.mRadius, 1e-5f) << c.what;
    }
    EXPECT_TRUE(unit.Contains({{50, 0, 0}, 0})) << "an empty sphere is always contained";
    // Contact from inside counts as contained here, since 0.5 + 0.5 = 1, whereas
    // SphereContainsSphere above refuses it. Don't swap one for the other where spheres can touch.
    EXPECT_TRUE(unit.Contains({{0.5f, 0, 0}, 0.5f})) << "touching from inside";
    EXPECT_FALSE(unit.Contains({{0.6f, 0, 0}, 0.5f}));
}

TEST(Geometry, SphereAgainstCone) {
    // Apex at the origin along +z, 10 long, half angle 45 degrees.
    const Vector3 apex{0, 0, 0}, axis{0, 0, 1};
    const float length = 10, cosine = 0.70710678f;
    // The slanted surface is x = z in the xz plane, and a point outside it is (x - z) / sqrt(2)
    // away. {3, 0, 2} is 0.71 off and radius 1 reaches it; {4, 0, 1} is 2.12 off and radius 1
    // doesn't. The last row has its centre inside, as 2.9 is less than 3, so even a radius of 0.01
    // hits.
    const struct {
        const char* what;
        Sphere sphere;
        bool hits;
    } cases[] = {
        {"centre on the axis", {{0, 0, 5}, 0.1f}, true},
        {"apex inside the sphere", {{0.5f, 0, 0}, 1}, true},
        {"beyond the length", {{0, 0, 12}, 1}, false},
        {"behind the apex", {{0, 0, -3}, 1}, false},
        {"outside, reaching over the surface", {{3, 0, 2}, 1}, true},
        {"outside, clear of the surface", {{4, 0, 1}, 1}, false},
        {"far off to the side", {{5, 0, 1}, 0.5f}, false},
        {"beside the axis, just inside", {{2.9f, 0, 3}, 0.01f}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sphere.IntersectsCone(apex, axis, length, cosine), c.hits) << c.what;
}

TEST(Geometry, FrustumRejectsABoxBehindOnePlane) {
    // The cube -1..1 with inward normals.
    Frustum cube;
    // Inward normals make a plane's value positive inside: the first plane gives x + 1 and the
    // second 1 - x. A box is rejected once its corners all have values of 0 or less on the same
    // plane, so the box from x = 1.5 to 3 fails with -0.5 and -2.
    const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        cube.mPlanes[i] = {normals[i], 1};
    const struct {
        const char* what;
        BoundingBox box;
        bool visible;
    } cases[] = {
        {"inside", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, true},
        {"straddling a plane", {{0.5f, 0, 0}, {3, 0.5f, 0.5f}}, true},
        {"wholly beyond x = 1", {{1.5f, 0, 0}, {3, 0.5f, 0.5f}}, false},
        {"corners on or behind x = -1 (value 0 counts as behind)", {{-3, 0, 0}, {-1, 0.5f, 0.5f}}, false},
        {"a flat box lying on the plane", {{-1, -0.5f, -0.5f}, {-1, 0.5f, 0.5f}}, false},
        {"enclosing the frustum", {{-5, -5, -5}, {5, 5, 5}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cube.TestBox(c.box), c.visible) << c.what;

    // A V opening up +y from the origin: a box below the apex lies outside,
    // yet each side plane sees one of its corners in front. The test is
    // conservative and keeps it.
    Frustum wedge = cube;
    // The first two planes keep y > x and y > -x; the next two only limit y to -10..10, and z
    // keeps the cube's planes. These normals aren't unit length, which does no harm where only the
    // sign of a corner's value matters.
    wedge.mPlanes[0] = {{-1, 1, 0}, 0};
    wedge.mPlanes[1] = {{1, 1, 0}, 0};
    wedge.mPlanes[2] = {{0, -1, 0}, 10};
    wedge.mPlanes[3] = {{0, 1, 0}, 10};
    // The corner {-1, -0.5} gives 1 - 0.5 = 0.5 on the first plane, and {1, -0.5} gives 0.5 on the
    // second, so neither plane rejects the box alone.
    EXPECT_TRUE(wedge.TestBox({{-1, -1, -0.5f}, {1, -0.5f, 0.5f}})) << "below the apex";
    // The best corner is {2, 1}, with -2 + 1 = -1 on the first plane, so that plane alone rejects
    // the box.
    EXPECT_FALSE(wedge.TestBox({{2, -1, -0.5f}, {3, 1, 0.5f}})) << "wholly right of the V";
}

TEST(Geometry, FrustumRejectsASphereWhollyBehindOnePlane) {
    // The cube -1..1 with inward normals; the far plane's normal is twice
    // unit, which doubles its distances (z = 1 is still its surface).
    Frustum cube;
    const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -2}};
    // The last distance is doubled along with its normal: 2 - 2z is still 0 at z = 1.
    const float distances[6] = {1, 1, 1, 1, 1, 2};
    for (int i = 0; i < 6; ++i)
        cube.mPlanes[i] = {normals[i], distances[i]};
    // A sphere is rejected when its centre's value on some plane is below minus the radius.
    // Contact therefore keeps it, unlike a box that only touches a plane. The value isn't divided
    // by the normal's length: at z = 1.5 the far plane gives 2 - 3 = -1, so radius 0.9 is rejected
    // although the surface is only 0.5 away. Planes with unit normals are needed for true
    // distances.
    const struct {
        const char* what;
        Sphere sphere;
        bool visible;
    } cases[] = {
        {"centre inside", {{0, 0, 0}, 0.1f}, true},
        {"a point at the centre", {{0, 0, 0}, 0}, true},
        {"centre outside, reaching in", {{1.5f, 0, 0}, 0.6f}, true},
        {"touching x = 1 from outside", {{1.5f, 0, 0}, 0.5f}, true},
        {"clear of x = 1", {{1.5f, 0, 0}, 0.49f}, false},
        {"clear of x = -1", {{-2, 0.5f, 0.5f}, 0.9f}, false},
        {"clear of y = 1", {{0, 3, 0}, 1.5f}, false},
        {"the far plane counts double: 0.5 beyond is 1 behind", {{0, 0, 1.5f}, 0.9f}, false},
        {"the far plane counts double: the radius reaches", {{0, 0, 1.5f}, 1.0f}, true},
        {"enclosing the frustum", {{0, 0, 0}, 10}, true},
        {"beyond two planes, reaching back over neither", {{2, 2, 0}, 0.9f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cube.TestSphere(c.sphere), c.visible) << c.what;
}

} // namespace
