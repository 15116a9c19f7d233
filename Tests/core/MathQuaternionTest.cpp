/*
 * Checks Quaternion, its matrix, Euler, axis-angle and 32-bit packed forms, and Transform, mostly
 * against double-precision formulas that do not use the code under test. A rotation has two
 * quaternions, q and -q, so tests use ExpectSameRotation where the sign is free and ExpectNear
 * where it is part of the result. Quaternion products apply the right operand first, the reverse
 * of Matrix4 products. The worst packing error is static state that Pack32 updates, so the test
 * that reads it resets it first, and that test also needs the console initialised before it can
 * listen.
 */
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Transform.h"

#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using MathExpect::ExpectNear;
using MathExpect::kPi;

constexpr float kTolerance = 1e-5f;

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = kTolerance) {
    // A negative dot product means the two lie in opposite halves of the sphere, so negating a
    // brings equal rotations together.
    ExpectNear(a.Dot(b) < 0.0f ? -a : a, b, tolerance);
}

// Rotation by angle about a unit axis, from the half-angle formula in double precision.
Quaternion AxisAngle(const Vector3& axis, double angle) {
    // The axis must have unit length, or the result is not a unit quaternion. Sine and cosine stay
    // in double and are rounded once, on return.
    const double s = std::sin(angle / 2);
    return {float(axis.x * s), float(axis.y * s), float(axis.z * s), float(std::cos(angle / 2))};
}

// Textbook rotation of v about a unit axis (Rodrigues), independent of the quaternion code.
Vector3 Rodrigues(const Vector3& v, const Vector3& k, double angle) {
    // The result is v cos + (k x v) sin + k (k . v)(1 - cos), with k of unit length.
    const double c = std::cos(angle), s = std::sin(angle);
    const double kv = double(k.x) * v.x + double(k.y) * v.y + double(k.z) * v.z;
    const Vector3 kxv = k.Cross(v);
    return {float(v.x * c + kxv.x * s + k.x * kv * (1 - c)),
            float(v.y * c + kxv.y * s + k.y * kv * (1 - c)),
            float(v.z * c + kxv.z * s + k.z * kv * (1 - c))};
}

// Quaternion of a pure rotation matrix in the row-vector convention (Shepperd's method).
Quaternion FromRotationMatrix(const Matrix4& m) {
    // Column-vector matrix R is the transpose of ours: R[i][j] = m.At(j, i).
    auto r = [&](int i, int j) { return double(m.At(j, i)); };
    // For a unit quaternion the trace is 4w^2 - 1. The branches pick a component that is not
    // small, because the others are divided by it. A half turn about X has trace -1 and w = 0,
    // which would make the first divisor zero; the x branch gets s = 4 and x = 1 instead.
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    double x, y, z, w;
    if (trace > 0) {
        // s equals 4w here, and the differences of opposite elements equal 4wx, 4wy and 4wz. The
        // identity has trace 3, so s = 4 and w = 1.
        const double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s;
        x = (r(2, 1) - r(1, 2)) / s;
        y = (r(0, 2) - r(2, 0)) / s;
        z = (r(1, 0) - r(0, 1)) / s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        // s equals 4|x|. Now the sums of opposite elements give 4xy and 4xz, while w comes from a
        // difference.
        const double s = std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
        w = (r(2, 1) - r(1, 2)) / s;
        x = 0.25 * s;
        y = (r(0, 1) + r(1, 0)) / s;
        z = (r(0, 2) + r(2, 0)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        // A tie between the x and y diagonals also ends up here or below, where the divisor is
        // just as large.
        const double s = std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
        w = (r(0, 2) - r(2, 0)) / s;
        x = (r(0, 1) + r(1, 0)) / s;
        y = 0.25 * s;
        z = (r(1, 2) + r(2, 1)) / s;
    } else {
        const double s = std::sqrt(1.0 + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
        w = (r(1, 0) - r(0, 1)) / s;
        x = (r(0, 2) + r(2, 0)) / s;
        y = (r(1, 2) + r(2, 1)) / s;
        z = 0.25 * s;
    }
    // The sign may be that of q or of -q, so compare the result with ExpectSameRotation.
    return {float(x), float(y), float(z), float(w)};
}

std::vector<Quaternion> RandomUnitQuaternions(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    // Four independent normal values, once normalised, spread evenly over the unit sphere, so no
    // rotation axis is favoured.
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<Quaternion> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Braces evaluate their elements left to right, so the draws reach x, y, z and w in a
        // fixed order.
        Quaternion q{normal(rng), normal(rng), normal(rng), normal(rng)};
        result.push_back(q.Normalize());
    }
    return result;
}

// Angle in degrees between the rotations of two quaternions.
double RotationAngleDegrees(const Quaternion& a, const Quaternion& b) {
    // The dot product of unit quaternions is the cosine of half the angle between the rotations,
    // hence the factor 2 below: 0.7071 gives 45 degrees, so 90. Its absolute value makes q and -q
    // equal.
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    const double la = std::sqrt(double(a.LengthSquared())), lb = std::sqrt(double(b.LengthSquared()));
    // Rounding can push the quotient just above 1, where acos would return NaN.
    return 2.0 * std::acos(std::min(std::fabs(dot) / (la * lb), 1.0)) * 180.0 / 3.14159265358979323846;
}

const Vector3 kAxisX{1, 0, 0}, kAxisY{0, 1, 0}, kAxisZ{0, 0, 1};

} // namespace

