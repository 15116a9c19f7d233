/*
 * Tests a heap that serves aligned blocks from a fixed pool and turns to the engine heap when the
 * pool cannot hold one. A header below each block records its raw allocation and its owner, and
 * the tests read it to check sizes and list links. The fixture starts a new heap for each of its
 * tests and notes the usage at rest; returning to that figure shows that nothing leaked. Owner
 * lists, a holder and a counted reference are covered as ways of giving blocks back, followed by a
 * run with several threads.
 */
#include "GameEngine/core/AsyncHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

class AsyncHeapTest : public testing::Test {
protected:
    // Shutdown comes first in case a heap is still running, so that Initialize starts from
    // nothing. The usage of an empty pool is measured, not assumed to be zero.
    void SetUp() override {
        AsyncHeap::Shutdown();
        ASSERT_TRUE(AsyncHeap::Initialize());
        AsyncHeap::GetUsage(&mBaseline, nullptr);
    }
    void TearDown() override { AsyncHeap::Shutdown(); }

    uint32_t Used() const {
        uint32_t used = 0;
        AsyncHeap::GetUsage(&used, nullptr);
        return used;
    }

    uint32_t mBaseline = 0;
};

bool IsAligned(const void* p, uint32_t alignment) {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// Fills the pool with 512 KiB blocks until one comes from the engine heap;
// the last block returned is that one.
std::vector<void*> FillPool() {
    std::vector<void*> blocks;
    // The condition is tested before each allocation, so nothing is added after the first fallback
    // block. The limit of 64 blocks, 32 MiB in all, ends the loop even if no fallback happens; the
    // caller has to check that one did.
    for (int i = 0; i < 64 && AsyncHeap::GetFallbackBytes() == 0; ++i)
        blocks.push_back(AsyncHeap::Alloc(512 * 1024, 16));
    return blocks;
}

} // namespace

TEST_F(AsyncHeapTest, BlockIsAlignedWithItsHeaderBelowIt) {
    // With 8-byte pointers the header is 40 bytes, so the 100-byte request below needs 100 + 16 +
    // 40 - 1 = 155 raw bytes.
    static_assert(AsyncHeap::kHeaderSize == 5 * sizeof(void*));
    // The usual case: 100 bytes at 16 take size + alignment + header - 1 bytes.
    EXPECT_EQ(AsyncHeap::RawSizeFor(100, 16), 100u + 16u + AsyncHeap::kHeaderSize - 1);
    // 0xFFFFFFF0 + 32 no longer fits in 32 bits; the answer is 0 and not a small wrapped size.
    EXPECT_EQ(AsyncHeap::RawSizeFor(0xFFFFFFF0u, 32), 0u);

    struct Case {
        uint32_t size;
        uint32_t alignment;
    };
    // Covers a size and alignment of zero, which still give a block, alignments from 1 up to 4096,
    // and one block of 12 MiB.
    const Case cases[] = {{100, 16}, {1, 1}, {0, 0}, {7, 4}, {100, 32}, {4000, 256}, {64, 4096}, {12 << 20, 64}};
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* const p = AsyncHeap::Alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr) << c.size << " " << c.alignment;
        // Requests below the minimum alignment are raised to it, so an alignment of 0 or 1 is
        // checked against kMinAlignment.
        const uint32_t alignment = std::max(c.alignment, AsyncHeap::kMinAlignment);
        EXPECT_TRUE(IsAligned(p, alignment)) << c.size << " " << c.alignment;

        const AsyncHeapBlockHeader* const header = AsyncHeap::GetHeader(p);
        const auto* const raw = static_cast<const uint8_t*>(header->mpRaw);
        const auto* const user = static_cast<const uint8_t*>(p);
        EXPECT_EQ(header->mRawSize, AsyncHeap::RawSizeFor(c.size, c.alignment));
        // The header must not start before the raw allocation, and the block with its full size
        // must end within it.
        EXPECT_GE(reinterpret_cast<const uint8_t*>(header), raw);
        EXPECT_GE(user - raw, ptrdiff_t(AsyncHeap::kHeaderSize));
        EXPECT_LE(user + c.size, raw + header->mRawSize);
        EXPECT_EQ(header->mpOwner, nullptr);
        // Writes the whole block, so that a size or position that is wrong would damage a
        // neighbour or the pool, which CheckPool looks for below.
        std::memset(p, 0xC3, c.size);
        blocks.push_back(p);
    }
    EXPECT_EQ(AsyncHeap::Alloc(16, 48), nullptr);   // not a power of two
    EXPECT_EQ(AsyncHeap::CheckPool(), 0);
    for (void* p : blocks)
        AsyncHeap::Free(p);
    EXPECT_EQ(Used(), mBaseline);
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), 0u);
    EXPECT_EQ(AsyncHeap::CheckPool(), 0);
}

