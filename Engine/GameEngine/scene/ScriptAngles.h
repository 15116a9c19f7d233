#pragma once

// Angles at the script boundary: scripts give and get degrees, the engine
// turns in radians.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

namespace ScriptAngles {

inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansToDegrees = 57.295776f;

// A rotation from Euler angles in degrees, as scripts give them.
inline Quaternion RotationFromDegrees(const Vector3& degrees) {
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    return rotation;
}

// The Euler angles of a rotation in degrees, as scripts get them.
inline Vector3 DegreesFromRotation(const Quaternion& rotation) {
    Vector3 radians;
    rotation.GetEuler(radians.x, radians.y, radians.z);
    return radians * kRadiansToDegrees;
}

} // namespace ScriptAngles