TEST(MathQuaternion, HamiltonProductOfBasisUnits) {
    // Components are ordered x, y, z, w. Products of these units contain just 0 and 1 or -1, so
    // exact comparison works.
    const Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(k * i, j);
    EXPECT_EQ(j * i, -k);
    EXPECT_EQ(i * i, (Quaternion{0, 0, 0, -1}));
}

TEST(MathQuaternion, RotatesLikeRodriguesAndProductAppliesRightOperandFirst) {
    const Vector3 v{0.3f, -1.2f, 2.5f};
    const struct { Vector3 axis; double angle; } cases[] = {
        {kAxisX, 0.7}, {kAxisY, kPi / 2}, {kAxisZ, -2.1}, {Vector3{1, 2, -2} * (1.0f / 3.0f), 1.3},
    };
    for (const auto& c : cases)
        ExpectNear(AxisAngle(c.axis, c.angle).Rotate(v), Rodrigues(v, c.axis, c.angle), 1e-5f);

    // A quarter turn about +Y carries the identity's view direction +Z to +X.
    ExpectNear(AxisAngle(kAxisY, kPi / 2).Rotate(Vector3::Forward), Vector3::Right);

    const Quaternion q1 = AxisAngle(kAxisX, 0.9), q2 = AxisAngle(kAxisZ, -0.4);
    // The product turns by q2 first and then by q1.
    ExpectNear((q1 * q2).Rotate(v), q1.Rotate(q2.Rotate(v)));
}

TEST(MathQuaternion, NormalizeBelowEpsilonGivesIdentityAndVectorsStayUnscaled) {
    Quaternion tiny{1e-11f, 0, 0, 0};
    EXPECT_EQ(tiny.Normalize(), Quaternion::Identity);
    Quaternion q{0, 3, 0, 4};
    // The length is 5, so 3 and 4 become 0.6 and 0.8.
    ExpectNear(q.Normalize(), Quaternion{0, 0.6f, 0, 0.8f});

    // Unlike a quaternion, a vector too short to normalise keeps its value, so callers cannot
    // count on unit length afterwards.
    Vector3 small{1e-11f, 0, 0};
    EXPECT_EQ(small.Normalize(), (Vector3{1e-11f, 0, 0}));
    EXPECT_EQ(Vector3(0, 0, 2).Normalized(), Vector3::Forward);
}

TEST(MathQuaternion, MatrixRoundTripAndMatrixRotatesRowVectorsLikeQuaternion) {
    const Vector3 v{1.5f, -0.25f, 0.75f};
    for (const Quaternion& q : RandomUnitQuaternions(7, 200)) {
        Matrix4 m;
        // The matrix is checked twice: converted back by the reference, and applied to a row
        // vector, which would expose a transposed layout.
        m.SetRotation(q);
        ExpectSameRotation(FromRotationMatrix(m), q, 2e-5f);
        ExpectNear(m.TransformPoint(v), q.Rotate(v), 2e-5f);
    }
}

