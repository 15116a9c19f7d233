#pragma once

// The codes of the compressed skeleton pose block. An absolute vector is two
// 32-bit words L and H: x takes 20 bits (L bits 0-9 low, H bits 0-9 high),
// y and z 22 bits each (bits 10-20 and 21-31 of L low, of H high). A delta
// vector is one word: x in bits 0-9, y in 10-20, z in 21-31. A short vector
// is 16 bits: x in 0-4, y in 5-9, z in 10-15. Vectors scale their codes over
// a minimum and a range; absolute rotations store x, y and z over [-1, 1]
// and rebuild w. Encoders clamp to the code's steps and truncate; playback
// only decodes.

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

namespace SkeletonPoseCodec {

struct Code64 {
    uint32_t mLow = 0;
    uint32_t mHigh = 0;
};

// The three codes of an absolute word pair, and the pair of three codes.
void SplitCode64(const Code64& code, uint32_t& x, uint32_t& y, uint32_t& z);
Code64 JoinCode64(uint32_t x, uint32_t y, uint32_t z);

Vector3 DecodeVector64(const Code64& code, const Vector3& minimum, const Vector3& range);
Code64 EncodeVector64(const Vector3& value, const Vector3& minimum, const Vector3& range);
// w = sqrt(max(0, 1 - x^2 - y^2 - z^2)).
Quaternion DecodeQuaternion64(const Code64& code);
// Takes the rotation to the hemisphere of w >= 0 first.
Code64 EncodeQuaternion64(const Quaternion& rotation);

Vector3 DecodeVector32(uint32_t code, const Vector3& minimum, const Vector3& range);
uint32_t EncodeVector32(const Vector3& value, const Vector3& minimum, const Vector3& range);
// The delta's x, y and z over the minimum and range, w rebuilt as above.
Quaternion DecodeRotationDelta32(uint32_t code, const Vector3& minimum, const Vector3& range);

Vector3 DecodeVector16(uint16_t code, const Vector3& minimum, const Vector3& range);
uint16_t EncodeVector16(const Vector3& value, const Vector3& minimum, const Vector3& range);

// A delta rotation on the previous one. Not the Hamilton product: the dx px
// and dy py terms of w are added. Stored poses were made with this product.
Quaternion ApplyRotationDelta(const Quaternion& delta, const Quaternion& previous);

} // namespace SkeletonPoseCodec
