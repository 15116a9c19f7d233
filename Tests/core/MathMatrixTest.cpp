/*
 * Checks Matrix4 against values worked out by hand or by slower reference code in the anonymous
 * namespace. Points are row vectors, so m[12] to m[14] hold the translation and column 3 (m[3],
 * m[7], m[11], m[15]) yields w. The helpers build random matrices, axis-angle rotations and
 * perspective-divided points, and the tests pass these through Matrix4 and compare within small
 * tolerances. Random inputs come from engines with fixed seeds local to a test, so the tests share
 * no state and can run in any order.
 */
#include "GameEngine/core/Matrix4.h"

#include "../support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using MathExpect::ExpectNear;
using MathExpect::kPi;

// Compares in storage order, where index i is row i / 4, column i % 4. Taking the array by
// reference makes an array of another length fail to compile.
void ExpectElements(const Matrix4& m, const float (&expected)[16], float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
}

// Fills all sixteen elements, column 3 included, so the result is a general matrix and not an
// affine one. The engine is taken by reference: successive calls continue one sequence and give
// different matrices.
Matrix4 RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    Matrix4 m;
    for (float& e : m.m)
        e = value(rng);
    return m;
}

// Determinant by cofactor expansion along row 0, in double precision.
double ReferenceDeterminant(const Matrix4& m) {
    // Determinant of rows 1 to 3 without one column. The kept columns stay in ascending order,
    // which the cofactor signs rely on: skipping column 1 gives c = {0, 2, 3}.
    auto minor3 = [&](int skipColumn) {
        int c[3], n = 0;
        for (int j = 0; j < 4; ++j)
            if (j != skipColumn)
                c[n++] = j;
        // Widening before the multiplications keeps float rounding out of the reference.
        auto e = [&](int r, int k) { return double(m.At(r, c[k])); };
        return e(1, 0) * (e(2, 1) * e(3, 2) - e(2, 2) * e(3, 1)) - e(1, 1) * (e(2, 0) * e(3, 2) - e(2, 2) * e(3, 0)) +
               e(1, 2) * (e(2, 0) * e(3, 1) - e(2, 1) * e(3, 0));
    };
    double det = 0;
    for (int j = 0; j < 4; ++j)
        det += (j % 2 ? -1.0 : 1.0) * m.At(0, j) * minor3(j);
    return det;
}

// (p, w) x M with the perspective divide.
Vector3 Project(const Matrix4& m, const Vector3& p) {
    // TransformPoint leaves out the divide, so w is taken from column 3 here. It must not be zero,
    // which for a perspective matrix rules out points in the eye plane.
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return m.TransformPoint(p) * (1.0f / w);
}

// The axis must have unit length, as the axes passed in these tests do: 0.48, 0.6, 0.64 squares to
// 0.2304 + 0.36 + 0.4096 = 1.
Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

} // namespace

TEST(MathMatrix, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(3);
    Matrix4 cases[8];
    cases[0].ComposeScaleRotationTranslation({2, 0.5f, 3}, AxisAngle({0, 1, 0}, 0.7f), {4, -5, 6});
    cases[1].SetPerspectiveFovLH(1.0f, 1.5f, 0.1f, 100.0f);
    cases[2].SetOrthoOffCenterRH(-3, 5, -2, 7, 1, 50);
    cases[3].SetLookAtLH({1, 2, -3}, {0, 0, 0}, Vector3::Up);
    for (int i = 4; i < 8; ++i)
        cases[i] = RandomMatrix(rng);
    for (const Matrix4& m : cases) {
        // A nearly singular matrix would magnify rounding beyond the tolerances below. The
        // orthographic case passes narrowly: 2/8 x 2/9 x 1/49 is about 0.00113, so a larger box
        // would stop the test here.
        ASSERT_GT(std::fabs(m.Determinant()), 1e-3f);
        Matrix4 inverse;
        Matrix4::Inverse(inverse, m);
        // Both orders are checked because rounding differs between them.
        EXPECT_TRUE((inverse * m).IsIdentity(1e-4f));
        EXPECT_TRUE((m * inverse).IsIdentity(1e-4f));

        Matrix4 quotient;
        // A matrix divided by itself is the identity on whichever side the inverse is multiplied.
        Matrix4::Divide(quotient, m, m);
        EXPECT_TRUE(quotient.IsIdentity(1e-4f));
    }
}