TEST(MathQuaternion, SlerpEndpointsAndMidpoint) {
    const Quaternion from = AxisAngle(kAxisY, 0.2);
    const Quaternion to = AxisAngle(kAxisY, 1.4);
    Quaternion out;
    Quaternion::Slerp(out, from, to, 0.0f);
    ExpectNear(out, from);
    Quaternion::Slerp(out, from, to, 1.0f);
    ExpectNear(out, to);
    Quaternion::Slerp(out, from, to, 0.5f);
    // Angles about one axis interpolate linearly: halfway from 0.2 to 1.4 is 0.8, and a quarter of
    // the way is 0.5.
    ExpectNear(out, AxisAngle(kAxisY, 0.8));
    from.SlerpTo(to, 0.25f, out);
    ExpectNear(out, AxisAngle(kAxisY, 0.5));

    // Opposite signs take the short way: the midpoint lies between, not through the long arc.
    Quaternion::Slerp(out, from, -to, 0.5f);
    // The sign matches from, so it is the second argument that gets flipped; NLerp below does the
    // opposite.
    ExpectNear(out, AxisAngle(kAxisY, 0.8));

    // q against -q is the same rotation for every t.
    for (const float t : {0.0f, 0.3f, 1.0f}) {
        // After the flip the angle between the keys is zero, where dividing by its sine would
        // fail.
        Quaternion::Slerp(out, from, -from, t);
        ExpectNear(out, from);
    }

    // Nearly equal keys blend linearly.
    const Quaternion a{0, 0, 0, 1}, b{0.001f, 0, 0, 1};
    Quaternion::Slerp(out, a, b, 0.5f);
    // The mean of 0 and 0.001.
    EXPECT_FLOAT_EQ(out.x, 0.0005f);
    EXPECT_FLOAT_EQ(out.w, 1.0f);
}

TEST(MathQuaternion, NLerpFlipsTheFirstArgument) {
    const Quaternion a = AxisAngle(kAxisZ, 0.4);
    const Quaternion b = -AxisAngle(kAxisZ, 1.0);
    Quaternion out;
    Quaternion::NLerp(out, a, b, 0.0f);
    // a and b have a negative dot product. At t = 0 the result is -a and not a, and at t = 1 it is
    // b with its own sign, so code that compares components must allow for this.
    ExpectNear(out, -a);
    Quaternion::NLerp(out, a, b, 1.0f);
    ExpectNear(out, b);
    Quaternion::NLerp(out, a, b, 0.5f);
    ExpectSameRotation(out, AxisAngle(kAxisZ, 0.7));
}

TEST(MathQuaternion, SplinePassesThroughMiddleKeysAndClampsT) {
    const Quaternion keys[4] = {AxisAngle(kAxisX, 0.0), AxisAngle(kAxisX, 0.5), AxisAngle(kAxisX, 1.0),
                                AxisAngle(kAxisX, 1.5)};
    Quaternion out;
    // The call gets just t and the output, so it finds the other keys in memory after the object
    // it is called on. That object must be the first of four consecutive keys, and the curve runs
    // between the second and third.
    keys[0].SplineInterpolate(0.0f, out);
    ExpectNear(out, keys[1]);
    keys[0].SplineInterpolate(1.0f, out);
    ExpectNear(out, keys[2]);
    keys[0].SplineInterpolate(1.7f, out);
    // t = 1.7 acts as 1 and -3 as 0, so out-of-range times hold the nearer middle key.
    ExpectNear(out, keys[2]);
    keys[0].SplineInterpolate(-3.0f, out);
    ExpectNear(out, keys[1]);
    // Evenly spaced keys about one axis: the spline follows the arc.
    keys[0].SplineInterpolate(0.5f, out);
    // Halfway between 0.5 and 1.0 is 0.75. The wider tolerance allows for a blend that only
    // approximates the arc.
    ExpectSameRotation(out, AxisAngle(kAxisX, 0.75), 1e-3f);
}

