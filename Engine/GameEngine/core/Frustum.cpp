/*
 * Builds the six planes from a clip matrix and tests boxes and spheres against them, one plane at
 * a time, leaving at the first plane that rejects the shape.
 */
#include "GameEngine/core/Frustum.h"

#include "GameEngine/core/Matrix4.h"

bool Frustum::TestBox(const BoundingBox& box) const {
    Vector3 corners[8];
    box.GetCorners(corners);
    for (const Plane& plane : mPlanes) {
        bool anyInFront = false;
        for (const Vector3& corner : corners) {
            if (plane.SignedDistance(corner) > 0.0f) {
                anyInFront = true;
                break;
            }
        }
        if (!anyInFront)
            return false;
    }
    return true;
}

bool Frustum::TestSphere(const Sphere& sphere) const {
    for (const Plane& plane : mPlanes)
        if (plane.SignedDistance(sphere.mCenter) < -sphere.mRadius)
            return false;
    return true;
}

Frustum Frustum::FromClipMatrix(const Matrix4& m) {
    // In p x m each clip coordinate is the product of (p, 1) with a column, so sums and
    // differences of columns are the clip limits written as planes.
    const auto column = [&m](int32_t c) { return Vector4(m.At(0, c), m.At(1, c), m.At(2, c), m.At(3, c)); };
    const Vector4 x = column(0);
    const Vector4 y = column(1);
    const Vector4 z = column(2);
    const Vector4 w = column(3);
    const Vector4 planes[kPlaneCount] = {
        z,        // near: 0 <= z
        w + x,    // left: -w <= x
        w - x,    // right: x <= w
        w - y,    // top: y <= w
        w + y,    // bottom: -w <= y
        w - z,    // far: z <= w
    };
    Frustum frustum;
    for (int32_t i = 0; i < kPlaneCount; ++i) {
        const Vector3 normal(planes[i].x, planes[i].y, planes[i].z);
        const float length = normal.Length();
        // d takes the same factor as the normal, so (0, 0, 2) with d 6 becomes (0, 0, 1) with d 3;
        // a zero normal is left unscaled.
        const float scale = length > 0.0f ? 1.0f / length : 1.0f;
        frustum.mPlanes[i].mNormal = normal * scale;
        frustum.mPlanes[i].mD = planes[i].w * scale;
    }
    return frustum;
}
