/*
 * Checks two allocators used through the same interface: one hands out aligned blocks that are
 * given back singly, the other carves blocks from the thread's scratch heap, where only the mark
 * records use. The scratch test needs its heap set up first and destroys it before the last
 * request.
 */
#include "GameEngine/core/K3Allocator.h"

#include "GameEngine/core/ThreadTempHeap.h"

#include "../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

class K3AllocatorTest : public ScratchHeapTest {};

TEST_F(K3AllocatorTest, HeapBlocksAreSixteenByteAlignedAndGoBack) {
    IK3Allocator* const heap = K3HeapAllocator::Get();
    for (const uint32_t size : {1u, 12u, 36u, 12000u}) {
        void* const block = heap->Alloc(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        std::memset(block, 0xAB, size);
        heap->Free(block);
    }
    // Freeing null must be accepted.
    heap->Free(nullptr);
}

TEST_F(K3AllocatorTest, ScratchBlocksComeFromTheThreadsScratchHeapAndFreeNothing) {
    UseScratchHeap(256);
    IK3Allocator* const scratch = K3FastTempAllocator::Get();
    const uint32_t start = ThreadTempHeap::GetMark();
    void* const a = scratch->Alloc(6);
    void* const b = scratch->Alloc(12);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 8);   // 6 rounded up to 4-byte alignment
    const uint32_t mark = ThreadTempHeap::GetMark();
    // 6 bytes, 2 of padding and 12 more make 20, so the mark counts no per-block header.
    EXPECT_EQ(mark - start, 20u);
    // b is the newest block, yet even freeing it must not move the mark back.
    scratch->Free(b);
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);

    // A request past the scratch heap fails rather than going elsewhere.
    EXPECT_EQ(scratch->Alloc(4096), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
    ThreadTempHeap::Destroy();
    // With the heap destroyed, even a tiny request yields null.
    EXPECT_EQ(scratch->Alloc(4), nullptr);
}

} // namespace
