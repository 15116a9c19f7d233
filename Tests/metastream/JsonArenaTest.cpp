#include "GameEngine/metastream/JsonArena.h"

#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct Record {
    uint64_t mA = 0;
    uint32_t mB = 0;
};

} // namespace

// Numbers start at 1, records come value-initialised, and a record keeps its
// place and contents while later blocks are added.
TEST(JsonArena, SlabRecordsAreNumberedFromOneAndNeverMove) {
    JSONSlab<Record, 2> slab;
    std::vector<Record*> places;
    for (uint32_t i = 1; i <= 11; ++i) {
        const uint32_t number = slab.Add();
        ASSERT_EQ(number, i);
        EXPECT_EQ(slab[number].mA, 0u);
        slab[number] = {i * 10ull, i};
        places.push_back(&slab[number]);
    }
    for (uint32_t i = 1; i <= 11; ++i) {
        EXPECT_EQ(&slab[i], places[i - 1]);
        EXPECT_EQ(slab[i].mA, i * 10ull);
    }
    EXPECT_EQ(slab.GetCount(), 11u);
}

TEST(JsonArena, ReleaseGivesEveryBlockBackAndStartsAgainAtOne) {
    JSONReleaseCachedBlocks();
    const uint64_t empty = EngineHeap::GetBytesInUse();
    {
        JSONSlab<Record, 4> slab;
        JSONByteArena bytes;
        for (int i = 0; i < 100; ++i)
            ASSERT_NE(slab.Add(), 0u);
        ASSERT_NE(bytes.Alloc(10), nullptr);
        ASSERT_NE(bytes.Alloc(3 * JSONByteArena::kChunkSize), nullptr);
        EXPECT_GT(EngineHeap::GetBytesInUse(), empty + 3 * JSONByteArena::kChunkSize);
        slab.Release();
        bytes.Release();
        // The chunks are kept for the next document until the kept blocks go too.
        JSONReleaseCachedBlocks();
        EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);
        EXPECT_EQ(slab.Add(), 1u);
    }
    JSONReleaseCachedBlocks();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);
}

// A large block given back is what the next request of its size gets, a
// small one goes straight back to the heap, and what is kept stays bounded
// however much is given back.
TEST(JsonArena, LargeBlocksGivenBackServeTheNextRequestOfTheirSize) {
    JSONReleaseCachedBlocks();
    const uint64_t empty = EngineHeap::GetBytesInUse();

    JSONBlockFree(JSONBlockAlloc(256));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);

    constexpr uint64_t kLarge = 0x40000;
    void* const large = JSONBlockAlloc(kLarge);
    ASSERT_NE(large, nullptr);
    JSONBlockFree(large);
    EXPECT_GE(EngineHeap::GetBytesInUse(), empty + kLarge);
    void* const other = JSONBlockAlloc(kLarge + 16);
    EXPECT_NE(other, large);
    void* const again = JSONBlockAlloc(kLarge);
    EXPECT_EQ(again, large);
    memset(again, 0x5A, kLarge);   // all of it is the caller's again
    JSONBlockFree(again);
    JSONBlockFree(other);

    constexpr uint64_t kHuge = 2u << 20;
    constexpr int kHugeCount = 64;   // 128 MiB given back at once
    std::vector<void*> blocks;
    for (int i = 0; i < kHugeCount; ++i) {
        blocks.push_back(JSONBlockAlloc(kHuge));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void* const block : blocks)
        JSONBlockFree(block);
    EXPECT_LT(EngineHeap::GetBytesInUse() - empty, kHuge * kHugeCount / 2);

    JSONReleaseCachedBlocks();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), empty);
}

// Blocks of bytes never overlap; one larger than a chunk gets a chunk of its
// own and leaves the current chunk's room to later small blocks.
TEST(JsonArena, ByteBlocksAreApartAndALargeOneLeavesTheChunkAlone) {
    JSONByteArena arena;
    struct Block {
        char* mpAt;
        uint64_t mSize;
    };
    std::vector<Block> blocks;
    for (uint64_t size : {1ull, 7ull, 100ull, 4096ull, 2ull * JSONByteArena::kChunkSize, 1ull, 60000ull, 9ull}) {
        char* const at = arena.Alloc(size);
        ASSERT_NE(at, nullptr);
        memset(at, int(blocks.size() + 1), size);
        blocks.push_back({at, size});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].mpAt[0], char(i + 1)) << "block " << i << " was overwritten";
        EXPECT_EQ(blocks[i].mpAt[blocks[i].mSize - 1], char(i + 1)) << "block " << i << " was overwritten";
    }
    // The small block after the large one follows on in the first chunk.
    EXPECT_EQ(blocks[5].mpAt, blocks[3].mpAt + blocks[3].mSize);
}

// Documents on several threads share the kept blocks: a block is one
// thread's at a time, and none holds another's bytes while it is in use.
TEST(JsonArena, KeptBlocksGoFromThreadToThreadWholly) {
    constexpr uint64_t kSize = 0x8000;
    const auto work = [](unsigned char mark, bool& intact) {
        intact = true;
        for (int round = 0; round < 200; ++round) {
            unsigned char* blocks[3];
            for (unsigned char*& block : blocks) {
                block = static_cast<unsigned char*>(JSONBlockAlloc(kSize));
                memset(block, mark, kSize);
            }
            std::this_thread::yield();
            for (unsigned char* const block : blocks) {
                intact = intact && block[0] == mark && block[kSize / 2] == mark && block[kSize - 1] == mark;
                JSONBlockFree(block);
            }
        }
    };
    bool intact[2] = {};
    std::thread first(work, 0x11, std::ref(intact[0]));
    std::thread second(work, 0x22, std::ref(intact[1]));
    first.join();
    second.join();
    EXPECT_TRUE(intact[0]);
    EXPECT_TRUE(intact[1]);
    JSONReleaseCachedBlocks();
}
