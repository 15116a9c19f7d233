#pragma once

// Single-precision vectors. Points are row vectors: p' = p x M.

#include <cmath>

// Squared lengths below this are treated as zero when normalising.
constexpr float kMathNormalizeEpsilon = 1e-20f;

struct Vector2 {
    float x = 0.0f, y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(const Vector2& v) const { return {x + v.x, y + v.y}; }
    constexpr Vector2 operator-(const Vector2& v) const { return {x - v.x, y - v.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }

    constexpr float Dot(const Vector2& v) const { return x * v.x + y * v.y; }
    constexpr float LengthSquared() const { return x * x + y * y; }
    float Length() const { return std::sqrt(LengthSquared()); }
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Vector3 operator-(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3& operator+=(const Vector3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    constexpr Vector3& operator-=(const Vector3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }

    constexpr float Dot(const Vector3& v) const { return x * v.x + y * v.y + z * v.z; }
    constexpr Vector3 Cross(const Vector3& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // Safe normalisation: a near-zero vector is left unscaled.
    Vector3& Normalize() {
        const float lengthSquared = LengthSquared();
        if (lengthSquared - kMathNormalizeEpsilon >= 0.0f)
            *this *= 1.0f / std::sqrt(lengthSquared);
        return *this;
    }
    Vector3 Normalized() const { Vector3 v = *this; return v.Normalize(); }

    static const Vector3 Zero;
    static const Vector3 One;
    static const Vector3 Huge;      // (1000000, 1000000, 1000000)
    static const Vector3 Up;        // +Y
    static const Vector3 Down;
    static const Vector3 Left;      // -X
    static const Vector3 Right;     // +X
    static const Vector3 Forward;   // +Z
    static const Vector3 Backward;
};

inline constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::Huge{1000000.0f, 1000000.0f, 1000000.0f};
inline constexpr Vector3 Vector3::Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::Left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Backward{0.0f, 0.0f, -1.0f};

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    constexpr Vector4 operator+(const Vector4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    constexpr Vector4 operator-(const Vector4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Vector4& v) const {
        return x == v.x && y == v.y && z == v.z && w == v.w;
    }

    constexpr float Dot(const Vector4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }
    constexpr float LengthSquared() const { return Dot(*this); }
    float Length() const { return std::sqrt(LengthSquared()); }
    constexpr Vector3 XYZ() const { return {x, y, z}; }
};

class String;

// Spherical coordinates: radius, then yaw (mTheta, about +Y from +Z) and
// pitch (mPhi), in radians. A new Polar is the unit radius looking along +Z.
struct Polar {
    float mR = 1.0f, mTheta = 0.0f, mPhi = 0.0f;

    // Components further apart than this make two Polars differ.
    static constexpr float kEquivalenceTolerance = 1e-6f;

    // r is the length (1 for a near-zero vector, whose angles then come from
    // the unscaled components), yaw atan2(x, z), pitch -asin(y / r).
    void SetFromVector3(const Vector3& v);
    // (r cos(pitch) sin(yaw), r sin(pitch), r cos(pitch) cos(yaw)): the pitch
    // sign is the opposite of SetFromVector3's, so a round trip flips y.
    Vector3 ToVector3() const;

    // "%f,%f,%f" of r, yaw, pitch.
    String ToString() const;
    // Reads the numbers before, between and after the two commas; never fails.
    void FromString(const String& text);
    bool IsEquivalent(const Polar& other) const;
};