TEST(MathQuaternion, AxisAngleRoundTrip) {
    const struct { Vector3 axis; float angle; } cases[] = {
        {kAxisX, 0.5f}, {kAxisY, 3.0f}, {Vector3{0.6f, 0, -0.8f}, 1.25f}, {kAxisZ, 6.0f},
    };
    for (const auto& c : cases) {
        Quaternion q;
        q.SetAxisAngle(c.axis, c.angle);
        // The sign counts here: angle 6 has w = cos 3, about -0.99. Flipping it would read back as
        // 2 pi - 6, about 0.28, about the opposite axis.
        ExpectNear(q, AxisAngle(c.axis, c.angle));
        Vector3 axis;
        float angle;
        q.GetAxisAngle(axis, angle);
        EXPECT_NEAR(angle, c.angle, 1e-5f);
        // Recovering the axis divides by the sine of the half angle. For angle 6 that is about
        // 0.14, which magnifies rounding and calls for a looser tolerance.
        ExpectNear(axis, c.axis, 1e-4f);
    }
    Vector3 axis;
    float angle;
    // The identity has no axis of its own; +X is returned so that the axis is still a unit vector.
    Quaternion::Identity.GetAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3::Right);
}

TEST(MathQuaternion, EulerIsYawThenRollThenPitchProduct) {
    const float angles[][3] = {{0.3f, -0.7f, 0.2f}, {-1.1f, 2.5f, 0.9f}, {0.0f, 0.0f, -1.2f}, {2.0f, 0.1f, 0.0f}};
    for (const auto& a : angles) {
        Quaternion q;
        q.SetEuler(a[0], a[1], a[2]);
        // Arguments are the angles about X, Y and Z. Read from the right, the turn about X comes
        // first, then Z, then Y.
        ExpectSameRotation(q, AxisAngle(kAxisY, a[1]) * AxisAngle(kAxisZ, a[2]) * AxisAngle(kAxisX, a[0]));

        float x, y, z;
        q.GetEuler(x, y, z);
        Quaternion back;
        back.SetEuler(x, y, z);
        ExpectSameRotation(back, q, 2e-5f);
        // Different angles can describe one rotation, so the angles themselves are compared just
        // where they are unique, with the middle one, z, inside a quarter turn. The last row, with
        // x = 2, is checked by rotation alone.
        if (std::fabs(a[2]) < 1.5f && std::fabs(a[0]) < 1.5f && std::fabs(a[1]) < 3.0f) {
            EXPECT_NEAR(x, a[0], 1e-4f);
            EXPECT_NEAR(y, a[1], 1e-4f);
            EXPECT_NEAR(z, a[2], 1e-4f);
        }
    }

    // With z at a quarter turn, the X and Y turns share one axis and cannot be separated; x is
    // then reported as 0.
    Quaternion q = AxisAngle(kAxisZ, -kPi / 2);
    float x, y, z;
    q.GetEuler(x, y, z);
    EXPECT_FLOAT_EQ(z, -kPi / 2);
    EXPECT_EQ(x, 0.0f);
}

TEST(MathQuaternion, EulerZYXIsRollYawPitchProduct) {
    const float angles[][3] = {{0.3f, -0.7f, 0.2f}, {-1.1f, 1.2f, 0.9f}, {2.0f, 0.1f, -2.8f}};
    for (const auto& a : angles) {
        Quaternion q;
        q.SetEulerZYX(a[0], a[1], a[2]);
        // Here Y is the middle turn, so it is y that must stay within a quarter turn. The rows do,
        // which is why their angles compare without a filter.
        ExpectSameRotation(q, AxisAngle(kAxisZ, a[2]) * AxisAngle(kAxisY, a[1]) * AxisAngle(kAxisX, a[0]));
        float x, y, z;
        q.GetEulerZYX(x, y, z);
        EXPECT_NEAR(x, a[0], 1e-4f);
        EXPECT_NEAR(y, a[1], 1e-4f);
        EXPECT_NEAR(z, a[2], 1e-4f);
    }
    Quaternion q;
    // At this y the turns about X and Z merge, and z is reported as 0 although x was set to 0.4.
    q.SetEulerZYX(0.4f, kPi / 2, 0.0f);
    float x, y, z;
    q.GetEulerZYX(x, y, z);
    EXPECT_FLOAT_EQ(y, kPi / 2);
    EXPECT_EQ(z, 0.0f);
}

