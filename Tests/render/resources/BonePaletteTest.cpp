// Bone palettes as the vertex shader reads them (three rows per bone, the
// transposed upper part of the bone matrix) and the small vector helpers
// beside them.

#include "GameEngine/render/resources/BonePalette.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Matrix4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

namespace {

using Entry = std::array<float, kBonePaletteEntryFloats>;

// Each group of four floats is one shader row, so the ones stand at floats 0, 5 and 10 and the
// fourth float of each row, the translation, is zero.
constexpr Entry kIdentityEntry = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A matrix whose element (row, column) is 10 row + column + base, with
// the translation row last.
Matrix4 Numbered(float base) {
    // With one base no two elements are equal, so a swapped row and column shows: for base 100,
    // element (1, 2) is 112 and (2, 1) is 121.
    Matrix4 m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m.At(row, column) = float(10 * row + column) + base;
    return m;
}

// The palette must hold at least (index + 1) * 12 floats, as the reads are not bounds-checked;
// entry 3 starts at float 36.
Entry EntryAt(const std::vector<float>& palette, uint32_t index) {
    Entry entry;
    for (uint32_t i = 0; i < kBonePaletteEntryFloats; ++i)
        entry[i] = palette[index * kBonePaletteEntryFloats + i];
    return entry;
}

// Rows of the transposed matrix: (m0r, m1r, m2r, m3r) for r = 0, 1, 2.
Entry NumberedEntry(float base) {
    // Base 0 gives 0, 10, 20, 30 as the first row and 1, 11, 21, 31 as the second. The matrix's
    // last column (3, 13, 23, 33) has no place in an entry.
    Entry entry;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            entry[size_t(row * 4 + column)] = float(10 * column + row) + base;
    return entry;
}

TEST(BonePalette, RowsAreTheTransposedMatrixAndCarryTheTranslation) {
    // The expected entry takes a default-constructed matrix to be the identity, so only the fourth
    // float of each row differs from kIdentityEntry.
    Matrix4 moved;
    moved.SetTranslation(Vector3(5, 6, 7));
    std::vector<float> palette(kBonePaletteEntryFloats, -1.0f);
    SetBonePaletteEntry(palette.data(), 0, moved);
    EXPECT_EQ((Entry{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7}), EntryAt(palette, 0));

    // Written over the same entry. The upper part of the first matrix is its own transpose, so
    // only this one can show a missing transposition.
    SetBonePaletteEntry(palette.data(), 0, Numbered(100));
    EXPECT_EQ(NumberedEntry(100), EntryAt(palette, 0));
    // A shader row dotted with (p, 1) moves the point as the matrix does.
    const Vector3 p(2, -3, 0.5f);
    const Vector3 expected = Numbered(100).TransformPoint(p);
    const float* const rows = palette.data();
    // For r = 0 the sum is 100 * 2 - 110 * 3 + 120 * 0.5 + 130 = 60; the other two rows give 60.5
    // and 61.
    for (int r = 0; r < 3; ++r) {
        const float dot = rows[4 * r] * p.x + rows[4 * r + 1] * p.y + rows[4 * r + 2] * p.z + rows[4 * r + 3];
        EXPECT_FLOAT_EQ((&expected.x)[r], dot) << r;
    }
}

TEST(BonePalette, ResetThenOneEntryChangesOnlyThatEntry) {
    // That is 64 * 12 + 1 = 769 floats, the last one a guard. No expected entry contains -1, so a
    // float left unwritten shows as well.
    std::vector<float> palette(kMaxBonePaletteBones * kBonePaletteEntryFloats + 1, -1.0f);
    ResetBonePalette(palette.data());
    // The reset covers entry 3 too, so this entry has to be set after it.
    SetBonePaletteEntry(palette.data(), 3, Numbered(0));
    for (uint32_t i = 0; i < kMaxBonePaletteBones; ++i)
        EXPECT_EQ(i == 3 ? NumberedEntry(0) : kIdentityEntry, EntryAt(palette, i)) << i;
    // A full palette of 64 bones and nothing past it.
    EXPECT_EQ(-1.0f, palette.back());
}

TEST(BonePalette, FillsThroughIndicesOrDirectly) {
    // Elements reach at most 33 above their base, so bases 100 apart keep the matrices
    // distinguishable in the palette.
    const Matrix4 matrices[] = {Numbered(0), Numbered(100), Numbered(200)};
    struct FillCase {
        const char* mName;
        std::vector<int32_t> mIndices;
        // Numbered base of each entry; -1 for the identity.
        std::vector<float> mBases;
    };
    // With three matrices the valid indices are 0 to 2: in the fourth case 3 and 70000 give the
    // identity, while the 2 between them still gives the matrix of base 200.
    const FillCase cases[] = {
        {"in order", {0, 1, 2}, {0, 100, 200}},
        {"shuffled and repeated, past four", {2, 0, 2, 1, 1, 0}, {200, 0, 200, 100, 100, 0}},
        {"no bone of the skeleton", {1, -1, 0}, {100, -1, 0}},
        {"past the matrices", {3, 2, 70000}, {-1, 200, -1}},
        {"nothing", {}, {}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.mName);
        const uint32_t count = uint32_t(c.mIndices.size());
        // The extra float is the guard, and for the empty case it is the whole palette, which the
        // fill must leave alone.
        std::vector<float> palette(GetBonePaletteFloatCount(count) + 1, -1.0f);
        FillBonePalette(palette.data(), matrices, 3, c.mIndices.data(), count);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(c.mBases[i] < 0 ? kIdentityEntry : NumberedEntry(c.mBases[i]), EntryAt(palette, i)) << i;
        EXPECT_EQ(-1.0f, palette.back());
    }

    std::vector<float> direct(GetBonePaletteFloatCount(3) + 1, -1.0f);
    // No index list here: matrix i goes to entry i, so entry 2 has base 200.
    FillBonePaletteDirect(direct.data(), matrices, 3);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(NumberedEntry(100.0f * float(i)), EntryAt(direct, i)) << i;
    EXPECT_EQ(-1.0f, direct.back());
}

TEST(BonePalette, PalettesComeFromTheFrameHeap) {
    struct CountCase {
        uint32_t mBones;
        uint32_t mFloats;
    };
    for (const CountCase c : {CountCase{0, 0}, CountCase{1, 12}, CountCase{5, 60}, CountCase{64, 768}})
        EXPECT_EQ(c.mFloats, GetBonePaletteFloatCount(c.mBones)) << c.mBones;

    LinearHeap heap(4096);
    // The size is given in floats, not bones: two bones take 24 floats, so the second palette may
    // not start before first + 24.
    float* const first = AllocateBonePalette(heap, GetBonePaletteFloatCount(2));
    float* const second = AllocateBonePalette(heap, 1);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % alignof(float));
    EXPECT_GE(second, first + 24);
    // Equal page indices alone would also pass if both were the same negative number, hence the
    // check after this one.
    EXPECT_EQ(heap.FindPageIndex(first), heap.FindPageIndex(second));
    EXPECT_GE(heap.FindPageIndex(first), 0);
}