// Busy has two causes: bytes in the engine heap, or a pool more than nine tenths full. The test
// takes the fallback away first and then empties the pool, so each state is seen.
TEST_F(AsyncHeapTest, FullPoolFallsBackToTheEngineHeapAndReportsBusy) {
    EXPECT_FALSE(AsyncHeap::IsBusy());
    std::vector<void*> blocks = FillPool();
    ASSERT_GT(AsyncHeap::GetFallbackBytes(), 0u);
    ASSERT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](void* p) { return p != nullptr; }));
    EXPECT_TRUE(AsyncHeap::IsBusy());

    uint32_t used = 0;
    uint32_t poolSize = 0;
    AsyncHeap::GetUsage(&used, &poolSize);
    EXPECT_EQ(poolSize, AsyncHeap::kPoolSize);
    // Dividing before multiplying keeps the product within 32 bits.
    EXPECT_GT(used, poolSize / 10 * 9);
    EXPECT_GE(AsyncHeap::GetPoolPeak(), used);

    // A second fallback block; freeing one lowers the count by its raw size.
    void* const first = blocks.back();
    void* const second = AsyncHeap::Alloc(1024 * 1024, 32);
    ASSERT_NE(second, nullptr);
    // Both raw sizes are read while the blocks exist, since a header goes away with its block.
    const uint64_t firstRaw = AsyncHeap::GetHeader(first)->mRawSize;
    const uint64_t secondRaw = AsyncHeap::GetHeader(second)->mRawSize;
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), firstRaw + secondRaw);
    AsyncHeap::Free(first);
    // first is the last element of blocks; without this the loop at the end would free it a second
    // time.
    blocks.pop_back();
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), secondRaw);
    AsyncHeap::Free(second);
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), 0u);
    // The peak keeps the sum of both blocks although the current count is back at zero.
    EXPECT_EQ(AsyncHeap::GetFallbackPeak(), firstRaw + secondRaw);

    // No fallback left, but the pool is still more than 90% used.
    EXPECT_TRUE(AsyncHeap::IsBusy());
    for (void* p : blocks)
        AsyncHeap::Free(p);
    EXPECT_FALSE(AsyncHeap::IsBusy());
    EXPECT_EQ(Used(), mBaseline);
    EXPECT_EQ(AsyncHeap::CheckPool(), 0);
}

// New blocks are put in at the head, so allocating a, b and c gives the order c, b, a. Freeing a
// block takes it out of its list without the list being named, because the header knows its owner.
TEST_F(AsyncHeapTest, OwnerListKeepsNewestAtTheHead) {
    AsyncHeapOwnerList list;
    void* const a = AsyncHeap::AllocOwned(&list, 100, 16);
    void* const b = AsyncHeap::AllocOwned(&list, 200, 16);
    void* const c = AsyncHeap::AllocOwned(&list, 300, 16);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(list.mCount, 3);
    EXPECT_EQ(list.mpHead, AsyncHeap::GetHeader(c));
    EXPECT_EQ(list.mpTail, AsyncHeap::GetHeader(a));
    EXPECT_EQ(list.mpHead->mpNext, AsyncHeap::GetHeader(b));
    EXPECT_EQ(AsyncHeap::GetHeader(b)->mpOwner, &list);

    // Freeing the middle block joins its neighbours.
    AsyncHeap::Free(b);
    EXPECT_EQ(list.mCount, 2);
    EXPECT_EQ(list.mpHead->mpNext, list.mpTail);
    EXPECT_EQ(list.mpTail->mpPrev, list.mpHead);
    // Then the ends.
    AsyncHeap::Free(c);
    EXPECT_EQ(list.mpHead, AsyncHeap::GetHeader(a));
    AsyncHeap::Free(a);
    EXPECT_EQ(list.mCount, 0);
    EXPECT_EQ(list.mpHead, nullptr);
    EXPECT_EQ(list.mpTail, nullptr);
    EXPECT_EQ(Used(), mBaseline);
}