TEST(MathQuaternion, SetDirectionLooksAlongUnitDirections) {
    const Vector3 directions[] = {
        Vector3::Forward, Vector3::Right, Vector3::Backward, Vector3{0.6f, 0, 0.8f}, Vector3{0, 0.6f, 0.8f},
        Vector3{2, -1, 2} * (1.0f / 3.0f),
    };
    for (const Vector3& dir : directions) {
        Quaternion q;
        q.SetDirection(dir);
        ExpectNear(q.Rotate(Vector3::Forward), dir);
        // The view's side axis stays level: no roll.
        EXPECT_NEAR(q.Rotate(Vector3::Right).y, 0.0f, 1e-6f);
        // For this variant just the forward direction is checked, not that the side axis stays
        // level.
        Quaternion zyx;
        zyx.SetDirectionZYX(dir);
        ExpectNear(zyx.Rotate(Vector3::Forward), dir);
    }
    Quaternion q;
    q.SetDirection(Vector3::Forward);
    EXPECT_EQ(q, Quaternion::Identity);

    // A direction of length 0.5 must leave q untouched. Starting from a value other than the
    // identity tells that apart from a reset.
    const Quaternion before = AxisAngle(kAxisX, 0.3);
    q = before;
    q.SetDirection(Vector3{0, 0, 0.5f});
    EXPECT_EQ(q, before);
}

TEST(MathQuaternion, RotationVectorRoundTripIncludingSmallAngles) {
    const Vector3 vectors[] = {{0.5f, -0.2f, 1.0f}, {0.01f, 0.02f, -0.03f}, {0, 2.5f, 0}, {1e-4f, 0, 0}};
    for (const Vector3& v : vectors) {
        Quaternion q;
        q.SetRotationVector(v);
        const double length = v.Length();
        // The vector's direction is the axis and its length the angle. The setter keeps even the
        // 1e-4 vector, whose x of 5e-5 is well above this tolerance.
        ExpectNear(q, AxisAngle(v * float(1.0 / length), length), 1e-6f);
        Vector3 back;
        q.GetRotationVector(back);
        // Half the length approximates the size of the vector part for small angles: 1e-4 gives
        // 5e-5 and reads back as zero, while the 0.037 vector gives about 0.019 and survives.
        if (length * 0.5 >= 0.001)
            ExpectNear(back, v, 1e-4f);
        else
            EXPECT_EQ(back, Vector3::Zero);   // vector parts below 0.001 read back as no rotation
    }
}

TEST(MathQuaternion, EquivalenceIgnoresSignAndUsesScaledTolerance) {
    const Quaternion q = AxisAngle(kAxisY, 0.6);
    EXPECT_TRUE(Quaternion::IsEquivalent(-q, q, 1.0f));
    const Quaternion off{q.x + 1e-4f, q.y, q.z, q.w};
    EXPECT_FALSE(Quaternion::IsEquivalent(off, q, 0.3f));   // 0.3 x 0.0002618 < 1e-4
    // 0.5 x 0.0002618 is about 1.3e-4, just above the 1e-4 offset.
    EXPECT_TRUE(Quaternion::IsEquivalent(off, q, 0.5f));
    EXPECT_TRUE(q.IsNormalized());
    EXPECT_FALSE((q * 1.1f).IsNormalized());
}

