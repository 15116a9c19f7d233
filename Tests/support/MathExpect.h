/*
 * Compares vectors and quaternions part by part for the math tests, so a failure names the
 * component that is off.
 */
#pragma once

// Near-equality checks shared by the math tests.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

#include <gtest/gtest.h>

namespace MathExpect {

constexpr float kPi = 3.14159265f;

inline void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Signs count: q and -q turn a vector alike, yet fail here unless every component is near zero.
inline void ExpectNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

} // namespace MathExpect
