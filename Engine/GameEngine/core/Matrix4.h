#pragma once

// 4x4 single-precision matrix, row-major. Points are row vectors, p' = p x M;
// the translation of an affine matrix is row 3 (elements 12, 13, 14), and
// A x B applies A first.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& At(int row, int column) { return m[row * 4 + column]; }
    float At(int row, int column) const { return m[row * 4 + column]; }
    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }

    // Construction: each writes all 16 elements.
    void SetIdentity();
    void SetZero();
    void SetUniformScale(float s);
    void SetScale(float x, float y, float z);
    void SetTranslation(const Vector3& t);
    void SetScaleTranslation(const Vector3& s, const Vector3& t);
    void SetRotation(const Quaternion& q);
    void ComposeRotationTranslation(const Quaternion& q, const Vector3& t);
    void ComposeUniformScaleRotationTranslation(float s, const Quaternion& q, const Vector3& t);
    void ComposeScaleRotationTranslation(const Vector3& s, const Quaternion& q, const Vector3& t);

    // Projections, left- and right-handed.
    void SetPerspectiveLH(float w, float h, float n, float f);
    void SetPerspectiveFovLH(float fovy, float aspect, float n, float f);
    void SetOrthoLH(float w, float h, float n, float f);
    void SetOrthoOffCenter(float l, float r, float b, float t, float n, float f);
    void SetPerspectiveRH(float w, float h, float n, float f);
    void SetPerspectiveFovRH(float fovy, float aspect, float n, float f);
    void SetOrthoRH(float w, float h, float n, float f);
    void SetOrthoOffCenterRH(float l, float r, float b, float t, float n, float f);

    // Views and special rotations.
    void SetLookDirection(const Vector3& eye, const Vector3& dir, const Vector3& up);
    void SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
    void SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up);
    void SetRotationHalfTurn(const Quaternion& q);     // rotation of q x (half turn about +Y)
    void SetUprightHalfTurn(const Quaternion& q);
    void SetHalfTurnFromAxes(const Quaternion& q1, const Quaternion& q2);

    // Arithmetic. Multiply's out may not alias a or b.
    static void Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
    void MultiplyAssign(const Matrix4& b);
    static void Inverse(Matrix4& out, const Matrix4& src);   // identity when singular
    static void Divide(Matrix4& out, const Matrix4& a, const Matrix4& b);
    void DivideAssign(const Matrix4& b);
    float Determinant() const;
    static void InverseUniformScale(Matrix4& out, const Matrix4& src);
    static void Transpose(Matrix4& out, const Matrix4& src);
    bool IsIdentity(float tolerance) const;
    static void Add(Matrix4& out, const Matrix4& a, const Matrix4& b);
    static void Subtract(Matrix4& out, const Matrix4& a, const Matrix4& b);
    static void Scale(Matrix4& out, const Matrix4& a, float s);
    void AddAssign(const Matrix4& b) { Add(*this, *this, b); }
    void SubtractAssign(const Matrix4& b) { Subtract(*this, *this, b); }
    void ScaleAssign(float s) { Scale(*this, *this, s); }

    Matrix4 operator*(const Matrix4& b) const { Matrix4 out; Multiply(out, *this, b); return out; }

    // p x M with w = 1, and the direction form with w = 0.
    Vector3 TransformPoint(const Vector3& p) const {
        return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    }
    Vector3 TransformDirection(const Vector3& v) const {
        return {v.x * m[0] + v.y * m[4] + v.z * m[8],
                v.x * m[1] + v.y * m[5] + v.z * m[9],
                v.x * m[2] + v.y * m[6] + v.z * m[10]};
    }
    // v x M with all four components.
    Vector4 TransformVector4(const Vector4& v) const {
        return {v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12],
                v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
    }
};
