// Mesh texture indices through the binary meta stream: the numbers written
// for each pattern of set entries, and reads that skip, drop or run short.

#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/K3MeshTextureIndices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace MetaStreamTest;

// Stores each number as one 32-bit word, so the end marker -1 becomes 0xFFFFFFFF.
Bytes Numbers(const std::vector<int32_t>& numbers) {
    ByteWriter w;
    for (int32_t n : numbers)
        w.U32(uint32_t(n));
    return w.bytes;
}

// The type serialises itself, so its file carries no version record.
Bytes FileOf(const std::vector<int32_t>& numbers) { return MakeVersion5(Numbers(numbers)); }

// The stored form is a list of pairs, entry number then value, closed by -1. Entries 0 and 12 give
// 0,0,1,12,-1, while a negative entry is left out, whether it is -1 or -5.
TEST(K3MeshTextureIndicesStream, WritesOnlySetEntries) {
    const struct {
        int32_t entry0, entry1;
        std::vector<int32_t> written;
    } cases[] = {
        {3, -1, {0, 3, -1}},
        {-1, 5, {1, 5, -1}},
        {-1, -1, {-1}},
        {0, 12, {0, 0, 1, 12, -1}},
        {-5, 2, {1, 2, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry0 << "," << c.entry1);
        K3MeshTextureIndices indices;
        indices.mIndex[0] = c.entry0;
        indices.mIndex[1] = c.entry1;
        const Bytes file = WriteObject(indices);
        EXPECT_EQ(file, FileOf(c.written));

        K3MeshTextureIndices back;
        // 44 occurs in none of the cases, so it shows which entries the read left alone: for the
        // file of {-1, 5} entry 0 stays 44 and entry 1 becomes 5.
        back.mIndex[0] = back.mIndex[1] = 44;
        ASSERT_EQ(ReadObject(file, back), eMetaOp_Succeed);
        EXPECT_EQ(back.mIndex[0], c.entry0 >= 0 ? c.entry0 : 44);
        EXPECT_EQ(back.mIndex[1], c.entry1 >= 0 ? c.entry1 : 44);
    }
}

// Both entries start at 2. In 1,9,5,4,-1 the pair 1,9 sets entry 1, and the pair 5,4 names an
// entry that does not exist, so its value is read and dropped. A list that ends after the entry
// number, as in {1}, leaves -1 in that entry.
TEST(K3MeshTextureIndicesStream, ReadKeepsUnnamedEntriesAndDropsForeignOnes) {
    const struct {
        const char* name;
        std::vector<int32_t> numbers;
        int32_t entry0, entry1;
    } cases[] = {
        {"foreign pair dropped", {1, 9, 5, 4, -1}, 2, 9},
        {"later pair wins", {0, 5, 0, 6, -1}, 6, 2},
        {"empty list", {-1}, 2, 2},
        {"no end marker", {0, 8}, 8, 2},
        {"value missing", {1}, 2, -1},
        {"nothing at all", {}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        K3MeshTextureIndices indices;
        indices.mIndex[0] = indices.mIndex[1] = 2;
        // Lists that run out early still count as a successful read.
        EXPECT_EQ(ReadObject(FileOf(c.numbers), indices), eMetaOp_Succeed);
        EXPECT_EQ(indices.mIndex[0], c.entry0);
        EXPECT_EQ(indices.mIndex[1], c.entry1);
    }
}

TEST(K3MeshTextureIndicesStream, DescriptionIsEightBytes) {
    MetaClassDescription* description = GetMetaClassDescription<K3MeshTextureIndices>();
    // Two int32_t entries of four bytes each.
    EXPECT_EQ(description->mClassSize, 8u);
    EXPECT_STREQ(description->mpTypeInfoName, "struct K3MeshTextureIndices");
}

} // namespace
