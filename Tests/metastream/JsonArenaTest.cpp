#include "GameEngine/metastream/JsonArena.h"

#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kBlock = 1000;

// Allocates blocks of kBlock bytes until one lands in a second chunk; the
// blocks of the first chunk, then that block.
std::vector<void*> FillFirstChunk(JSONBlockArena& arena, void*& inSecond) {
    std::vector<void*> blocks;
    const uint64_t before = EngineHeap::GetBytesInUse();
    for (;;) {
        void* const block = arena.Alloc(kBlock);
        EXPECT_NE(block, nullptr);
        if (!block || EngineHeap::GetBytesInUse() > before + JSONBlockArena::kChunkSize + kBlock) {
            inSecond = block;
            return blocks;
        }
        blocks.push_back(block);
    }
}

} // namespace

TEST(JsonArena, BlocksAreAlignedAndApart) {
    JSONBlockArena arena;
    std::vector<uint8_t*> blocks;
    for (uint64_t size : {1, 7, 8, 9, 100, 4096, 1}) {
        auto* const block = static_cast<uint8_t*>(arena.Alloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u) << size;
        memset(block, int(blocks.size()), size);
        blocks.push_back(block);
    }
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_EQ(blocks[i][0], uint8_t(i)) << "block " << i << " was overwritten";
}

TEST(JsonArena, ChunkGoesBackOnceEveryBlockCutFromItIsFreed) {
    JSONBlockArena arena;
    const uint64_t empty = EngineHeap::GetBytesInUse();
    void* inSecond = nullptr;
    const std::vector<void*> first = FillFirstChunk(arena, inSecond);
    ASSERT_GT(first.size(), 1u);
    const uint64_t twoChunks = EngineHeap::GetBytesInUse();
    // All but one freed: the chunk stays.
    for (size_t i = 1; i < first.size(); ++i)
        arena.Free(first[i]);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), twoChunks);
    arena.Free(first[0]);
    EXPECT_LE(EngineHeap::GetBytesInUse(), twoChunks - JSONBlockArena::kChunkSize);
    // The current chunk is kept for reuse when its last block goes.
    const uint64_t oneChunk = EngineHeap::GetBytesInUse();
    arena.Free(inSecond);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), oneChunk);
    EXPECT_NE(arena.Alloc(kBlock), nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), oneChunk);
    arena.ReleaseAll();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);
}

TEST(JsonArena, BlockLargerThanAChunkGetsOneOfItsOwnAndReleaseAllFreesEverything) {
    const uint64_t empty = EngineHeap::GetBytesInUse();
    {
        JSONBlockArena arena;
        ASSERT_NE(arena.Alloc(kBlock), nullptr);
        const uint64_t large = 3 * JSONBlockArena::kChunkSize;
        auto* const block = static_cast<uint8_t*>(arena.Alloc(large));
        ASSERT_NE(block, nullptr);
        memset(block, 0xAB, large);
        EXPECT_GE(EngineHeap::GetBytesInUse(), empty + JSONBlockArena::kChunkSize + large);
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);
}
