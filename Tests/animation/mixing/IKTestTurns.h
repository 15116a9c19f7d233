#pragma once

// The rotation of angle about axis, written out here rather than taken from
// the bone model under test.

#include "GameEngine/animation/mixing/IKBoneModel.h"

#include <cmath>

inline IKQuaternion Turn(float angle, Vector3 axis) {
    axis.Normalize();
    const float s = std::sin(angle * 0.5f);
    return {std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s};
}
