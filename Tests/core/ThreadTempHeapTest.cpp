/*
 * Exercises the scratch heap of a thread, a single block handed out front to back by moving a
 * mark, and the two helpers built on it. TempHeapScope puts the mark back when it ends; TempBuffer
 * does so for one piece of memory and turns to the engine heap when the scratch heap can't serve
 * it. The state lives in the current thread's context, so tests set the mark, make a call and
 * compare offsets from the block's start.
 */
#include "GameEngine/core/ThreadTempHeap.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"

#include "../support/ScratchHeapTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace {

constexpr uint32_t kScratchSize = 1024;

// Gives the test thread, as main thread, a fresh scratch heap of
// kScratchSize bytes and puts back the one it had afterwards.
class ThreadTempHeapTest : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(kScratchSize);
        ASSERT_TRUE(ThreadTempHeap::HasBlock());
        // On a fresh heap the mark is 0, so Take returns the start of the block. It has to be
        // released at once, or later Alloc calls would be refused.
        mpBlock = static_cast<uint8_t*>(ThreadTempHeap::Take());
        ThreadTempHeap::Release();
    }
    bool InBlock(const void* pointer) const {
        const auto* byte = static_cast<const uint8_t*>(pointer);
        return byte >= mpBlock && byte < mpBlock + kScratchSize;
    }

    uint8_t* mpBlock = nullptr;
};

struct AllocCase {
    uint32_t mark;
    uint32_t size;
    uint32_t alignment;
    uint32_t expectedOffset;
    uint32_t expectedMark;
};

// Alloc first rounds the mark up, then adds the size. Mark 33 with alignment 32 becomes 64, one
// byte more makes 65, and 1024 - 65 = 959 bytes stay free. SetMark makes each row independent of
// the one before.
TEST_F(ThreadTempHeapTest, AllocRoundsTheMarkUpToTheAlignment) {
    const AllocCase cases[] = {
        {3, 0, 16, 16, 16},    // an empty request still moves the mark
        {0, 0, 16, 0, 0},
        {5, 8, 8, 8, 16},
        {1, 4, 1, 1, 5},
        {33, 1, 32, 64, 65},
        {7, 1, 0, 7, 8},       // alignment 0 counts as 1
        {100, 24, 4, 100, 124},
    };
    for (const AllocCase& test : cases) {
        SCOPED_TRACE(testing::Message() << "mark " << test.mark << " size " << test.size << " alignment " << test.alignment);
        ThreadTempHeap::SetMark(test.mark);
        auto* const result = static_cast<uint8_t*>(ThreadTempHeap::Alloc(test.size, test.alignment));
        EXPECT_EQ(result, mpBlock + test.expectedOffset);
        EXPECT_EQ(ThreadTempHeap::GetMark(), test.expectedMark);
        EXPECT_EQ(ThreadTempHeap::GetFree(), kScratchSize - test.expectedMark);
    }
}

TEST_F(ThreadTempHeapTest, AlignmentsAboveTheBlockAlignmentAreHonoured) {
    for (const uint32_t alignment : {64u, 128u, 256u}) {
        ThreadTempHeap::SetMark(1);
        void* const result = ThreadTempHeap::Alloc(8, alignment);
        ASSERT_NE(result, nullptr);
        // Tests the address and not the offset: a rounded offset still gives a misaligned pointer
        // when the block itself starts on a smaller boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(result) % alignment, 0u) << alignment;
    }
}