// One call must empty a list whose blocks come from both the pool and the engine heap. It returns
// 0 for an empty list as well.
TEST_F(AsyncHeapTest, FreeAllReleasesEveryBlockOfTheList) {
    AsyncHeapOwnerList list;
    EXPECT_EQ(AsyncHeap::FreeAll(&list), 0);
    EXPECT_EQ(list.mCount, 0);

    // One of the three is too big for the pool and comes from the engine heap.
    ASSERT_NE(AsyncHeap::AllocOwned(&list, 100, 16), nullptr);
    // Larger than the whole pool, so it cannot be served from there whatever else is in use.
    ASSERT_NE(AsyncHeap::AllocOwned(&list, AsyncHeap::kPoolSize + 1024, 16), nullptr);
    ASSERT_NE(AsyncHeap::AllocOwned(&list, 5000, 64), nullptr);
    EXPECT_EQ(list.mCount, 3);
    EXPECT_GT(AsyncHeap::GetFallbackBytes(), 0u);

    EXPECT_EQ(AsyncHeap::FreeAll(&list), 0);
    EXPECT_EQ(list.mCount, 0);
    EXPECT_EQ(list.mpHead, nullptr);
    EXPECT_EQ(list.mpTail, nullptr);
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), 0u);
    EXPECT_EQ(Used(), mBaseline);
    EXPECT_EQ(AsyncHeap::CheckPool(), 0);
}

// Uses no fixture, because the heap must be down for the whole test.
TEST(AsyncHeap, UninitialisedHeapAnswersNullAndBusy) {
    AsyncHeap::Shutdown();
    AsyncHeapOwnerList list;
    EXPECT_EQ(AsyncHeap::Alloc(100, 16), nullptr);
    EXPECT_EQ(AsyncHeap::AllocOwned(&list, 100, 16), nullptr);
    EXPECT_EQ(list.mCount, 0);
    EXPECT_TRUE(AsyncHeap::IsBusy());
    // Set to 1 so that the zeros below show that GetUsage wrote to both.
    uint32_t used = 1;
    uint32_t poolSize = 1;
    AsyncHeap::GetUsage(&used, &poolSize);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(poolSize, 0u);
    // Nothing is read through a pointer while there is no heap.
    uint8_t notABlock[64] = {};
    AsyncHeap::Free(notABlock + 48);
    EXPECT_EQ(AsyncHeap::FreeAll(&list), 0);

    AsyncHeapBlockHolder holder;
    EXPECT_EQ(holder.Reallocate(100, 16), nullptr);
    // IsValid turns true once Reallocate has been called, even though it got no memory. A caller
    // has to look at GetBlock to know whether there is a block.
    EXPECT_TRUE(holder.IsValid());
    EXPECT_EQ(holder.GetBlock(), nullptr);
}

TEST_F(AsyncHeapTest, HolderReplacesAndFinallyFreesItsBlock) {
    {
        AsyncHeapBlockHolder holder;
        EXPECT_FALSE(holder.IsValid());
        void* const first = holder.Reallocate(1000, 16);
        ASSERT_NE(first, nullptr);
        const uint32_t withOne = Used();
        // The same size as before, so the usage can only match if the first block was released.
        void* const second = holder.Reallocate(1000, 16);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Used(), withOne);     // the first block went back
        holder.Free();
        EXPECT_FALSE(holder.IsValid());
        EXPECT_EQ(Used(), mBaseline);
        // Left in the holder on purpose: its destructor has to free the block at the end of the
        // scope.
        holder.Reallocate(64, 16);
    }
    EXPECT_EQ(Used(), mBaseline);
}

