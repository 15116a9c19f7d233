/*
 * Grows bounding spheres and tests them against other spheres and cones. Radii are taken as zero
 * or more; Merge and Contains treat 0 as empty and share the same slack, while IntersectsCone runs
 * cheap tests before it measures a distance.
 */
#include "GameEngine/core/Sphere.h"

#include <algorithm>
#include <cmath>

namespace {

// Lets a sphere that touches the other's surface from inside count as enclosed.
constexpr float kEnclosingSlack = 1.0001f;

} // namespace

void Sphere::Merge(const Sphere& other) {
    if (mRadius == 0.0f) {
        *this = other;
        return;
    }
    const Vector3 between = other.mCenter - mCenter;
    const float distance = between.Length();
    if (other.mRadius * kEnclosingSlack >= distance + mRadius) {
        *this = other;
        return;
    }
    if (other.mRadius == 0.0f || mRadius * kEnclosingSlack >= distance + other.mRadius)
        return;
    // Centres that coincide have returned above, since one sphere then encloses the other, so
    // distance is not 0 here. Radius 1 at x = 0 and radius 2 at x = 5 give move 0.6, centre 3 and
    // radius 4, spanning -1 to 7.
    const float move = (other.mRadius + distance - mRadius) * 0.5f / distance;
    mCenter += between * move;
    mRadius = (distance + mRadius + other.mRadius) * 0.5f;
}

bool Sphere::Contains(const Sphere& other) const {
    if (other.mRadius == 0.0f)
        return true;
    return mRadius * kEnclosingSlack >= (other.mCenter - mCenter).Length() + other.mRadius;
}

bool Sphere::IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const {
    const Vector3 v = mCenter - apex;
    const float r = mRadius;
    const float distanceSquared = v.LengthSquared();
    if (distanceSquared > (r + length) * (r + length))
        return false;
    if (distanceSquared < r * r)
        return true;
    const float along = axis.Dot(v);
    if (along < -r)
        return false;
    const Vector3 across = v - axis * along;
    const float acrossSquared = across.LengthSquared();
    const float acrossLength = acrossSquared < kMathNormalizeEpsilon ? 1.0f : std::sqrt(acrossSquared);
    const float sine = std::sqrt(1.0f - cosHalfAngle * cosHalfAngle);
    // A centre within the cone's angle is enough, because one farther than length + r from the
    // apex was rejected above. The division needs cosHalfAngle above 0.
    if (acrossLength <= (sine / cosHalfAngle) * along)
        return true;
    // The cone's surface line on the sphere's side, and its point nearest the centre.
    const Vector3 edge = axis * cosHalfAngle + across * (sine / acrossLength);
    // Clamping keeps the nearest point between the apex and the far end of the line.
    const float k = std::clamp(edge.Dot(v), 0.0f, length);
    return r * r > (v - edge * k).LengthSquared();
}
