#pragma once

// Hamilton quaternion (x, y, z vector part, w scalar part). A quaternion
// rotates v as q v q*, so q1 * q2 applies q2 first. The identity orientation
// looks along +Z with +Y up.

#include "GameEngine/core/Vector.h"

#include <cmath>
#include <cstdint>

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static const Quaternion Identity;

    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y,
                w * b.y - x * b.z + y * b.w + z * b.x,
                w * b.z + x * b.y - y * b.x + z * b.w,
                w * b.w - x * b.x - y * b.y - z * b.z};
    }
    Quaternion& operator*=(const Quaternion& b) { *this = *this * b; return *this; }
    constexpr Quaternion operator+(const Quaternion& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    constexpr Quaternion operator-(const Quaternion& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Quaternion& b) const {
        return x == b.x && y == b.y && z == b.z && w == b.w;
    }

    constexpr float Dot(const Quaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    constexpr float LengthSquared() const { return Dot(*this); }
    constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    constexpr Vector3 VectorPart() const { return {x, y, z}; }

    // Safe normalisation: a near-zero quaternion becomes the identity.
    // Inline: the mixers normalise every rotation they blend.
    [[gnu::always_inline]] inline Quaternion& Normalize();
    bool IsNormalized() const;

    // out = q v q*.
    static void RotateVector(Vector3& out, const Vector3& v, const Quaternion& q);
    // Where a unit quaternion turns the x, y and z axes: the rows of its
    // rotation matrix. Inline, as culling takes them for every box.
    void GetAxes(Vector3& xAxis, Vector3& yAxis, Vector3& zAxis) const {
        const float x2 = x + x, y2 = y + y, z2 = z + z;
        const float xx = x * x2, yy = y * y2, zz = z * z2;
        const float xy = x * y2, xz = x * z2, yz = y * z2;
        const float wx = w * x2, wy = w * y2, wz = w * z2;
        xAxis = {1.0f - yy - zz, xy + wz, xz - wy};
        yAxis = {xy - wz, 1.0f - xx - zz, yz + wx};
        zAxis = {xz + wy, yz - wx, 1.0f - xx - yy};
    }
    Vector3 Rotate(const Vector3& v) const { Vector3 out; RotateVector(out, v, *this); return out; }

    static void Slerp(Quaternion& out, const Quaternion& from, const Quaternion& to, float t);
    void SlerpTo(const Quaternion& to, float t, Quaternion& out) const;
    static void NLerp(Quaternion& out, const Quaternion& a, const Quaternion& b, float t);
    // Catmull-Rom through four consecutive keys (this[0..3]) on knots -1, 0, 1, 2.
    void SplineInterpolate(float t, Quaternion& out) const;

    void SetAxisAngle(const Vector3& axis, float angle);
    void GetAxisAngle(Vector3& outAxis, float& outAngle) const;
    // qY(y) * qZ(z) * qX(x).
    void SetEuler(float x, float y, float z);
    void GetEuler(float& outX, float& outY, float& outZ) const;
    // qZ(z) * qY(y) * qX(x).
    void SetEulerZYX(float x, float y, float z);
    void GetEulerZYX(float& outX, float& outY, float& outZ) const;
    // Looks along a unit direction; a direction that is not unit leaves this unchanged.
    void SetDirection(const Vector3& dir);
    void SetDirectionZYX(const Vector3& dir);
    void SetRotationVector(const Vector3& v);
    void GetRotationVector(Vector3& out) const;

    static bool IsEquivalent(const Quaternion& a, const Quaternion& b, float tolerance);

    // Packed 32-bit form stored by animation data. Pack32 normalises this
    // and checks its word: the grid loses some rotations badly. The largest
    // error met is kept, and a word that raises it beyond
    // kPackToleranceDegrees is reported on the console.
    static constexpr float kPackToleranceDegrees = 1.0f;
    uint32_t Pack32();
    // Angle in degrees between a unit rotation and what `code` decodes to.
    static float PackErrorDegrees(const Quaternion& unit, uint32_t code);
    // The largest PackErrorDegrees Pack32 has met since the last reset.
    static float GetWorstPackErrorDegrees();
    static void ResetWorstPackError();
    void Unpack32(uint32_t code);
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

inline Quaternion& Quaternion::Normalize() {
    const float lengthSquared = LengthSquared();
    if (lengthSquared - kMathNormalizeEpsilon >= 0.0f) {
        const float inv = 1.0f / std::sqrt(lengthSquared);
        x *= inv; y *= inv; z *= inv; w *= inv;
    } else {
        *this = Identity;
    }
    return *this;
}
