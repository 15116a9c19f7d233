/*
 * Packs bone matrices into the float rows a skinning shader reads, beside a few vector helpers and
 * a table of shader constants. A palette is sized with GetBonePaletteFloatCount, taken from the
 * frame heap, then filled; both fills and the reset write through SetBonePaletteEntry, which alone
 * fixes the layout. Nothing here checks the palette's length, so the caller must provide 12 floats
 * for every entry written.
 */
#include "GameEngine/render/resources/BonePalette.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"

#include <cmath>
#include <cstring>

namespace {

const Matrix4 kIdentityBone;

} // namespace

uint32_t GetBonePaletteFloatCount(uint32_t boneCount) {
    // 48 bytes a bone, rounded up to whole floats: 2 bones give 99 / 4 = 24.
    return (48 * boneCount + 3) / 4;
}

float* AllocateBonePalette(LinearHeap& frameHeap, uint32_t floatCount) {
    return static_cast<float*>(frameHeap.Alloc(floatCount * uint32_t(sizeof(float)), alignof(float)));
}

void SetBonePaletteEntry(float* palette, uint32_t index, const Matrix4& matrix) {
    float* const entry = palette + index * kBonePaletteEntryFloats;
    // At takes the column first, which does the transposing: float 7 of an entry is At(3, 1), the
    // translation along y.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            entry[row * 4 + column] = matrix.At(column, row);
}

void FillBonePalette(float* palette, const Matrix4* matrices, uint32_t matrixCount, const int32_t* boneIndices,
                     uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t bone = boneIndices[i];
        // A bad index still writes its entry, so later bones keep their places.
        const bool bKnown = bone >= 0 && uint32_t(bone) < matrixCount;
        SetBonePaletteEntry(palette, i, bKnown ? matrices[bone] : kIdentityBone);
    }
}

void FillBonePaletteDirect(float* palette, const Matrix4* matrices, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        SetBonePaletteEntry(palette, i, matrices[i]);
}

// Needs room for 64 * 12 = 768 floats, however few bones are in use.
void ResetBonePalette(float* palette) {
    for (uint32_t i = 0; i < kMaxBonePaletteBones; ++i)
        SetBonePaletteEntry(palette, i, kIdentityBone);
}

void CopyVector4(float* out, const float* in) {
    std::memmove(out, in, 4 * sizeof(float));
}

void RotateVector(const Vector3 rows[3], const Vector3& v, Vector3& out) {
    out = rows[0] * v.x + rows[1] * v.y + rows[2] * v.z;
}

void TransformPoint(const Vector3 rows[4], const Vector3& p, Vector3& out) {
    out = rows[0] * p.x + rows[1] * p.y + rows[2] * p.z + rows[3];
}

void CircleOffset(Vector2& out, float angle, float radius, float scale) {
    // The scale must not be 0. Radius 6 at scale 2 and angle 0 gives (0, 3).
    const float length = radius / scale;
    out = Vector2(-std::sin(angle) * length, std::cos(angle) * length);
}

void SetChannelSelector(float out[12], int32_t mode) {
    static constexpr float kModes[][12] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1},
        {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0},
        {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
        {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0},
    };
    if (mode < 0 || mode >= int32_t(sizeof(kModes) / sizeof(kModes[0])))
        return;
    // The size comes from the table row, 12 floats; out is only a pointer here, so its sizeof
    // would be wrong.
    std::memcpy(out, kModes[mode], sizeof(kModes[mode]));
}