TEST(BonePalette, ChannelSelectorsByMode) {
    struct ModeCase {
        int32_t mMode;
        std::array<float, 12> mOut;
    };
    // No row for modes 0 to 5 contains -7, so a float those modes fail to write shows. Modes 6 and
    // -1 must leave all twelve alone.
    constexpr float u = -7.0f;  // left as it was
    const ModeCase cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
        {3, {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0}},
        {4, {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0}},
        {5, {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0}},
        {6, {u, u, u, u, u, u, u, u, u, u, u, u}},
        {-1, {u, u, u, u, u, u, u, u, u, u, u, u}},
    };
    for (const ModeCase& c : cases) {
        std::array<float, 12> out;
        out.fill(u);
        SetChannelSelector(out.data(), c.mMode);
        EXPECT_EQ(c.mOut, out) << c.mMode;
    }
}

TEST(BonePalette, SmallVectorHelpers) {
    // The first three rows are where the x, y and z axes go, the last is the translation. (1, 2,
    // 3) turns into 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 2) = (-2, 1, 6), and adding the
    // translation gives (8, 21, 36).
    const Vector3 rows[4] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}};
    Vector3 out;
    RotateVector(rows, Vector3(1, 2, 3), out);
    EXPECT_EQ(Vector3(-2, 1, 6), out);
    TransformPoint(rows, Vector3(1, 2, 3), out);
    EXPECT_EQ(Vector3(8, 21, 36), out);

    struct CircleCase {
        float mAngle, mRadius, mScale;
        Vector2 mOut;
    };
    const float quarter = 1.5707963f;
    // The expected offsets are (-sin, cos) of the angle times radius / scale: a quarter turn with
    // radius 4 and scale 2 gives (-2, 0). The scale divides, so radius 1 with scale 0.5 gives
    // length 2.
    const CircleCase circles[] = {
        {0, 4, 2, {0, 2}},
        {quarter, 4, 2, {-2, 0}},
        {-quarter, 3, 1, {3, 0}},
        {2 * quarter, 1, 0.5f, {0, -2}},
    };
    for (const CircleCase& c : circles) {
        Vector2 offset;
        CircleOffset(offset, c.mAngle, c.mRadius, c.mScale);
        EXPECT_NEAR(c.mOut.x, offset.x, 1e-6f) << c.mAngle;
        EXPECT_NEAR(c.mOut.y, offset.y, 1e-6f) << c.mAngle;
    }

    float four[5] = {1, 2, 3, 4, 5};
    // The fifth float is a guard: four are copied and the -1 must survive.
    float copy[5] = {0, 0, 0, 0, -1};
    CopyVector4(copy, four);
    EXPECT_EQ(0, std::memcmp(four, copy, 4 * sizeof(float)));
    EXPECT_EQ(-1.0f, copy[4]);
}

} // namespace