TEST(MathQuaternion, PackedFormEdgeCodes) {
    Quaternion q;
    // Bits 0 to 2 hold signs, bits 3 to 13 the w code and the upper 18 bits the grid index. These
    // words all have w code 0, which decodes to the identity whatever the other bits hold.
    for (const uint32_t code : {0u, 7u, 0xFFFFC007u, 0x12344000u | 5u}) {
        q = AxisAngle(kAxisX, 1.0);
        q.Unpack32(code);
        EXPECT_EQ(q, Quaternion::Identity) << code;
    }

    Quaternion negative{0, 0, 0, -1};
    Quaternion positive{0, 0, 0, 1};
    const uint32_t code = negative.Pack32();
    // Both signs of w denote the same rotation, so they share one word, with w code 0.
    EXPECT_EQ(code, positive.Pack32());
    EXPECT_EQ((code >> 3) & 0x7FFu, 0u);

    // Packing leaves the quaternion normalised with its own sign of w.
    Quaternion scaled{0, 0, -0.6f, -0.8f};
    scaled = scaled * 2.0f;
    // Pack32 changes the object it is called on: the length of 2 goes back to 1. Pack a copy if
    // the original must stay as it is.
    scaled.Pack32();
    ExpectNear(scaled, Quaternion{0, 0, -0.6f, -0.8f});

    // A rotation about +X packs to sign bits 0, index of row 510 and column 0.
    Quaternion aboutX = AxisAngle(kAxisX, 1.0);
    const uint32_t xCode = aboutX.Pack32();
    EXPECT_EQ(xCode & 7u, 0u);
    // The index is row x 510 + column. 510 x 510 = 260100 still fits in 18 bits, whose limit is
    // 262143.
    EXPECT_EQ(xCode >> 14, 510u * 510u);
    Quaternion unpacked;
    unpacked.Unpack32(xCode);
    EXPECT_GE(unpacked.w, 0.0f);
    EXPECT_LT(RotationAngleDegrees(unpacked, aboutX), 0.2);
}

