/*
 * Keeps a fixed table from vertex attribute slots to shader semantics, with bit masks for the
 * colour and texture coordinate slots, and hashes vertex layouts. Initialize fills the file-wide
 * table and masks and has to run before lookups give useful answers; the lookups only read them.
 */
#include "GameEngine/render/core/VertexAttributeTable.h"

namespace {

VertexAttributeTable::Entry gEntries[VertexAttributeTable::kSlotCount];
uint32_t gColorMask = 0;
uint32_t gTexCoordMask = 0;

struct SlotRow {
    int32_t slot;
    VertexSemantic kind;
    int32_t index;
};

constexpr SlotRow kRows[] = {
    {0, eVertexSemantic_Position, 0},     {1, eVertexSemantic_Normal, 0},   {2, eVertexSemantic_Tangent, 0},
    {3, eVertexSemantic_BlendWeight, 0},  {4, eVertexSemantic_BlendIndices, 0},
    {5, eVertexSemantic_Normal, 1},       {6, eVertexSemantic_TexCoord, 5}, {7, eVertexSemantic_TexCoord, 6},
    {8, eVertexSemantic_TexCoord, 4},     {20, eVertexSemantic_Color, 0},   {21, eVertexSemantic_Color, 1},
    {28, eVertexSemantic_TexCoord, 0},    {29, eVertexSemantic_TexCoord, 1},
    {30, eVertexSemantic_TexCoord, 2},    {31, eVertexSemantic_TexCoord, 3},
};

} // namespace

void VertexAttributeTable::Initialize() {
    for (const SlotRow& row : kRows)
        gEntries[row.slot] = {row.kind, row.index};
    // Bits 20 and 21, the two colour slots in kRows.
    gColorMask = 0x00300000u;
    // Bits 28 to 31 only: slots 6, 7 and 8 also carry texture coordinates but are not in this
    // mask.
    gTexCoordMask = 0xF0000000u;
}

VertexAttributeTable::Entry VertexAttributeTable::GetEntry(int32_t slot) {
    if (slot < 0 || slot >= kSlotCount)
        return {};
    return gEntries[slot];
}

int32_t VertexAttributeTable::Find(int32_t kind, int32_t index) {
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        if (gEntries[slot].mKind == kind && gEntries[slot].mIndex == index)
            return slot;
    return -1;
}

uint32_t VertexAttributeTable::GetColorMask() { return gColorMask; }
uint32_t VertexAttributeTable::GetTexCoordMask() { return gTexCoordMask; }

// Multiplies before the XOR and takes a whole word per step, so record order matters; a count of 0
// returns the offset basis.
uint32_t HashVertexLayout(const uint32_t (*records)[3], int32_t count) {
    constexpr uint32_t kOffsetBasis = 0x811C9DC5u;
    constexpr uint32_t kPrime = 16777619u;
    uint32_t hash = kOffsetBasis;
    for (int32_t i = 0; i < count; ++i)
        for (uint32_t word : records[i])
            hash = (hash * kPrime) ^ word;
    return hash;
}