TEST(MathMatrix, InverseOfSingularMatrixIsIdentity) {
    Matrix4 singular;
    singular.SetScale(1, 0, 1);
    Matrix4 inverse;
    // Starting from zero shows that Inverse writes the identity itself, not that the output
    // happened to hold it.
    inverse.SetZero();
    Matrix4::Inverse(inverse, singular);
    EXPECT_TRUE(inverse.IsIdentity(1e-7f));
}

TEST(MathMatrix, DeterminantMatchesCofactorExpansion) {
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        const Matrix4 m = RandomMatrix(rng);
        EXPECT_NEAR(m.Determinant(), ReferenceDeterminant(m), 1e-4);
    }
    // The determinant of a scale is the product of its diagonal, 2 x 3 x 4 x 1 = 24.
    Matrix4 scale;
    scale.SetScale(2, 3, 4);
    EXPECT_FLOAT_EQ(scale.Determinant(), 24.0f);
}

TEST(MathMatrix, ProductAppliesLeftOperandFirstToRowVectors) {
    Matrix4 move, turn;
    move.SetTranslation({1, 0, 0});
    turn.SetRotation(AxisAngle(Vector3::Up, kPi / 2));
    const Vector3 origin = Vector3::Zero;
    // Moved to +X, then turned a quarter about +Y: +X goes to -Z.
    ExpectNear((move * turn).TransformPoint(origin), {0, 0, -1});
    // Turning first leaves the origin in place, so just the move shows.
    ExpectNear((turn * move).TransformPoint(origin), {1, 0, 0});

    std::mt19937 rng(9);
    const Matrix4 a = RandomMatrix(rng), b = RandomMatrix(rng);
    Matrix4 product = a;
    // The product is a x b, so a acts on the row vector first. Random matrices bring column 3 into
    // the check, which the affine pair above leaves trivial.
    product.MultiplyAssign(b);
    const Vector3 p{0.5f, -1, 2};
    Vector4 viaProduct, viaSteps;
    for (int j = 0; j < 4; ++j) {
        float s = 0, t = 0;
        // s is component j of (p, 1) x product. ak is component k of (p, 1) x a, which t then
        // carries through b. Indexing from &p.x relies on x, y and z being adjacent floats.
        for (int k = 0; k < 4; ++k) {
            const float pk = k < 3 ? (&p.x)[k] : 1.0f;
            s += pk * product.At(k, j);
            float ak = 0;
            for (int i = 0; i < 4; ++i)
                ak += (i < 3 ? (&p.x)[i] : 1.0f) * a.At(i, k);
            t += ak * b.At(k, j);
        }
        (&viaProduct.x)[j] = s;
        (&viaSteps.x)[j] = t;
    }
    EXPECT_NEAR(viaProduct.x, viaSteps.x, 1e-4f);
    EXPECT_NEAR(viaProduct.y, viaSteps.y, 1e-4f);
    EXPECT_NEAR(viaProduct.z, viaSteps.z, 1e-4f);
    EXPECT_NEAR(viaProduct.w, viaSteps.w, 1e-4f);
}

