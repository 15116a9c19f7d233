#pragma once

// Small geometric and numeric routines shared by culling, bounds, walk boxes,
// light probes and animation data. Pure functions on single-precision floats:
// none allocates or keeps state, so any thread may call them. Thresholds and
// tie-breaks are part of the contract; navigation and culling depend on them.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Sphere.h"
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
// How two segments on one line overlap. False when b does not lie on a's
// line (within 0.00001 of the cosine), when the two only touch or miss, or
// when either has no length. Otherwise outEndIndex and outCase name the
// overlap's ends: see the table in the definition.
bool SegmentsCollinearOverlap(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                              int32_t& outEndIndex, int32_t& outCase);

// ---- Triangles ----

// Signed, counter-clockwise positive.
float TriangleArea2D(const Vector2& p0, const Vector2& p1, const Vector2& p2);
float CrossArea2D(const Vector2& u, const Vector2& v);
float TriangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2);

// A symmetric 2x2 matrix {m00, m01, m11}.
struct SymmetricMatrix2 {
    float m00 = 1.0f, m01 = 0.0f, m11 = 1.0f;
};
void SymmetricTransform2D(Vector2& out, const Vector2& v, const SymmetricMatrix2& m);
// The signed area after both edge vectors from p0 pass through m.
float TriangleArea2DTransformed(const Vector2& p0, const Vector2& p1, const Vector2& p2, const SymmetricMatrix2& m);

// The point of triangle abc nearest p: its projection when that lies inside,
// else the nearest of the projection's closest points on the three edges
// (ab first; a later edge wins only when strictly nearer p).
void ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

// Unit tangent and bitangent of a triangle from its texture coordinates;
// both 0 when the coordinates are degenerate.
void ComputeTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                         const Vector2& uv1, const Vector2& uv2, Vector3& outTangent, Vector3& outBitangent);
void ComputeTangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                    const Vector2& uv1, const Vector2& uv2);
void ComputeBitangent(Vector3& out, const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                      const Vector2& uv1, const Vector2& uv2);

// ---- Spheres and boxes, each placed by its own transform ----
// (Two placed boxes: BoundingBox::IntersectsOriented and ContainsOriented.)

// The sphere's centre, in the box's frame, within the box grown by the
// radius (inclusive); conservative near corners.
bool SphereIntersectsBox(const BoundingBox& box, const Transform& boxPlace, const Sphere& sphere,
                         const Transform& spherePlace);
// The same with the box shrunk by the radius.
bool SphereInsideBox(const BoundingBox& box, const Transform& boxPlace, const Sphere& sphere,
                     const Transform& spherePlace);
// Strict: spheres that only touch do not intersect.
bool SpheresIntersect(const Sphere& a, const Transform& placeA, const Sphere& b, const Transform& placeB);
bool SphereContainsSphere(const Sphere& a, const Transform& placeA, const Sphere& b, const Transform& placeB);
// Every corner of the box strictly inside the sphere.
bool SphereContainsBox(const Sphere& sphere, const Transform& spherePlace, const BoundingBox& box,
                       const Transform& boxPlace);

// ---- Scalars ----

// Real roots of a x^2 + b x + c. False when there are none or one double
// root. a = 0 is solved as the line b x + c (both outputs the root).
bool SolveQuadratic(float a, float b, float c, float& out1, float& out2);
// Real roots of a3 x^3 + a2 x^2 + a1 x + a0 by Cardano's method; returns how
// many were found. All three outputs are written, 0 beyond the count.
int SolveCubic(float a0, float a1, float a2, float a3, float& out1, float& out2, float& out3);
float CubeRoot(float x);
bool IsFiniteAndBounded(float x);
// NaN reads as 0: a time, duration, rate or weight of no number then takes
// the path of 0 ("at once", "none") in the comparisons that decide what
// comes next.
inline float NaNOr(float x, float fallback) { return x == x ? x : fallback; }
inline float NaNToZero(float x) { return NaNOr(x, 0.0f); }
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
