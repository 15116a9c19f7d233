/*
 * Turns a vector into a radius and two angles, and such a triple back into a vector or into text.
 * Theta is the turn about Y, counted from +Z towards +X, and phi the tilt out of the XZ plane. The
 * text form carries the three values in the order radius, theta, phi for writing and reading
 * alike.
 */
#include "GameEngine/core/Vector.h"

#include "GameEngine/core/MathText.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"

#include <cmath>

namespace {

// The turn by `angle` about a unit axis, normalised as the engine does.
Quaternion PolarAxisTurn(const Vector3& axis, float angle) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    Quaternion turn(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    return turn.Normalize();
}

} // namespace

void Polar::SetFromVector3(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    // A vector too short to divide by its length keeps r = 1, so the divisions below leave its
    // components as they are.
    const float margin = lengthSquared - kMathNormalizeEpsilon;
    // NaN fails the comparison as well, and keeps r = 1.
    mR = margin >= 0.0f ? std::sqrt(lengthSquared) : 1.0f;
    const float x = v.x / mR, y = v.y / mR, z = v.z / mR;
    mTheta = float(std::atan2(double(x), double(z)));
    // Rounding may put |y| a hair above 1.
    const float sine = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    mPhi = -std::asin(sine);
}

// Starts from mR along +Z and tilts about the X axis first. The turn about Y must come second,
// since it then swings the tilted vector round without changing its height.
Vector3 Polar::ToVector3() const {
    Vector3 pitched;
    Quaternion::RotateVector(pitched, Vector3(0.0f, 0.0f, mR), PolarAxisTurn(Vector3(-1.0f, 0.0f, 0.0f), mPhi));
    Vector3 turned;
    Quaternion::RotateVector(turned, pitched, PolarAxisTurn(Vector3(0.0f, 1.0f, 0.0f), mTheta));
    return turned;
}

String Polar::ToString() const {
    const Vector3 components(mR, mTheta, mPhi);
    return MathText::ToString(components);
}

void Polar::FromString(const String& text) {
    float values[3];
    MathText::ParseFloatTuple(text, values, 3);
    mR = values[0];
    mTheta = values[1];
    mPhi = values[2];
}

bool Polar::IsEquivalent(const Polar& other) const {
    return std::fabs(mR - other.mR) <= kEquivalenceTolerance &&
           std::fabs(mTheta - other.mTheta) <= kEquivalenceTolerance &&
           std::fabs(mPhi - other.mPhi) <= kEquivalenceTolerance;
}
