#pragma once

// A convex volume of up to eight planes (inside where n . p + d >= 0), the
// region a light's shadow can reach, and the clipping of a box by it down to
// the bounds of what remains. Boxes are eight corners numbered so that
// corner c lies on the +x side for c = 4..7, on the +y side for 2, 3, 6, 7
// and on the +z side for 1, 2, 5, 6 (the order of BoundingBox::GetCorners).
// Plain value; one thread at a time, any thread.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Matrix4.h"

#include <cstdint>

class ConvexVolume {
public:
    static constexpr int32_t kMaxPlanes = 8;
    // Working buffers of ClipBoxBounds. A clipped box stays convex with at
    // most 24 corners and 36 edges; the rest is headroom for cut faces
    // joined in a looser order.
    static constexpr int32_t kMaxClipPoints = 128;
    static constexpr int32_t kMaxClipEdges = 128;

    void Clear();
    // False when the volume already has eight planes.
    bool AddPlane(const Plane& plane);
    // The side planes of the box swept along direction over length: one
    // through each edge between a face turned toward the direction and one
    // turned away. Planes past the eighth are not kept.
    void AddSweptSilhouettePlanes(const Vector3 corners[8], const Vector3& direction, float length);
    // The four side planes of a pyramid with its apex at the origin, its
    // axis along +z and the full opening angle (radians), placed by
    // transform.
    void SetSpotPyramid(const Matrix4& transform, float angle);
    // False when nothing of the box lies inside; otherwise out holds the
    // bounds of the part inside. A volume without planes keeps the whole
    // box. A shape that would outgrow the working buffers is not cut by the
    // remaining planes, so out may be larger than the exact part, never
    // smaller.
    bool ClipBoxBounds(BoundingBox& out, const Vector3 corners[8]) const;

    int32_t GetPlaneCount() const { return mPlaneCount; }
    const Plane& GetPlane(int32_t index) const { return mPlanes[index]; }

private:
    Plane mPlanes[kMaxPlanes];
    int32_t mPlaneCount = 0;
};