// A four-component row vector: w = 1 agrees with the point form (and the
// projective column), w = 0 with the direction form.
TEST(MathMatrix, TransformVector4TakesAllFourRows) {
    std::mt19937 rng(44);
    const Matrix4 m = RandomMatrix(rng);
    const Vector3 p{0.5f, -1, 2};
    const Vector4 asPoint = m.TransformVector4(Vector4(p, 1.0f));
    ExpectNear(asPoint.XYZ(), m.TransformPoint(p));
    EXPECT_NEAR(p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15], asPoint.w, 1e-5f);
    // With w = 0 the translation row drops out, as it must for a direction.
    ExpectNear(m.TransformVector4(Vector4(p, 0.0f)).XYZ(), m.TransformDirection(p));
    // w alone picks row 3.
    const Vector4 row3 = m.TransformVector4(Vector4(0, 0, 0, 2));
    // Exact equality holds because doubling and adding zeros cause no rounding.
    EXPECT_EQ(Vector4(2 * m[12], 2 * m[13], 2 * m[14], 2 * m[15]), row3);
}

TEST(MathMatrix, ConstructionsPlaceScaleRotationAndTranslation) {
    const Quaternion q = AxisAngle(Vector3{0, 0.6f, 0.8f}, 1.2f);
    const Vector3 s{2, 3, 0.5f}, t{-1, 4, 9}, p{0.25f, -0.5f, 1.5f};
    Matrix4 m;
    // Scale acts first, then rotation, then translation. The same m is reused below, so each
    // construction has to overwrite what the last one left.
    m.ComposeScaleRotationTranslation(s, q, t);
    ExpectNear(m.TransformPoint(p), q.Rotate({p.x * s.x, p.y * s.y, p.z * s.z}) + t);
    m.ComposeUniformScaleRotationTranslation(2.5f, q, t);
    ExpectNear(m.TransformPoint(p), q.Rotate(p * 2.5f) + t);
    m.SetScaleTranslation(s, t);
    ExpectNear(m.TransformPoint(p), Vector3{p.x * s.x, p.y * s.y, p.z * s.z} + t);
    m.SetUniformScale(3);
    EXPECT_EQ(m[0], 3.0f);
    EXPECT_EQ(m[10], 3.0f);
    // The corner stays 1; a 3 there would cancel the scale in a perspective divide.
    EXPECT_EQ(m[15], 1.0f);
}

TEST(MathMatrix, InverseUniformScaleMatchesGeneralInverse) {
    Matrix4 m;
    m.ComposeUniformScaleRotationTranslation(2.0f, AxisAngle(Vector3{0.48f, 0.6f, 0.64f}, 2.2f), {3, -1, 7});
    Matrix4 fast, general;
    // For scale s the inverse's 3x3 part is the transpose divided by s squared, here 4. That
    // shortcut needs one scale for all axes.
    Matrix4::InverseUniformScale(fast, m);
    Matrix4::Inverse(general, m);
    ExpectElements(fast, general.m, 1e-5f);
}

TEST(MathMatrix, ProjectionsMapNearAndFarToDepthZeroAndOne) {
    const float n = 0.5f, f = 80.0f;
    Matrix4 m;
    m.SetPerspectiveFovLH(kPi / 3, 16.0f / 9.0f, n, f);
    EXPECT_NEAR(Project(m, {0, 0, n}).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Project(m, {0, 0, f}).z, 1.0f, 1e-5f);
    // The top edge of the view at depth 1 lies at tan(fovy / 2).
    EXPECT_NEAR(Project(m, {0, std::tan(kPi / 6), 1}).y, 1.0f, 1e-5f);

    // Right-handed views look down -Z, so the same depths lie at negative z.
    m.SetPerspectiveFovRH(kPi / 3, 16.0f / 9.0f, n, f);
    EXPECT_NEAR(Project(m, {0, 0, -n}).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Project(m, {0, 0, -f}).z, 1.0f, 1e-5f);

    m.SetPerspectiveLH(4, 2, n, f);
    // The 4 x 2 window lies on the near plane: half width 2 at depth 0.5 grows to 2 / 0.5 x 80 =
    // 320 = 4f at the far plane.
    ExpectNear(Project(m, {4 * f, 2 * f, f}), {1, 1, 1});
    m.SetPerspectiveRH(4, 2, n, f);
    ExpectNear(Project(m, {2, 1, -n}), {1, 1, 0});

    m.SetOrthoLH(4, 2, n, f);
    // An orthographic projection keeps w at 1, so TransformPoint suffices without the divide.
    ExpectNear(m.TransformPoint({2, -1, f}), {1, -1, 1});
    m.SetOrthoRH(4, 2, n, f);
    ExpectNear(m.TransformPoint({-2, 1, -n}), {-1, 1, 0});
    m.SetOrthoOffCenter(-3, 5, -2, 6, n, f);
    // The bounds run left, right, bottom, top: x = -3 lands on -1 and y = 6 on +1.
    ExpectNear(m.TransformPoint({-3, 6, n}), {-1, 1, 0});
    m.SetOrthoOffCenterRH(-3, 5, -2, 6, n, f);
    ExpectNear(m.TransformPoint({5, -2, -f}), {1, -1, 1});
}