TEST_F(ThreadTempHeapTest, ExactFitSucceedsAndOneMoreByteFails) {
    ThreadTempHeap::SetMark(100);
    // Asks for 925 bytes with 924 left. A refused request must leave the mark where it was.
    EXPECT_EQ(ThreadTempHeap::Alloc(kScratchSize - 100 + 1, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetMark(), 100u);
    // In 32 bits 100 + 0xFFFFFFFF comes to 99, which would pass a plain check of the end against
    // the capacity.
    EXPECT_EQ(ThreadTempHeap::Alloc(0xFFFFFFFFu, 1), nullptr);   // no wrap-around
    EXPECT_EQ(ThreadTempHeap::GetMark(), 100u);

    EXPECT_EQ(ThreadTempHeap::Alloc(kScratchSize - 100, 1), mpBlock + 100);
    EXPECT_EQ(ThreadTempHeap::GetFree(), 0u);
    EXPECT_EQ(ThreadTempHeap::Alloc(1, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetMark(), kScratchSize);

    // Padding for the alignment counts against the space too.
    ThreadTempHeap::SetMark(kScratchSize - 6);
    // The mark 1018 rounds up to 1024, so 4 more bytes would end at 1028, although 6 bytes looked
    // free.
    EXPECT_EQ(ThreadTempHeap::Alloc(4, 8), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetMark(), kScratchSize - 6);
}

// Take hands out the space from the mark onwards without moving the mark, which is why allocation
// can go on at offset 40 after Release.
TEST_F(ThreadTempHeapTest, TakenHeapRefusesAllocationsUntilReleased) {
    ThreadTempHeap::SetMark(40);
    EXPECT_EQ(ThreadTempHeap::Take(), mpBlock + 40);
    EXPECT_TRUE(ThreadTempHeap::IsTaken());
    EXPECT_EQ(ThreadTempHeap::Alloc(8, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetFree(), 0u);
    EXPECT_EQ(ThreadTempHeap::Take(), nullptr);   // one user at a time
    EXPECT_EQ(ThreadTempHeap::GetMark(), 40u);

    ThreadTempHeap::Release();
    EXPECT_FALSE(ThreadTempHeap::IsTaken());
    EXPECT_EQ(ThreadTempHeap::GetFree(), kScratchSize - 40);
    EXPECT_EQ(ThreadTempHeap::Alloc(8, 1), mpBlock + 40);
}

TEST_F(ThreadTempHeapTest, CapacityWithoutABlockServesNothing) {
    ThreadTempHeap::Destroy();
    EXPECT_FALSE(ThreadTempHeap::HasBlock());
    EXPECT_EQ(ThreadTempHeap::GetMark(), 0u);

    // One failed engine heap allocation leaves the capacity recorded but no block, so the capacity
    // alone does not show that the heap is usable. The reset to 0 keeps a leftover failure from
    // later calls.
    Win32::InjectHeapFailures(1);
    ThreadTempHeap::Create(512);
    Win32::InjectHeapFailures(0);
    EXPECT_EQ(Thread::GetCurrentContext()->tempHeap.capacity, 512u);
    EXPECT_FALSE(ThreadTempHeap::HasBlock());
    EXPECT_EQ(ThreadTempHeap::Alloc(1, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::Alloc(0, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetFree(), 0u);
    EXPECT_EQ(ThreadTempHeap::Take(), nullptr);
    EXPECT_FALSE(ThreadTempHeap::IsTaken());

    ThreadTempHeap::Create(512);   // without a block, a later Create tries again
    EXPECT_TRUE(ThreadTempHeap::HasBlock());
    EXPECT_EQ(ThreadTempHeap::GetFree(), 512u);
}

// A second Create neither grows nor moves the block: the free space stays 1024, not 4096, and Take
// returns the old address.
TEST_F(ThreadTempHeapTest, CreateKeepsAnExistingBlockAndIgnoresSizeZero) {
    ThreadTempHeap::Create(kScratchSize * 4);
    EXPECT_EQ(ThreadTempHeap::GetFree(), kScratchSize);
    EXPECT_EQ(ThreadTempHeap::Take(), mpBlock);
    ThreadTempHeap::Release();

    ThreadTempHeap::Destroy();
    ThreadTempHeap::Create(0);
    EXPECT_FALSE(ThreadTempHeap::HasBlock());
}

// Destroy works even while the heap is taken and clears that flag too. The state sits in the
// thread's context, not in the block, so it can be read afterwards.
TEST_F(ThreadTempHeapTest, DestroyClearsTheWholeState) {
    ThreadTempHeap::Alloc(100, 1);
    ThreadTempHeap::Take();
    const uint64_t bytesBefore = EngineHeap::GetBytesInUse();
    ThreadTempHeap::Destroy();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore - kScratchSize);
    const ThreadTempHeapState& state = Thread::GetCurrentContext()->tempHeap;
    EXPECT_EQ(state.block, nullptr);
    EXPECT_EQ(state.capacity, 0u);
    EXPECT_EQ(state.fill, 0u);
    EXPECT_FALSE(state.taken);
}

TEST_F(ThreadTempHeapTest, FailedByteCountersAddUpAndAreClearedWhenTaken) {
    // Counts left by earlier code are thrown away first, since taking a counter also sets it to 0.
    ThreadTempHeap::TakeFailedHeapBytes();
    ThreadTempHeap::TakeFailedGraphicsBytes();
    ThreadTempHeap::AddFailedHeapBytes(10);
    ThreadTempHeap::AddFailedHeapBytes(5);
    ThreadTempHeap::AddFailedGraphicsBytes(7);
    EXPECT_EQ(ThreadTempHeap::TakeFailedHeapBytes(), 15u);
    EXPECT_EQ(ThreadTempHeap::TakeFailedHeapBytes(), 0u);
    EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), 7u);
    EXPECT_EQ(ThreadTempHeap::TakeFailedGraphicsBytes(), 0u);
}

// A plain std::thread has no context to hold the state, so these calls give null, 0 or no effect.
// The scope and the buffer are also destroyed on this thread, which must work as well.
TEST_F(ThreadTempHeapTest, ThreadWithoutContextHasNoScratchHeap) {
    std::thread foreign([] {
        ThreadTempHeap::Create(64);
        EXPECT_FALSE(ThreadTempHeap::HasBlock());
        EXPECT_EQ(ThreadTempHeap::Alloc(1, 1), nullptr);
        EXPECT_EQ(ThreadTempHeap::GetFree(), 0u);
        EXPECT_EQ(ThreadTempHeap::Take(), nullptr);
        EXPECT_FALSE(ThreadTempHeap::IsTaken());
        ThreadTempHeap::SetMark(5);
        EXPECT_EQ(ThreadTempHeap::GetMark(), 0u);
        ThreadTempHeap::AddFailedHeapBytes(3);
        EXPECT_EQ(ThreadTempHeap::TakeFailedHeapBytes(), 0u);
        ThreadTempHeap::Destroy();

        TempHeapScope scope;
        EXPECT_EQ(scope.Alloc(1, 1), nullptr);
        TempBuffer buffer(16);   // still served, by the engine heap
        EXPECT_NE(buffer.GetPointer(), nullptr);
        EXPECT_EQ(buffer.GetMark(), TempBuffer::kEngineHeapMark);
    });
    foreign.join();
}

// Each scope remembers the mark at its start. The mark goes 12, 112, 162 and, as the scopes end,
// back to 112 and 12.
TEST_F(ThreadTempHeapTest, ScopeGivesBackEverythingAllocatedInside) {
    ThreadTempHeap::SetMark(12);
    {
        TempHeapScope outer;
        EXPECT_EQ(outer.Alloc(100, 4), mpBlock + 12);
        {
            TempHeapScope inner;
            EXPECT_EQ(inner.Alloc(50, 1), mpBlock + 112);
            EXPECT_EQ(ThreadTempHeap::GetMark(), 162u);
        }
        EXPECT_EQ(ThreadTempHeap::GetMark(), 112u);
    }
    EXPECT_EQ(ThreadTempHeap::GetMark(), 12u);
}

// The buffer keeps the mark from before the rounding, 10 and not 16, so Release gives back the 6
// bytes of padding along with the 100 bytes.
TEST_F(ThreadTempHeapTest, TempBufferFromScratchRewindsTheMarkOnRelease) {
    ThreadTempHeap::SetMark(10);
    TempBuffer buffer;
    void* const data = buffer.Allocate(100, 16);
    EXPECT_EQ(data, mpBlock + 16);
    EXPECT_EQ(buffer.GetPointer(), data);
    EXPECT_EQ(buffer.GetSize(), 100);
    EXPECT_EQ(buffer.GetMark(), 10);
    EXPECT_EQ(ThreadTempHeap::GetMark(), 116u);

    buffer.Release();
    EXPECT_EQ(ThreadTempHeap::GetMark(), 10u);
    EXPECT_EQ(buffer.GetPointer(), nullptr);
    EXPECT_EQ(buffer.GetSize(), 0);
    buffer.Release();   // empty: nothing happens
    EXPECT_EQ(ThreadTempHeap::GetMark(), 10u);
}

TEST_F(ThreadTempHeapTest, TempBufferFallsBackToTheEngineHeapWithoutTouchingTheMark) {
    // Too big for what is left, and while the scratch heap is taken.
    const auto tooBig = [] { ThreadTempHeap::SetMark(kScratchSize - 24); };
    const auto taken = [] {
        ThreadTempHeap::SetMark(0);
        ThreadTempHeap::Take();
    };
    for (const auto& prepare : {std::function<void()>(tooBig), std::function<void()>(taken)}) {
        prepare();
        const uint32_t mark = ThreadTempHeap::GetMark();
        const uint64_t bytesBefore = EngineHeap::GetBytesInUse();
        {
            TempBuffer buffer;
            void* const data = buffer.Allocate(100, 16);
            ASSERT_NE(data, nullptr);
            EXPECT_FALSE(InBlock(data));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
            // This value stands in place of a real mark when the memory came from the engine heap;
            // the scratch mark must then stay untouched on release.
            EXPECT_EQ(buffer.GetMark(), TempBuffer::kEngineHeapMark);
            EXPECT_EQ(buffer.GetSize(), 100);
            EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore + 100);
            EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
        }
        EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);
        EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
        ThreadTempHeap::Release();
    }
}

