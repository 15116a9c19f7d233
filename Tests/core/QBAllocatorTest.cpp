/*
 * Checks that starting memory publishes the two allocators and shutting it down withdraws them,
 * and that each allocator returns aligned blocks. It also covers the scratch heap that start-up
 * gives the calling thread. This state outlives a single test, so each test sets up the start it
 * needs and ends with memory shut down.
 */
#include "GameEngine/core/QBAllocator.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(QBAllocator, PointersArePublishedOnlyBetweenInitializeAndShutdown) {
    // An earlier test may have left memory up, so the null checks need a shutdown first.
    MemoryShutdown();
    EXPECT_EQ(QBAllocator_Default::Get(), nullptr);
    EXPECT_EQ(QBAllocator_AsyncHeap::Get(), nullptr);

    MemoryInitialize();
    EXPECT_NE(QBAllocator_Default::Get(), nullptr);
    EXPECT_NE(QBAllocator_AsyncHeap::Get(), nullptr);
    QBAllocator* const first = QBAllocator_Default::Get();
    MemoryInitialize();    // a second call keeps the same instance
    EXPECT_EQ(QBAllocator_Default::Get(), first);

    // One shutdown undoes both initialize calls, so the calls are not counted.
    MemoryShutdown();
    EXPECT_EQ(QBAllocator_Default::Get(), nullptr);
    EXPECT_EQ(QBAllocator_AsyncHeap::Get(), nullptr);
    MemoryShutdown();      // harmless when already down
}

TEST(QBAllocator, DefaultAllocatesFromTheEngineHeap) {
    MemoryInitialize();
    QBAllocator* const allocator = QBAllocator_Default::Get();
    ASSERT_NE(allocator, nullptr);
    for (const uint32_t alignment : {4u, 16u, 64u}) {
        // 100 is not a multiple of 16 or 64, so the size alone does not bring the alignment.
        void* const block = allocator->Alloc(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        allocator->Free(block);
    }
    MemoryShutdown();
}

TEST(QBAllocator, AsyncHeapAllocatorForwardsToTheAsyncHeap) {
    MemoryInitialize();
    // Remembered so that the test shuts down the async heap only if it was the one to start it.
    const bool wasUp = AsyncHeap::IsInitialized();
    ASSERT_TRUE(AsyncHeap::Initialize());
    uint32_t usedBefore = 0;
    uint32_t poolSize = 0;
    AsyncHeap::GetUsage(&usedBefore, &poolSize);

    QBAllocator* const allocator = QBAllocator_AsyncHeap::Get();
    ASSERT_NE(allocator, nullptr);
    void* const block = allocator->Alloc(256, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    uint32_t usedDuring = 0;
    AsyncHeap::GetUsage(&usedDuring, &poolSize);
    // Usage that grows here and returns to the old figure after Free shows that the block came
    // from this heap and not from the default one.
    EXPECT_GT(usedDuring, usedBefore);
    allocator->Free(block);
    uint32_t usedAfter = 0;
    AsyncHeap::GetUsage(&usedAfter, &poolSize);
    EXPECT_EQ(usedAfter, usedBefore);

    if (!wasUp)
        AsyncHeap::Shutdown();
    MemoryShutdown();
}

TEST(MemoryInitialize, GivesTheCallingThreadAScratchHeapWhenItHasNone) {
    Thread::Initialize();
    const bool hadBlock = ThreadTempHeap::HasBlock();
    // Removes a block the thread may already have, since MemoryInitialize creates one only when
    // there is none.
    ThreadTempHeap::Destroy();

    MemoryInitialize();
    EXPECT_TRUE(ThreadTempHeap::HasBlock());
    EXPECT_EQ(ThreadTempHeap::GetFree(), kMainThreadScratchSize);

    // An existing scratch heap is kept as it is.
    ThreadTempHeap::Destroy();
    // A distinct size makes a replacement visible: a new heap would report kMainThreadScratchSize
    // instead of 1000.
    ThreadTempHeap::Create(1000);
    MemoryInitialize();
    EXPECT_EQ(ThreadTempHeap::GetFree(), 1000u);

    // Shutdown leaves the scratch heap to the thread.
    MemoryShutdown();
    EXPECT_TRUE(ThreadTempHeap::HasBlock());
    ThreadTempHeap::Destroy();
    // Gives the thread a scratch heap again if it had one on entry, for the tests that follow.
    if (hadBlock)
        ThreadTempHeap::Create(kMainThreadScratchSize);
}

} // namespace