TEST(MathMatrix, LookAtPutsTargetOnViewAxis) {
    const Vector3 eye{1, 2, -3}, at{4, 2, 1};
    Matrix4 view;
    view.SetLookAtLH(eye, at, Vector3::Up);
    ExpectNear(view.TransformPoint(eye), Vector3::Zero);
    // at - eye is (3, 0, 4), of length 5. Being level, the view also keeps world up at +Y, which
    // the next check uses.
    ExpectNear(view.TransformPoint(at), {0, 0, 5});
    ExpectNear(view.TransformPoint(eye + Vector3::Up), {0, 1, 0});

    view.SetLookAtRH(eye, at, Vector3::Up);
    ExpectNear(view.TransformPoint(at), {0, 0, -5});
}

TEST(MathMatrix, HalfTurnsOfIdentityTurnAboutUp) {
    // A half turn about +Y negates x and z.
    const float halfTurn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    Matrix4 m;
    m.SetUprightHalfTurn(Quaternion::Identity);
    ExpectElements(m, halfTurn);
    m.SetHalfTurnFromAxes(Quaternion::Identity, Quaternion::Identity);
    ExpectElements(m, halfTurn);
    m.SetRotationHalfTurn(Quaternion::Identity);
    ExpectElements(m, halfTurn);

    // The half turn follows q: q x h applies h first.
    const Quaternion q = AxisAngle(Vector3::Right, 0.5f);
    m.SetRotationHalfTurn(q);
    // The sign of y tells the orders apart: h first gives sin 0.5, about 0.48, while q first would
    // give about -0.48.
    ExpectNear(m.TransformPoint(Vector3::Forward), q.Rotate(Vector3::Backward));

    // An upright half turn keeps world up whatever the pitch.
    m.SetUprightHalfTurn(q);
    ExpectNear(m.TransformPoint(Vector3::Up), Vector3::Up);
}

TEST(MathMatrix, IdentityToleranceIsExclusive) {
    Matrix4 m;
    m.SetIdentity();
    // Even an exact identity fails at tolerance 0, since a difference of 0 is not less than 0.
    EXPECT_FALSE(m.IsIdentity(0.0f));
    EXPECT_TRUE(m.IsIdentity(1e-6f));
    // 0.125 is exact in binary, so the comparison at the limit is free of rounding.
    m[3] = 0.125f;
    EXPECT_FALSE(m.IsIdentity(0.125f));
    EXPECT_TRUE(m.IsIdentity(0.126f));
}

TEST(MathMatrix, TransposeAndElementWiseArithmetic) {
    Matrix4 a;
    for (int i = 0; i < 16; ++i)
        a[i] = float(i);
    Matrix4 t;
    Matrix4::Transpose(t, a);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.At(r, c), a.At(c, r));
    Matrix4 sum = a;
    sum.AddAssign(t);
    sum.SubtractAssign(t);
    // Adding and subtracting t cancels, leaving a doubled. All values are integers up to 30, so
    // exact comparison works.
    sum.ScaleAssign(2.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sum[i], 2.0f * i);
}