// The size is signed, so negative values have to be refused as well as 0. A second Allocate must
// not replace the first memory, whose pointer would then be lost.
TEST_F(ThreadTempHeapTest, TempBufferRefusesASecondAllocationAndEmptySizes) {
    TempBuffer buffer;
    EXPECT_EQ(buffer.Allocate(0, 1), nullptr);
    EXPECT_EQ(buffer.Allocate(-5, 1), nullptr);
    EXPECT_EQ(ThreadTempHeap::GetMark(), 0u);
    void* const data = buffer.Allocate(8, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(buffer.Allocate(8, 1), nullptr);
    EXPECT_EQ(buffer.GetPointer(), data);
    EXPECT_EQ(buffer.GetSize(), 8);
    EXPECT_EQ(ThreadTempHeap::GetMark(), 8u);
}

TEST_F(ThreadTempHeapTest, SizedTempBufferIsZeroedAndGivenBackAtScopeEnd) {
    // Fills the block with a non-zero pattern, so the zeros found later must come from the
    // constructor.
    std::memset(mpBlock, 0xAB, kScratchSize);
    ThreadTempHeap::SetMark(4);
    {
        TempBuffer buffer(64);
        auto* const bytes = static_cast<const uint8_t*>(buffer.GetPointer());
        ASSERT_EQ(bytes, mpBlock + 4);
        EXPECT_EQ(buffer.GetSize(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(mpBlock[4 + 64], 0xAB);   // nothing past the buffer

        TempBuffer empty(0);
        EXPECT_EQ(empty.GetPointer(), nullptr);
        EXPECT_EQ(empty.GetSize(), 0);
    }
    EXPECT_EQ(ThreadTempHeap::GetMark(), 4u);
}

} // namespace
