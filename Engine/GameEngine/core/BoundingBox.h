#pragma once

// Axis-aligned box held as its two corners.
//
// Face codes name the faces: 1 top (y max), 2 bottom (y min), 4 x max, 8 x min,
// 16 z max, 32 z min. Outcodes say where a point lies outside the box:
// 4 x < min, 8 x > max, 2 y < min, 1 y > max, 16 z < min, 32 z > max.

#include "GameEngine/core/Sphere.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

struct Matrix4;
struct Transform;

// Plane n . p + d = 0.
struct Plane {
    Vector3 mNormal;
    float mD = 0.0f;

    float SignedDistance(const Vector3& p) const { return mNormal.Dot(p) + mD; }
    // The normal through the matrix's 3x3 part, the point -d n through the
    // whole matrix (with the divide by w); d follows from the two.
    void Transform(const Matrix4& matrix);
};

void MakePlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2);

// True when p lies in triangle (a, b, c) or on an edge.
bool PointInTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

struct BoundingBox {
    enum Face : uint32_t {
        kFaceTop = 1,
        kFaceBottom = 2,
        kFaceMaxX = 4,
        kFaceMinX = 8,
        kFaceMaxZ = 16,
        kFaceMinZ = 32,
    };

    enum Outcode : uint32_t {
        kOutAboveY = 1,
        kOutBelowY = 2,
        kOutBelowX = 4,
        kOutAboveX = 8,
        kOutBelowZ = 16,
        kOutAboveZ = 32,
    };

    Vector3 mMin;
    Vector3 mMax;

    void SetEmpty();
    void SetPoint(const Vector3& p) { mMin = mMax = p; }
    void Extend(const Vector3& p);
    void FixInverted();
    void MoveFace(uint32_t face, const Vector3& delta);

    Vector3 Center() const { return (mMin + mMax) * 0.5f; }
    // min x first: (min.x, min.y, min.z), (min.x, min.y, max.z),
    // (min.x, max.y, max.z), (min.x, max.y, min.z), then the same with max.x.
    void GetCorners(Vector3 (&out)[8]) const;
    void ClosestPoint(Vector3& out, const Vector3& p) const;
    void GetFaceCenter(Vector3& out, uint32_t face) const;
    uint32_t GetFaceOfPoint(const Vector3& p) const;
    void GetBoundingSphere(Sphere& out) const;
    bool IntersectsSphere(const Sphere& s) const;

    uint32_t Outcode(const Vector3& p) const;
    bool SegmentCrossesFaces(const Vector3& a, const Vector3& b, uint32_t codes) const;
    bool ClipSegment(const Vector3& a, const Vector3& b, uint32_t codes, Vector3& outPoint, float& outT) const;
    // When the segment starts outside and ends inside, the entry point and its parameter are reported.
    bool IntersectSegment(const Vector3& a, const Vector3& b, float& outT, Vector3& outPoint) const;
    // Face code hit by the ray over a length of 1000, or 0. outPoint may be null.
    uint32_t RayHitFace(const Vector3& origin, const Vector3& dir, Vector3* outPoint) const;
    bool IntersectsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2) const;
    // The larger length of the two corner vectors: a sphere of that radius
    // about the frame's origin holds the box however the frame turns.
    float GetOriginRadius() const;
    // This box placed by `placement` (rotation and position, no scale)
    // against `other` placed by `otherPlacement`. Two frames whose origins
    // lie at least the sum of the origin radii apart never meet; otherwise
    // the fifteen separating axes of two oriented boxes decide.
    bool IntersectsOriented(const Transform& placement, const BoundingBox& other,
                            const Transform& otherPlacement) const;

    static uint32_t FaceCodeFromIndex(uint32_t index, bool flag);

    // ---- Boxes placed in the world, each by its own transform ----
    // Whether the placed boxes overlap (touching counts): the member test
    // above, taken from either box.
    static bool IntersectsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                   const Transform& placeB);
    // Whether all 8 corners of placed box b, taken into a's frame, lie
    // within a's corners (on the faces counts).
    static bool ContainsOriented(const BoundingBox& a, const Transform& placeA, const BoundingBox& b,
                                 const Transform& placeB);
};