// Stored words decode to the same bits whatever the encoder does.
TEST(MathQuaternion, UnpacksStoredWordsBitExactly) {
    // Exact values are expected, so a change in the decoder's arithmetic shows even if it is tiny.
    // The two words differ just in bit 0, the sign of x.
    struct Case { uint32_t code; Quaternion expected; };
    const Case cases[] = {
        {0xFE013FF8u, {1.0f, 0.0f, 0.0f, 0.0f}},   // w code 2047, row 510, column 0
        {0xFE013FF9u, {-1.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Quaternion q;
        q.Unpack32(c.code);
        EXPECT_EQ(q, c.expected) << std::hex << c.code;
    }
}

namespace {

// Collects console lines for a test. Listen is static so that it can be passed as a plain
// function, and user carries the instance. The text is copied into a string, so it does not depend
// on the line's lifetime.
struct PackWarnings {
    std::vector<std::string> lines;
    static void Listen(const TextBuffer::Line& line, void* user) {
        static_cast<PackWarnings*>(user)->lines.emplace_back(line.GetText());
    }
};

} // namespace

// The encoder checks its own word: it keeps the worst error it meets, and a
// rotation the grid loses worse than before is reported with its error; one
// it keeps, or loses less badly, is not.
TEST(MathQuaternion, PackReportsWordsThatDecodeOffTheRotation) {
    ConsoleBase::Initialize();
    PackWarnings warnings;
    ConsoleBase::GetConsole()->AddListener(&PackWarnings::Listen, &warnings);
    // A report needs an error above the worst so far, so a value left by another test could
    // silence the one expected below.
    Quaternion::ResetWorstPackError();
    EXPECT_EQ(Quaternion::GetWorstPackErrorDegrees(), 0.0f);

    Quaternion kept = AxisAngle(kAxisX, 1.0);
    const uint32_t keptCode = kept.Pack32();
    EXPECT_LT(Quaternion::PackErrorDegrees(kept, keptCode), Quaternion::kPackToleranceDegrees);
    EXPECT_TRUE(warnings.lines.empty());

    // A quarter turn about an axis in the y-z plane, with x = 0, where the grid is coarse.
    Quaternion lost{0.0f, 0.5f, 0.5f, 0.70710677f};
    const uint32_t lostCode = lost.Pack32();
    const float error = Quaternion::PackErrorDegrees(lost, lostCode);
    EXPECT_GT(error, 50.0f);
    Quaternion decoded;
    decoded.Unpack32(lostCode);
    // PackErrorDegrees is itself checked here, against the double-precision angle of the decoded
    // word.
    EXPECT_NEAR(error, RotationAngleDegrees(decoded, lost), 0.01);
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find("degrees off"), std::string::npos) << warnings.lines[0];
    EXPECT_EQ(Quaternion::GetWorstPackErrorDegrees(), error);

    // Rotations about axes in the y-z plane: each row is (axis, angle,
    // whether it raises the worst error so far and is reported).
    const struct {
        Vector3 axis;
        double angle;
        bool bReported;
    } cases[] = {
        {Vector3(0.0f, 0.70710677f, 0.70710677f), 0.2, false},
        {Vector3(0.0f, 0.2f, 0.9797959f), 3.0, true},
        {Vector3(0.0f, 0.2f, 0.9797959f), 3.0, false},
        {Vector3(0.0f, 0.6f, 0.8f), 1.0, false},
    };
    // The rows depend on their order, since each is judged against the worst error left by those
    // before it. The repeated row stays silent because an equal error does not count as worse.
    for (const auto& c : cases) {
        const size_t before = warnings.lines.size();
        // Must be read before Pack32, which may raise it.
        const float worst = Quaternion::GetWorstPackErrorDegrees();
        Quaternion q = AxisAngle(c.axis, c.angle);
        const uint32_t word = q.Pack32();
        const float caseError = Quaternion::PackErrorDegrees(q, word);
        EXPECT_EQ(warnings.lines.size(), before + (c.bReported ? 1u : 0u)) << c.angle;
        EXPECT_EQ(Quaternion::GetWorstPackErrorDegrees(), std::max(worst, caseError));
    }
    // Keeps the errors provoked here from affecting later tests.
    Quaternion::ResetWorstPackError();

    ConsoleBase::Shutdown();
}

// The packed format is kept bit for bit as animation files store it. Its grid
// loses accuracy badly for axes near the y-z plane; these are the measured
// round-trip errors over 10^5 random unit quaternions, so a change of the
// format shows here.
TEST(MathQuaternion, PackedRoundTripErrorStaysWithinMeasuredBounds) {
    std::vector<double> errors;
    for (const Quaternion& q : RandomUnitQuaternions(1, 100000)) {
        // Packing normalises in place, so a copy is packed and q stays the reference.
        Quaternion packed = q;
        Quaternion unpacked;
        unpacked.Unpack32(packed.Pack32());
        EXPECT_GE(unpacked.w, 0.0f);
        errors.push_back(RotationAngleDegrees(unpacked, q));
    }
    // The median and percentile below are read by position: of 100000 sorted errors, entries 50000
    // and 99000.
    std::sort(errors.begin(), errors.end());
    const double median = errors[errors.size() / 2];
    const double p99 = errors[errors.size() * 99 / 100];
    const double worst = errors.back();
    // Recorded in the test report, so the measured values can be seen even when the bounds hold.
    RecordProperty("median_degrees", std::to_string(median));
    RecordProperty("p99_degrees", std::to_string(p99));
    RecordProperty("max_degrees", std::to_string(worst));
    EXPECT_LT(median, 0.25);
    EXPECT_LT(p99, 6.7);
    EXPECT_LT(worst, 86.0);
}

TEST(MathTransform, CompositionAppliesRightOperandFirstLikeMatrices) {
    const Transform a{AxisAngle(kAxisY, 0.8), {1, 2, 3}};
    const Transform b{AxisAngle(Vector3{0.6f, 0.8f, 0}, -1.1), {-0.5f, 0.25f, 4}};
    const Vector3 p{0.3f, -0.7f, 1.9f};
    // A Transform rotates first and then translates, and a product applies b before a.
    ExpectNear((a * b).TransformPoint(p), a.TransformPoint(b.TransformPoint(p)));
    ExpectNear(a.Inverse().TransformPoint(a.TransformPoint(p)), p);
    // b.RelativeTo(a) is b expressed in a's frame, that is a's inverse times b, so multiplying by
    // a on the left gives b back.
    ExpectNear((a * b.RelativeTo(a)).TransformPoint(p), b.TransformPoint(p));

    // Row-vector matrices compose the other way round: B's matrix times A's.
    Matrix4 ma, mb;
    ma.ComposeRotationTranslation(a.mRot, a.mTrans);
    mb.ComposeRotationTranslation(b.mRot, b.mTrans);
    ExpectNear((mb * ma).TransformPoint(p), (a * b).TransformPoint(p));
}
