/*
 * Checks the table that maps vertex slots to a semantic and index, queried in both directions, and
 * the hash that folds vertex layout records into one 32-bit value; the table tests call Initialize
 * before their first query.
 */
#include "GameEngine/render/core/VertexAttributeTable.h"

#include <gtest/gtest.h>

namespace {

TEST(VertexAttributeTable, FindsTheFirstSlotOfASemantic) {
    VertexAttributeTable::Initialize();
    const struct {
        int32_t kind, index, slot;
    } cases[] = {
        {eVertexSemantic_Position, 0, 0}, {eVertexSemantic_Normal, 1, 5},    {eVertexSemantic_TexCoord, 0, 28},
        {eVertexSemantic_TexCoord, 3, 31}, {eVertexSemantic_TexCoord, 4, 8}, {eVertexSemantic_TexCoord, 6, 7},
        {eVertexSemantic_Color, 0, 20},   {eVertexSemantic_Color, 1, 21},    {eVertexSemantic_TexCoord, 7, -1},
        {eVertexSemantic_Tangent, 1, -1}, {7, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VertexAttributeTable::Find(c.kind, c.index), c.slot) << c.kind << "," << c.index;
    // Bits 20 and 21 are the two colour slots found above. The texture coordinate mask spans slots
    // 28 to 31, so sets 4 and 6, found in slots 8 and 7, stay outside it.
    EXPECT_EQ(VertexAttributeTable::GetColorMask(), 0x00300000u);
    EXPECT_EQ(VertexAttributeTable::GetTexCoordMask(), 0xF0000000u);
}

TEST(VertexAttributeTable, SlotsWithoutSemanticHoldNone) {
    VertexAttributeTable::Initialize();
    // -1 and 32 lie just outside the slot range and must read as empty entries.
    for (int32_t slot : {9, 15, 19, 22, 27, -1, 32}) {
        const VertexAttributeTable::Entry entry = VertexAttributeTable::GetEntry(slot);
        EXPECT_EQ(entry.mKind, eVertexSemantic_None) << slot;
        EXPECT_EQ(entry.mIndex, 0) << slot;
    }
    EXPECT_EQ(VertexAttributeTable::GetEntry(6).mKind, eVertexSemantic_TexCoord);
    EXPECT_EQ(VertexAttributeTable::GetEntry(6).mIndex, 5);
}

TEST(HashVertexLayout, FoldsWordsInOrder) {
    const uint32_t records[][3] = {{1, 2, 3}, {4, 5, 6}};
    const uint32_t swapped[][3] = {{4, 5, 6}, {1, 2, 3}};
    // With no records the starting value comes back unchanged. The swapped pair holds the same
    // words, so a different hash can come from their order alone.
    EXPECT_EQ(HashVertexLayout(records, 0), 0x811C9DC5u);
    EXPECT_EQ(HashVertexLayout(records, 1), 0x22AE7A2Bu);
    EXPECT_EQ(HashVertexLayout(records, 2), 0xE835BD58u);
    EXPECT_EQ(HashVertexLayout(swapped, 2), 0xFF943CBEu);
}

} // namespace
