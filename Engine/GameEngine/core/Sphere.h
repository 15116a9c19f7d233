#pragma once

#include "GameEngine/core/Vector.h"

// A radius of 0 means an empty sphere.
struct Sphere {
    Vector3 mCenter;
    float mRadius = 0.0f;

    // Grows this sphere to enclose other as well. A sphere inside the other
    // within 0.01% counts as enclosed, so merging it changes nothing.
    void Merge(const Sphere& other);
    bool Contains(const Sphere& other) const;
    // Whether the sphere meets the cone from apex along the unit axis, of the
    // given length and cosine of the half angle.
    bool IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const;
};
