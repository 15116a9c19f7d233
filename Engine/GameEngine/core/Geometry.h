#pragma once

// Small geometric and numeric routines shared by culling, bounds, walk boxes,
// light probes and animation data. Pure functions on single-precision floats:
// none allocates or keeps state, so any thread may call them. Thresholds and
// tie-breaks are part of the contract; navigation and culling depend on them.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// ---- Segments, rays and lines ----

// The point of segment ab nearest p; a when the segment has no length.
void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);
// The point of the ray nearest p, with no far bound; the origin for a zero direction.
void ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p);
// Closest points of segment ab (out1) and segment cd (*out2). Parallel
// segments fall back to end points. Returns out2, or null when out2 is null.
Vector3* ClosestPointsBetweenSegments(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                                      Vector3& out1, Vector3* out2);
// Where the ray from start through `through` meets the plane; false when it
// runs parallel or the plane lies behind start.
bool IntersectRayPlane(const Vector3& start, const Vector3& through, const Plane& plane, Vector3& out);
// Distance of p from the infinite line through a and b; |p - a| when a = b.
float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p);

// ---- Triangles ----

// Signed, counter-clockwise positive.
float TriangleArea2D(const Vector2& p0, const Vector2& p1, const Vector2& p2);
float CrossArea2D(const Vector2& u, const Vector2& v);
float TriangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2);

// ---- Scalars ----

// Real roots of a x^2 + b x + c. False when there are none or one double
// root. a = 0 is solved as the line b x + c (both outputs the root).
bool SolveQuadratic(float a, float b, float c, float& out1, float& out2);
// Real roots of a3 x^3 + a2 x^2 + a1 x + a0 by Cardano's method; returns how
// many were found. All three outputs are written, 0 beyond the count.
int SolveCubic(float a0, float a1, float a2, float a3, float& out1, float& out2, float& out3);
float CubeRoot(float x);
bool IsFiniteAndBounded(float x);
bool IsNearlyZero(float x);

// x on [lo, hi] as an unsigned of `bits` bits (clamped, truncated); 0 for a
// non-finite or huge x. Bounds given the wrong way round are swapped.
uint32_t QuantizeFloat(float x, uint32_t bits, float lo, float hi);
float DequantizeFloat(uint32_t q, uint32_t bits, float lo, float hi);
// A 16-bit two's-complement value with `fractionBits` fraction bits.
float FixedToFloat(uint16_t value, uint32_t fractionBits);

// {azimuth, polar} of a direction; (0, 0) when a component is NaN.
void DirectionToSpherical(Vector2& out, const Vector3& v);
void SphericalToDirection(Vector3& out, const Vector2& azimuthPolar);
// Element-wise ==: a NaN never compares equal.
bool FloatArrayEquals(const float* a, const float* b, uint32_t count);