TEST_F(AsyncHeapTest, BlockRefFreesOnTheLastReleaseAcrossThreads) {
    AsyncHeapBlockRef ref(AsyncHeap::Alloc(4096, 16));
    ASSERT_NE(ref.GetBlock(), nullptr);
    // The count starts at zero. Without this reference, the first thread to release could bring it
    // back to zero and free the block while others still use it. The balanced pairs of the four
    // threads must leave it at 1.
    ref.AddRef();       // the creator's reference

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&ref] {
            for (int i = 0; i < 20000; ++i) {
                ref.AddRef();
                ref.Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ref.GetRefCount(), 1);
    EXPECT_NE(ref.GetBlock(), nullptr);
    EXPECT_GT(Used(), mBaseline);

    ref.Release();
    EXPECT_EQ(ref.GetRefCount(), 0);
    EXPECT_EQ(ref.GetBlock(), nullptr);
    EXPECT_EQ(Used(), mBaseline);
}

// Each thread fills its blocks with its own byte and looks at them again before freeing, so two
// threads given overlapping memory would show up as a wrong byte.
TEST_F(AsyncHeapTest, ConcurrentUsersKeepThePoolSound) {
    constexpr int kThreads = 4;
    constexpr int kOperations = 20000;
    std::vector<std::thread> threads;
    // One counter per thread; no thread touches another's element, so no lock is needed.
    std::vector<int> corrupted(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            // A fixed seed per thread repeats the same choices in each run, though the threads may
            // still interleave differently.
            std::mt19937 rng(1234 + t);
            AsyncHeapOwnerList owned;
            std::vector<std::pair<uint8_t*, uint32_t>> loose;
            const uint8_t mark = uint8_t(0x40 + t);
            for (int i = 0; i < kOperations; ++i) {
                const uint32_t choice = rng() % 100;
                const uint32_t size = 16 + rng() % 8192;
                // Of 100 values, 40 allocate a loose block, 15 an owned one, 40 check and free a
                // loose block, and 5 free the owner list. When there is no loose block, values
                // from 55 to 94 do nothing.
                if (choice < 40) {
                    // The shift by 0, 1 or 2 gives alignments of 16, 32 or 64.
                    auto* const p = static_cast<uint8_t*>(AsyncHeap::Alloc(size, 16u << (rng() % 3)));
                    if (p) {
                        std::memset(p, mark, size);
                        loose.emplace_back(p, size);
                    }
                } else if (choice < 55) {
                    AsyncHeap::AllocOwned(&owned, size, 32);
                } else if (choice < 95 && !loose.empty()) {
                    const size_t index = rng() % loose.size();
                    // The pair is copied, because its place in the vector is overwritten below.
                    // Moving the last entry there removes it without shifting the rest.
                    auto [p, bytes] = loose[index];
                    if (std::count(p, p + bytes, mark) != ptrdiff_t(bytes))
                        ++corrupted[t];
                    AsyncHeap::Free(p);
                    loose[index] = loose.back();
                    loose.pop_back();
                } else if (choice >= 95) {
                    AsyncHeap::FreeAll(&owned);
                }
            }
            // What is still allocated is released before the thread ends, so that the usage can be
            // compared with the baseline after the joins.
            for (auto [p, bytes] : loose)
                AsyncHeap::Free(p);
            AsyncHeap::FreeAll(&owned);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(corrupted[t], 0) << t;
    EXPECT_EQ(AsyncHeap::CheckPool(), 0);
    EXPECT_EQ(AsyncHeap::GetFallbackBytes(), 0u);
    EXPECT_EQ(Used(), mBaseline);
}
