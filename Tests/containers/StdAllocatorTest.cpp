/*
 * Checks where StdAllocator takes its memory from: a single element comes from the BlockPool for
 * its size, while several elements, or one too large for the pools, come from EngineHeap.
 */
#include "GameEngine/containers/StdAllocator.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>

namespace {

struct Node24 {
    uint8_t bytes[24];
};

TEST(StdAllocator, OneElementComesFromThePoolForItsSize) {
    StdAllocator<Node24> alloc;
    BlockPool* pool = BlockPool::FindForSize(sizeof(Node24));
    ASSERT_NE(pool, nullptr);
    const uint32_t before = pool->GetUsedBytes();
    Node24* p = alloc.allocate(1);
    ASSERT_NE(p, nullptr);
    // The pool counts whole blocks, so the growth is its block size, which need not be the 24
    // bytes of a Node24.
    EXPECT_EQ(pool->GetUsedBytes(), before + static_cast<uint32_t>(pool->GetBlockSize()));
    alloc.deallocate(p, 1);
    EXPECT_EQ(pool->GetUsedBytes(), before);
}

TEST(StdAllocator, SeveralElementsComeFromTheHeapAligned16) {
    StdAllocator<Node24> alloc;
    Node24* p = alloc.allocate(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_GE(EngineHeap::GetSize(p), 5 * sizeof(Node24));
    alloc.deallocate(p, 5);
}

TEST(StdAllocator, ElementsLargerThanEveryPoolComeFromTheHeap) {
    struct Big {
        uint8_t bytes[1000];
    };
    StdAllocator<Big> alloc;
    Big* p = alloc.allocate(1);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(EngineHeap::GetSize(p), sizeof(Big));
    alloc.deallocate(p, 1);
}

TEST(StdAllocator, ServesAStandardList) {
    // The list allocates nodes that are larger than an int, so the allocator also has to serve a
    // type other than the one named here.
    std::list<int, StdAllocator<int>> values;
    for (int i = 0; i < 1000; ++i)
        values.push_back(i);
    int expected = 0;
    for (int v : values)
        EXPECT_EQ(v, expected++);
}

} // namespace
