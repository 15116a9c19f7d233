#pragma once

// Bone palettes for skinning in the vertex shader, and the small vector
// helpers beside them. A palette entry is one bone as three float4 rows, the
// upper 3 x 4 part of the transposed bone matrix, so a bone costs three
// constant registers: row r is (m0r, m1r, m2r, m3r), and its fourth
// component is the translation along axis r. Palettes live in the frame's
// heap and are rebuilt every frame. Pure functions: any thread.

#include "GameEngine/core/Vector.h"

#include <cstdint>

class LinearHeap;
struct Matrix4;

// The most bones a palette holds (the shader's constant space).
constexpr uint32_t kMaxBonePaletteBones = 64;
constexpr uint32_t kBonePaletteEntryFloats = 12;

// 12 floats per bone.
uint32_t GetBonePaletteFloatCount(uint32_t boneCount);
// floatCount floats from the frame heap, 4-byte aligned; null when the heap
// has no room.
float* AllocateBonePalette(LinearHeap& frameHeap, uint32_t floatCount);
// Entry index holds the transposed rows of the matrix.
void SetBonePaletteEntry(float* palette, uint32_t index, const Matrix4& matrix);
// Entry i holds matrices[boneIndices[i]] for i below count. An index that is
// negative (no bone of the skeleton) or at or past matrixCount gives the
// identity.
void FillBonePalette(float* palette, const Matrix4* matrices, uint32_t matrixCount, const int32_t* boneIndices,
                     uint32_t count);
// Entry i holds matrices[i] for i below count.
void FillBonePaletteDirect(float* palette, const Matrix4* matrices, uint32_t count);
// All kMaxBonePaletteBones entries become the identity.
void ResetBonePalette(float* palette);

void CopyVector4(float* out, const float* in);
// out = v.x rows[0] + v.y rows[1] + v.z rows[2].
void RotateVector(const Vector3 rows[3], const Vector3& v, Vector3& out);
// out = p.x rows[0] + p.y rows[1] + p.z rows[2] + rows[3].
void TransformPoint(const Vector3 rows[4], const Vector3& p, Vector3& out);
// The point at angle on a circle of radius / scale, angle 0 on +y and
// growing toward -x.
void CircleOffset(Vector2& out, float angle, float radius, float scale);

// Three float4 of channel-selection constants for a shader, by mode 0 to 5;
// other modes leave out as it was.
void SetChannelSelector(float out[12], int32_t mode);
