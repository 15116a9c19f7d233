#include "GameEngine/core/Frustum.h"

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
