/*
 * Packs vectors and rotations into fixed-width integer codes and unpacks them again. Encoders turn
 * each component into a step count through Steps and join the fields; decoders split the fields
 * and scale them back over the same minimum and range, so both sides must be given the same pair.
 * Rotations keep only x, y and z, and RebuildW recovers w from unit length. ApplyRotationDelta
 * then puts a decoded delta on the previous rotation.
 */
#include "GameEngine/animation/values/compressed/SkeletonPoseCodec.h"

#include <algorithm>
#include <cmath>

namespace SkeletonPoseCodec {

namespace {

// Each step count is the largest code of its field, 2^20 - 1 and 2^22 - 1 here, and each scale is
// the reciprocal that maps that code to 1.
constexpr uint32_t kSteps20 = 1048575;
constexpr uint32_t kSteps22 = 4194303;
constexpr float kScale20 = 1.0f / 1048575.0f;
constexpr float kScale22 = 1.0f / 4194303.0f;
constexpr float kScale10 = 1.0f / 1023.0f;
constexpr float kScale11 = 1.0f / 2047.0f;
constexpr float kScale5 = 1.0f / 31.0f;
constexpr float kScale6 = 1.0f / 63.0f;

float Scaled(uint32_t code, float scale, float minimum, float range) { return float(code) * scale * range + minimum; }

// (value - minimum) / range clamped to [0, 1], in steps, truncated.
uint32_t Steps(float value, float minimum, float range, uint32_t steps) {
    // A zero range would divide by zero; code 0 is enough there, since decoding then gives the
    // minimum for any code.
    float unit = range != 0.0f ? (value - minimum) / range : 0.0f;
    unit = std::clamp(unit, 0.0f, 1.0f);   // a NaN stays NaN: caught below
    return unit >= 0.0f ? uint32_t(unit * float(steps)) : 0u;
}

// Rounding can push the sum of squares just above 1; without the max the root would be NaN.
float RebuildW(float x, float y, float z) { return std::sqrt(std::max(0.0f, 1.0f - x * x - y * y - z * z)); }

} // namespace

// An x of 1500 is 1 * 1024 + 476, so L holds 476 and H holds 1. The z shifts need no mask because
// only 11 bits remain after them.
void SplitCode64(const Code64& code, uint32_t& x, uint32_t& y, uint32_t& z) {
    x = (code.mLow & 0x3FFu) | ((code.mHigh & 0x3FFu) << 10);
    y = ((code.mLow >> 10) & 0x7FFu) | (((code.mHigh >> 10) & 0x7FFu) << 11);
    z = (code.mLow >> 21) | ((code.mHigh >> 21) << 11);
}

// Bits above a field's width are masked off, so an oversized code cannot spill into its neighbour.
Code64 JoinCode64(uint32_t x, uint32_t y, uint32_t z) {
    Code64 code;
    code.mLow = (x & 0x3FFu) | ((y & 0x7FFu) << 10) | ((z & 0x7FFu) << 21);
    code.mHigh = ((x >> 10) & 0x3FFu) | (((y >> 11) & 0x7FFu) << 10) | (((z >> 11) & 0x7FFu) << 21);
    return code;
}

Vector3 DecodeVector64(const Code64& code, const Vector3& minimum, const Vector3& range) {
    uint32_t x, y, z;
    SplitCode64(code, x, y, z);
    return {Scaled(x, kScale20, minimum.x, range.x), Scaled(y, kScale22, minimum.y, range.y),
            Scaled(z, kScale22, minimum.z, range.z)};
}

Code64 EncodeVector64(const Vector3& value, const Vector3& minimum, const Vector3& range) {
    return JoinCode64(Steps(value.x, minimum.x, range.x, kSteps20), Steps(value.y, minimum.y, range.y, kSteps22),
                      Steps(value.z, minimum.z, range.z, kSteps22));
}

Quaternion DecodeQuaternion64(const Code64& code) {
    uint32_t cx, cy, cz;
    SplitCode64(code, cx, cy, cz);
    // Code 0 gives -1 and the largest code gives 1. The step count is odd, so no code means
    // exactly 0: an x of 0 is stored as 524287 and comes back about 0.000001 below it.
    const float x = float(cx) * 2.0f * kScale20 - 1.0f;
    const float y = float(cy) * 2.0f * kScale22 - 1.0f;
    const float z = float(cz) * 2.0f * kScale22 - 1.0f;
    return {x, y, z, RebuildW(x, y, z)};
}

Code64 EncodeQuaternion64(const Quaternion& rotation) {
    // A quaternion and its negative are the same rotation, and the decoder rebuilds w as 0 or
    // more. So (0.6, 0, 0, -0.8) is stored with x = -0.6 and comes back with w near 0.8.
    const float sign = rotation.w < 0.0f ? -1.0f : 1.0f;
    const auto steps = [sign](float v, uint32_t count) {
        const float clamped = std::clamp(v, -1.0f, 1.0f) * sign;
        return Steps((clamped + 1.0f) * 0.5f, 0.0f, 1.0f, count);
    };
    return JoinCode64(steps(rotation.x, kSteps20), steps(rotation.y, kSteps22), steps(rotation.z, kSteps22));
}

Vector3 DecodeVector32(uint32_t code, const Vector3& minimum, const Vector3& range) {
    return {Scaled(code & 0x3FFu, kScale10, minimum.x, range.x),
            Scaled((code >> 10) & 0x7FFu, kScale11, minimum.y, range.y),
            Scaled(code >> 21, kScale11, minimum.z, range.z)};
}

// No masks are needed before the shifts, because Steps never returns more than the count it is
// given.
uint32_t EncodeVector32(const Vector3& value, const Vector3& minimum, const Vector3& range) {
    return Steps(value.x, minimum.x, range.x, 1023) | (Steps(value.y, minimum.y, range.y, 2047) << 10) |
           (Steps(value.z, minimum.z, range.z, 2047) << 21);
}

// The rebuilt w is never negative, so a delta must be coded from its form with w >= 0.
Quaternion DecodeRotationDelta32(uint32_t code, const Vector3& minimum, const Vector3& range) {
    const Vector3 d = DecodeVector32(code, minimum, range);
    return {d.x, d.y, d.z, RebuildW(d.x, d.y, d.z)};
}

Vector3 DecodeVector16(uint16_t code, const Vector3& minimum, const Vector3& range) {
    return {Scaled(code & 0x1Fu, kScale5, minimum.x, range.x), Scaled((code >> 5) & 0x1Fu, kScale5, minimum.y, range.y),
            Scaled(uint32_t(code) >> 10, kScale6, minimum.z, range.z)};
}

// The fields take 5, 5 and 6 bits, so z has twice as fine a step as x and y over an equal range.
uint16_t EncodeVector16(const Vector3& value, const Vector3& minimum, const Vector3& range) {
    return uint16_t(Steps(value.x, minimum.x, range.x, 31) | (Steps(value.y, minimum.y, range.y, 31) << 5) |
                    (Steps(value.z, minimum.z, range.z, 63) << 10));
}

// x, y and z match the Hamilton product of p and d, in that order; only w differs. With both set
// to (0.6, 0, 0, 0.8), w is 0.64 + 0.36 = 1 where Hamilton gives 0.28, so a standard multiply
// cannot replace this. The result is not normalised here.
Quaternion ApplyRotationDelta(const Quaternion& d, const Quaternion& p) {
    return {d.w * p.x + d.x * p.w + d.z * p.y - d.y * p.z, d.w * p.y + d.y * p.w + d.x * p.z - d.z * p.x,
            d.w * p.z + d.z * p.w + d.y * p.x - d.x * p.y, d.w * p.w + d.x * p.x + d.y * p.y - d.z * p.z};
}

} // namespace SkeletonPoseCodec
