/*
 * Builds affine, projection and view matrices and does their arithmetic. The Compose methods start
 * from SetRotation and then overwrite row 3, and both look-at forms go through SetLookDirection.
 * Determinant and Inverse share one set of 2x2 minors, and Divide is an Inverse followed by a
 * Multiply. Apart from Multiply, the static operations finish in a local or work element by
 * element, so their out may be one of the inputs.
 */
#include "GameEngine/core/Matrix4.h"

#include <cmath>
#include <cstring>

namespace {

// Half turn about +Y, made once.
Quaternion MakeHalfTurnY() {
    // Slightly under pi/2, so c comes out near 1.2e-8 instead of 0.
    const double halfAngle = 1.5707963146269321;
    const float s = float(std::sin(halfAngle));
    const float c = float(std::cos(halfAngle));
    Quaternion h{0.0f * s, 1.0f * s, 0.0f * s, c};
    return h.Normalize();
}

const Quaternion kHalfTurnY = MakeHalfTurnY();

void SetRow(Matrix4& out, int row, float a, float b, float c, float d) {
    out.m[row * 4 + 0] = a;
    out.m[row * 4 + 1] = b;
    out.m[row * 4 + 2] = c;
    out.m[row * 4 + 3] = d;
}

void SetRow(Matrix4& out, int row, const Vector3& v, float d) {
    SetRow(out, row, v.x, v.y, v.z, d);
}

} // namespace

