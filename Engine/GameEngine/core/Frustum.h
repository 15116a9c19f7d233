#pragma once

// Six planes bounding a view; a point is inside when every plane's
// n . p + d is 0 or more.

#include "GameEngine/core/BoundingBox.h"

struct Frustum {
    // The planes in the order a camera builds them; left and right as seen in
    // the picture.
    enum PlaneIndex : int { kNear, kLeft, kRight, kTop, kBottom, kFar, kPlaneCount };

    Plane mPlanes[kPlaneCount];

    // The clip volume of `m` (points p whose p x m lies in it), each plane
    // normalised so that the sphere test measures true distances.
    static Frustum FromClipMatrix(const Matrix4& m);

    // Each plane through Plane::Transform.
    void Transform(const Matrix4& matrix) {
        for (Plane& plane : mPlanes)
            plane.Transform(matrix);
    }

    // False as soon as one plane has all eight corners on or behind it.
    // Conservative: a box near an edge of the view may pass.
    bool TestBox(const BoundingBox& box) const;
    // False as soon as one plane has the whole sphere behind it (the
    // centre's n . p + d below minus the radius); a sphere touching a plane
    // passes. Planes whose normal is not unit scale the distance the same way.
    bool TestSphere(const Sphere& sphere) const;
};