void Matrix4::SetIdentity() {
    SetZero();
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Matrix4::SetZero() {
    for (float& e : m)
        e = 0.0f;
}

void Matrix4::SetUniformScale(float s) {
    SetScale(s, s, s);
}

void Matrix4::SetScale(float x, float y, float z) {
    SetZero();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = 1.0f;
}

void Matrix4::SetTranslation(const Vector3& t) {
    // The identity has to come first: it writes row 3 too and would wipe the translation.
    SetIdentity();
    SetRow(*this, 3, t, 1.0f);
}

void Matrix4::SetScaleTranslation(const Vector3& s, const Vector3& t) {
    SetScale(s.x, s.y, s.z);
    SetRow(*this, 3, t, 1.0f);
}

// With row vectors, row i is where unit axis i ends up, so the rotated axes go in as rows.
void Matrix4::SetRotation(const Quaternion& q) {
    Vector3 xAxis, yAxis, zAxis;
    q.GetAxes(xAxis, yAxis, zAxis);
    SetRow(*this, 0, xAxis, 0.0f);
    SetRow(*this, 1, yAxis, 0.0f);
    SetRow(*this, 2, zAxis, 0.0f);
    SetRow(*this, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

void Matrix4::ComposeRotationTranslation(const Quaternion& q, const Vector3& t) {
    SetRotation(q);
    SetRow(*this, 3, t, 1.0f);
}

void Matrix4::ComposeUniformScaleRotationTranslation(float s, const Quaternion& q, const Vector3& t) {
    ComposeScaleRotationTranslation({s, s, s}, q, t);
}

// Scaling the rows, not the columns, makes the scale act before the rotation; the translation
// comes last and stays unscaled. With s = {2, 1, 1}, no rotation and t = {5, 0, 0}, x = 1 goes to
// 1 x 2 + 5 = 7.
void Matrix4::ComposeScaleRotationTranslation(const Vector3& s, const Quaternion& q, const Vector3& t) {
    SetRotation(q);
    const float scale[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[row * 4 + column] *= scale[row];
    SetRow(*this, 3, t, 1.0f);
}

// w and h are the view's size at the near plane. m[11] copies z into the output w, and after the
// divide depth runs from 0 at n to 1 at f. With n = 1 and f = 5, m[10] is 1.25 and m[14] is -1.25:
// z = 1 gives 0, z = 5 gives 5 / 5 = 1. n and f must differ.
void Matrix4::SetPerspectiveLH(float w, float h, float n, float f) {
    SetZero();
    m[0] = 2.0f * n / w;
    m[5] = 2.0f * n / h;
    m[10] = f / (f - n);
    m[11] = 1.0f;
    m[14] = -(m[10] * n);
}

// fovy is the full vertical angle in radians, and aspect is width over height: it divides the x
// scale only.
void Matrix4::SetPerspectiveFovLH(float fovy, float aspect, float n, float f) {
    SetZero();
    m[5] = 1.0f / std::tan(fovy * 0.5f);
    m[0] = m[5] / aspect;
    m[10] = f / (f - n);
    m[11] = 1.0f;
    m[14] = -(m[10] * n);
}

// The output w stays 1, so depth is linear: (z - n) / (f - n).
void Matrix4::SetOrthoLH(float w, float h, float n, float f) {
    SetZero();
    m[0] = 2.0f / w;
    m[5] = 2.0f / h;
    m[10] = 1.0f / (f - n);
    m[14] = -(m[10] * n);
    m[15] = 1.0f;
}

// Maps l to -1 and r to 1, likewise b and t. With l = 0 and r = 800, m[0] is 0.0025 and m[12] is
// -1, so x = 800 gives 2 - 1 = 1.
void Matrix4::SetOrthoOffCenter(float l, float r, float b, float t, float n, float f) {
    SetZero();
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[10] = 1.0f / (f - n);
    m[12] = -(l + r) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(m[10] * n);
    m[15] = 1.0f;
}

// Here the view looks along -z, so m[11] makes the output w equal -z. Depth still runs from 0 to
// 1: with n = 1 and f = 5, m[10] and m[14] are both -1.25, and z = -5 gives (6.25 - 1.25) / 5 = 1.
void Matrix4::SetPerspectiveRH(float w, float h, float n, float f) {
    SetZero();
    m[0] = 2.0f * n / w;
    m[5] = 2.0f * n / h;
    m[10] = f / (n - f);
    m[11] = -1.0f;
    m[14] = m[10] * n;
}

void Matrix4::SetPerspectiveFovRH(float fovy, float aspect, float n, float f) {
    SetZero();
    m[5] = 1.0f / std::tan(fovy * 0.5f);
    m[0] = m[5] / aspect;
    m[10] = f / (n - f);
    m[11] = -1.0f;
    m[14] = m[10] * n;
}

void Matrix4::SetOrthoRH(float w, float h, float n, float f) {
    SetZero();
    m[0] = 2.0f / w;
    m[5] = 2.0f / h;
    m[10] = 1.0f / (n - f);
    m[14] = m[10] * n;
    m[15] = 1.0f;
}

void Matrix4::SetOrthoOffCenterRH(float l, float r, float b, float t, float n, float f) {
    SetZero();
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[10] = 1.0f / (n - f);
    m[12] = -(l + r) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = m[10] * n;
    m[15] = 1.0f;
}

// The axes are stored as columns, which is the transpose and so the inverse of the camera's
// rotation; row 3 then brings eye to the origin. dir must be nonzero and not parallel to up, or
// the cross product has no direction for xAxis.
void Matrix4::SetLookDirection(const Vector3& eye, const Vector3& dir, const Vector3& up) {
    const Vector3 zAxis = dir.Normalized();
    const Vector3 xAxis = Vector3{up.y * zAxis.z - up.z * zAxis.y,
                                  up.z * zAxis.x - up.x * zAxis.z,
                                  up.x * zAxis.y - up.y * zAxis.x}.Normalize();
    // Needs no Normalize: both factors are unit length and perpendicular.
    const Vector3 yAxis = zAxis.Cross(xAxis);
    SetRow(*this, 0, xAxis.x, yAxis.x, zAxis.x, 0.0f);
    SetRow(*this, 1, xAxis.y, yAxis.y, zAxis.y, 0.0f);
    SetRow(*this, 2, xAxis.z, yAxis.z, zAxis.z, 0.0f);
    SetRow(*this, 3, -eye.Dot(xAxis), -eye.Dot(yAxis), -eye.Dot(zAxis), 1.0f);
}

void Matrix4::SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    SetLookDirection(eye, at - eye, up);
}

// Swapping the subtraction points the z axis away from the target, which puts the target on -z as
// the RH projections expect.
void Matrix4::SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    SetLookDirection(eye, eye - at, up);
}

void Matrix4::SetRotationHalfTurn(const Quaternion& q) {
    SetRotation(q * kHalfTurnY);
}

void Matrix4::SetUprightHalfTurn(const Quaternion& q) {
    const Vector3 forward = q.Rotate(Vector3::Forward);
    const Vector3 up = q.Rotate(Vector3::Up);
    const Vector3 side = forward.Cross(up).Normalize();
    SetRow(*this, 0, side, 0.0f);
    SetRow(*this, 1, 0.0f, 1.0f, 0.0f, 0.0f);
    // The cross product of side and +Y written out: side (1, 0, 0) gives (0, 0, 1). Leaving out
    // side.y can shorten it, hence the Normalize.
    SetRow(*this, 2, Vector3{-side.z, 0.0f, side.x}.Normalize(), 0.0f);
    SetRow(*this, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Row 1 is q2's up unchanged, while q1 only supplies the forward direction that fixes side. The
// two directions must not be parallel, or side has no direction.
void Matrix4::SetHalfTurnFromAxes(const Quaternion& q1, const Quaternion& q2) {
    const Vector3 forward = q1.Rotate(Vector3::Forward);
    const Vector3 up = q2.Rotate(Vector3::Up);
    const Vector3 side = forward.Cross(up).Normalize();
    SetRow(*this, 0, side, 0.0f);
    SetRow(*this, 1, up, 0.0f);
    // The minus applies to the finished cross product, not to up alone.
    SetRow(*this, 2, -up.Cross(side).Normalize(), 0.0f);
    SetRow(*this, 3, 0.0f, 0.0f, 0.0f, 1.0f);
}

// Each element is stored before the next is computed, so an out that aliased an input would be
// read half overwritten. MultiplyAssign goes through a local for that reason.
void Matrix4::Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 4; ++i) {
        const float* ar = &a.m[i * 4];
        for (int j = 0; j < 4; ++j)
            out.m[i * 4 + j] = ar[0] * b.m[j] + ar[1] * b.m[4 + j] + ar[2] * b.m[8 + j] + ar[3] * b.m[12 + j];
    }
}

void Matrix4::MultiplyAssign(const Matrix4& b) {
    Matrix4 product;
    Multiply(product, *this, b);
    *this = product;
}

namespace {

// 2x2 minors of rows 0-1 and of rows 2-3, shared by the determinant and the inverse.
struct Minors {
    float s[6];
    float c[6];

    // Both arrays run over the column pairs 01, 02, 03, 12, 13, 23, so s[k] and c[5 - k] cover
    // complementary columns. Determinant and Inverse depend on this order.
    explicit Minors(const float* m) {
        s[0] = m[0] * m[5] - m[1] * m[4];
        s[1] = m[0] * m[6] - m[2] * m[4];
        s[2] = m[0] * m[7] - m[3] * m[4];
        s[3] = m[1] * m[6] - m[2] * m[5];
        s[4] = m[1] * m[7] - m[3] * m[5];
        s[5] = m[2] * m[7] - m[3] * m[6];
        c[5] = m[10] * m[15] - m[11] * m[14];
        c[4] = m[9] * m[15] - m[11] * m[13];
        c[3] = m[9] * m[14] - m[10] * m[13];
        c[2] = m[8] * m[15] - m[11] * m[12];
        c[1] = m[8] * m[14] - m[10] * m[12];
        c[0] = m[8] * m[13] - m[9] * m[12];
    }

    // Expands along the top two rows, pairing each minor with its complement. A diagonal of 2, 3,
    // 4, 5 has only s[0] = 6 and c[5] = 20 nonzero, giving 120.
    float Determinant() const {
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

} // namespace

float Matrix4::Determinant() const {
    return Minors(m).Determinant();
}

void Matrix4::Inverse(Matrix4& out, const Matrix4& src) {
    const float* a = src.m;
    const Minors minors(a);
    const float* s = minors.s;
    const float* c = minors.c;
    const float det = minors.Determinant();
    // Only an exact zero counts as singular: a uniform scale of 0.001 already has a determinant
    // near 1e-9 and must still invert.
    if (det == 0.0f) {
        out.SetIdentity();
        return;
    }
    const float k = 1.0f / det;
    // The transposed cofactors over the determinant, gathered locally so that out may be src. For
    // the diagonal 2, 3, 4, 5, b[0] is 3 x 20 / 120 = 0.5.
    float b[16];
    b[0] = (a[5] * c[5] - a[6] * c[4] + a[7] * c[3]) * k;
    b[1] = (-a[1] * c[5] + a[2] * c[4] - a[3] * c[3]) * k;
    b[2] = (a[13] * s[5] - a[14] * s[4] + a[15] * s[3]) * k;
    b[3] = (-a[9] * s[5] + a[10] * s[4] - a[11] * s[3]) * k;
    b[4] = (-a[4] * c[5] + a[6] * c[2] - a[7] * c[1]) * k;
    b[5] = (a[0] * c[5] - a[2] * c[2] + a[3] * c[1]) * k;
    b[6] = (-a[12] * s[5] + a[14] * s[2] - a[15] * s[1]) * k;
    b[7] = (a[8] * s[5] - a[10] * s[2] + a[11] * s[1]) * k;
    b[8] = (a[4] * c[4] - a[5] * c[2] + a[7] * c[0]) * k;
    b[9] = (-a[0] * c[4] + a[1] * c[2] - a[3] * c[0]) * k;
    b[10] = (a[12] * s[4] - a[13] * s[2] + a[15] * s[0]) * k;
    b[11] = (-a[8] * s[4] + a[9] * s[2] - a[11] * s[0]) * k;
    b[12] = (-a[4] * c[3] + a[5] * c[1] - a[6] * c[0]) * k;
    b[13] = (a[0] * c[3] - a[1] * c[1] + a[2] * c[0]) * k;
    b[14] = (-a[12] * s[3] + a[13] * s[1] - a[14] * s[0]) * k;
    b[15] = (a[8] * s[3] - a[9] * s[1] + a[10] * s[0]) * k;
    std::memcpy(out.m, b, sizeof(b));
}

// Computes a x inverse(b). A singular b inverts to the identity, so out is then a.
void Matrix4::Divide(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Matrix4 inverse;
    Inverse(inverse, b);
    Matrix4 product;
    Multiply(product, a, inverse);
    out = product;
}

void Matrix4::DivideAssign(const Matrix4& b) {
    Divide(*this, *this, b);
}

// Holds only for a rotation with one nonzero uniform scale and a translation. The squared length
// of row 0 is the scale squared, so transposing and multiplying by k undoes both: scale 2 gives k
// = 0.25, turning entries of 2R into 0.5R transposed.
void Matrix4::InverseUniformScale(Matrix4& out, const Matrix4& src) {
    const float* a = src.m;
    const float k = 1.0f / (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    Matrix4 r;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            r.m[row * 4 + column] = a[column * 4 + row] * k;
        r.m[row * 4 + 3] = 0.0f;
    }
    const Vector3 t{a[12], a[13], a[14]};
    // The inverse translation is -t taken through the inverted 3x3 part, so r's first three rows
    // must be ready: with scale 2 and no rotation, t.x = 6 gives -3.
    const Vector3 moved = r.TransformDirection(t);
    SetRow(r, 3, -moved.x, -moved.y, -moved.z, 1.0f);
    out = r;
}

void Matrix4::Transpose(Matrix4& out, const Matrix4& src) {
    Matrix4 t;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            t.m[column * 4 + row] = src.m[row * 4 + column];
    out = t;
}

// Indices 0, 5, 10 and 15 are the diagonal. A deviation must be strictly below tolerance, so a
// tolerance of 0 rejects even an exact identity.
bool Matrix4::IsIdentity(float tolerance) const {
    for (int i = 0; i < 16; ++i) {
        const float expected = (i % 5 == 0) ? 1.0f : 0.0f;
        if (tolerance <= std::fabs(m[i] - expected))
            return false;
    }
    return true;
}

void Matrix4::Add(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i)
        out.m[i] = a.m[i] + b.m[i];
}

void Matrix4::Subtract(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i)
        out.m[i] = a.m[i] - b.m[i];
}

void Matrix4::Scale(Matrix4& out, const Matrix4& a, float s) {
    for (int i = 0; i < 16; ++i)
        out.m[i] = a.m[i] * s;
}
