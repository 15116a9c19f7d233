/*
 * Exercises fixed-size block pools: lookup by size and name, page growth and release, refusal of
 * pointers that are not theirs, and the per-thread caches of freed blocks. Many tests build a
 * small pool, take blocks through Held, and compare page count, capacity and used bytes after each
 * step. A freed block leaves the used count at once but can wait in the freeing thread's cache
 * until that thread releases empty pages or ends, so a page may stay although nothing on it is in
 * use. The threaded tests therefore join their workers before they expect a pool to shrink.
 */
#include "GameEngine/core/BlockPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Sanitizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <random>
#include <set>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Copies out the 32-bit word at the given index; memcpy keeps the read valid whatever type the
// block was last written as. While a block is free, word 0 is its link to the next free block and
// word 1 the free marker.
uint32_t Word(const void* block, int index) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + index * sizeof(uint32_t), sizeof(value));
    return value;
}

// Blocks of one pool, handed back at the end of a test.
struct Held {
    // Declare a Held after its pool: locals are destroyed in reverse order, so the blocks go back
    // while the pool still exists.
    explicit Held(BlockPool& owner) : pool(owner) {}
    ~Held() {
        for (void* block : blocks)
            pool.Free(block);
    }
    void* Take() {
        void* block = pool.Alloc(uint32_t(pool.GetBlockSize()), "test");
        if (block)
            blocks.push_back(block);
        return block;
    }
    // The block must still be in the list; otherwise find returns end(), and erasing that is
    // undefined. Later entries move down one place, so repeated calls with blocks[2] give back
    // successive blocks.
    void Give(void* block) {
        blocks.erase(std::find(blocks.begin(), blocks.end(), block));
        EXPECT_TRUE(pool.Free(block));
    }
    BlockPool& pool;
    std::vector<void*> blocks;
};

// Once every block went back: the pool is down to its first page, and each
// block of that page can be had exactly once without growing. Answers them.
std::set<void*> ExpectOnlyTheFirstPageAllFree(BlockPool& pool) {
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    // This also empties the calling thread's cache, whose blocks would otherwise keep their pages.
    // Other threads that used the pool must have ended first, since their caches are out of reach
    // from here.
    pool.ReleaseEmptyPages();
    EXPECT_EQ(pool.GetPageCount(), 1u);
    std::set<void*> seen;
    // insert reports false for a pointer already in the set, so a block handed out twice fails
    // here. Getting the full initial count while the page count stays 1 shows that no block was
    // lost.
    for (int32_t i = 0; i < pool.GetInitialCount(); ++i)
        EXPECT_TRUE(seen.insert(pool.Alloc(uint32_t(pool.GetBlockSize()), "test")).second);
    EXPECT_EQ(pool.GetPageCount(), 1u);
    for (void* block : seen)
        EXPECT_TRUE(pool.Free(block));
    return seen;
}

TEST(BlockPool, FindsTheGeneralPoolForASize) {
    struct Case { uint32_t size; const char* name; };
    // Sizes round up to the next general block size: 13 and 16 both land in Block20, as there is
    // no 16-byte pool. Size 0 gets the smallest pool, and sizes above 512 get none.
    const Case cases[] = {
        {0, "Block8"}, {1, "Block8"}, {8, "Block8"}, {9, "Block12"}, {13, "Block20"},
        {16, "Block20"}, {21, "Block24"}, {100, "Block128"}, {256, "Block256"},
        {257, "Block512"}, {512, "Block512"}, {513, nullptr}, {0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        BlockPool* pool = BlockPool::FindForSize(c.size);
        if (!c.name) {
            EXPECT_EQ(pool, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(pool, nullptr) << c.size;
        EXPECT_STREQ(pool->GetName(), c.name) << c.size;
    }
}

TEST(BlockPool, StaticPoolsMatchTheirTable) {
    struct Case { const char* name; int32_t size; int32_t initial; int32_t grow; int32_t category; bool general; };
    const Case cases[] = {
        {"Block8", 8, 256, 128, -2, true},           {"Block12", 12, 32768, 8192, -2, true},
        {"Block20", 20, 8192, 2048, -2, true},       {"Block24", 24, 8192, 2048, -2, true},
        {"Block32", 32, 4096, 1024, -2, true},       {"Block40", 40, 16384, 4096, -2, true},
        {"Block48", 48, 8192, 2048, -2, true},       {"Block64", 64, 4096, 1024, -2, true},
        {"Block80", 80, 1024, 512, -2, true},        {"Block128", 128, 1024, 512, -2, true},
        {"Block160", 160, 4096, 1024, -2, true},     {"Block256", 256, 4096, 1024, -2, true},
        {"Block512", 512, 32, 16, -2, true},         {"FunctionBase", int32_t(kMethodCallbackSize), 32768, 8192, -2, false},
        {"Agent", int32_t(kAgentBlockSize), 1024, 256, -3, false}, {"AnimationMixerBase", 96, 4096, 1024, -3, false},
        {"AnimationMixerValueInfo", 64, 3072, 1024, -2, false},
        {"HandleObjectInfo", int32_t(kHandleObjectInfoBlockSize), 8192, 2048, -2, false},
        {"LightInstance", int32_t(kLightInstanceBlockSize), 32, 64, -3, false},   {"LUAFunction", int32_t(kLUAFunctionBlockSize), 512, 32, -2, false},
        {"LUAPropertyKeyCallback", int32_t(kLUAPropertyKeyCallbackBlockSize), 1024, 512, -2, false},
        {"PlaybackController", 256, 1024, 512, -2, false},
        {"PropertySet", int32_t(kPropertySetBlockSize), 8192, 2048, -2, false},
        {"KeyInfo", int32_t(kPropertyKeyInfoBlockSize), 32768, 4096, -2, false},
        {"KeyCallbacks", int32_t(kKeyCallbacksBlockSize), 32768, 4096, -2, false},
        {"RenderObject_Mesh", int32_t(kRenderObjectMeshBlockSize), 1024, 64, -2, false},
        {"ScriptObject", int32_t(kScriptObjectBlockSize), 4096, 2048, -2, false}, {"Selectable", int32_t(kSelectableBlockSize), 1024, 128, -2, false},
        {"NavCam", int32_t(kNavCamBlockSize), 64, 32, -2, false}, {"Node", int32_t(kNodeBlockSize), 2048, 512, -3, false},
        {"LightGroup", int32_t(kLightGroupBlockSize), 128, 32, -2, false}, {"CameraLayer", int32_t(kCameraLayerBlockSize), 32, 32, -2, false},
        {"K3VertexSampleDataBase", int32_t(kK3VertexSampleDataBaseBlockSize), 256, 256, -3, false},
        {"WeakPointerSlot", int32_t(sizeof(WeakPointerSlot)), 512, 256, -2, false},
    };
    std::set<BlockPool*> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockPool* pool = BlockPool::FindByName(c.name);
        ASSERT_NE(pool, nullptr);
        distinct.insert(pool);
        EXPECT_EQ(pool->GetBlockSize(), c.size);
        EXPECT_EQ(pool->GetInitialCount(), c.initial);
        EXPECT_EQ(pool->GetGrowCount(), c.grow);
        EXPECT_EQ(pool->GetCategory(), c.category);
        EXPECT_EQ(pool->IsGeneral(), c.general);
        // A lower bound, because these pools are shared by the whole process and may have grown
        // before this test runs. For Block512 it is 512 * 32 = 16384 bytes.
        EXPECT_GE(pool->GetCapacityBytes(), uint32_t(c.size * c.initial));
        // Every general pool is the one found for its own size.
        if (c.general) {
            // Pools that are not general can have the same size, such as AnimationMixerValueInfo
            // with 64 bytes beside Block64, and the lookup by size must pass over them.
            EXPECT_EQ(BlockPool::FindForSize(uint32_t(c.size)), pool);
        }
    }
    // The table has 34 rows, so 34 distinct pointers show that no two names lead to the same pool.
    EXPECT_EQ(distinct.size(), 34u);
    EXPECT_EQ(BlockPool::FindByName("Block16"), nullptr);
    EXPECT_EQ(BlockPool::FindByName(nullptr), nullptr);
}

TEST(BlockPool, GeneralPoolsOfEqualSizeKeepRegistrationOrder) {
    BlockPool* const block12 = BlockPool::FindByName("Block12");
    {
        // Block12 was registered earlier and keeps winning for 12 bytes, so this newcomer is
        // reached by name. The 10-byte pool sorts between Block8 and Block12 and takes over
        // requests for 9 bytes until it is destroyed.
        BlockPool sameSize(true, "TestGeneral12", 12, 4, 4, -2);
        BlockPool smaller(true, "TestGeneral10", 10, 4, 4, -2);
        EXPECT_EQ(BlockPool::FindForSize(12), block12);
        EXPECT_EQ(BlockPool::FindForSize(9), &smaller);
        EXPECT_EQ(BlockPool::FindByName("TestGeneral12"), &sameSize);
    }
    // Destroyed pools leave both lists.
    EXPECT_EQ(BlockPool::FindForSize(9), block12);
    EXPECT_EQ(BlockPool::FindByName("TestGeneral12"), nullptr);
    EXPECT_EQ(BlockPool::FindByName("TestGeneral10"), nullptr);
}

TEST(BlockPool, GrowsByExactlyItsGrowCount) {
    BlockPool pool(false, "TestGrow", 16, 4, 3, -2);
    Held held(pool);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(held.Take(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(pool.GetCapacityBytes(), 4u * 16u);
    // The order in which blocks come out is left open here, so the page start is taken from the
    // lowest address. Highest minus lowest is 3 * 16 = 48 when four blocks lie side by side.
    const auto [low, high] = std::minmax_element(held.blocks.begin(), held.blocks.end());
    const uint8_t* firstStart = static_cast<uint8_t*>(*low);
    EXPECT_EQ(static_cast<uint8_t*>(*high) - firstStart, 3 * 16);

    uint8_t* grown = static_cast<uint8_t*>(held.Take());
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 2u);
    EXPECT_EQ(pool.GetCapacityBytes(), (4u + 3u) * 16u);
    EXPECT_EQ(pool.GetUsedBytes(), 5u * 16u);
    EXPECT_TRUE(grown < firstStart || grown >= firstStart + 4 * 16) << "the new block comes from the new page";

    // The next two fill the new page; the one after that grows again.
    ASSERT_NE(held.Take(), nullptr);
    ASSERT_NE(held.Take(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 2u);
    ASSERT_NE(held.Take(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 3u);
    EXPECT_EQ(pool.GetCapacityBytes(), (4u + 3u + 3u) * 16u);
}

TEST(BlockPool, FreedBlockIsReusedFirst) {
    BlockPool pool(false, "TestReuse", 24, 4, 4, -2);
    Held held(pool);
    for (int i = 0; i < 3; ++i)
        held.Take();
    void* middle = held.blocks[1];
    held.Give(middle);
    EXPECT_EQ(held.Take(), middle);

    // Also when the block lies in an older page and the newest page has room.
    held.Take();
    held.Take();   // grows: the second page now has three free blocks
    ASSERT_EQ(pool.GetPageCount(), 2u);
    // The retaken middle block was appended at the end of the list, so entry 0 is still the very
    // first block taken and lies on the first page.
    void* old = held.blocks[0];
    held.Give(old);
    EXPECT_EQ(held.Take(), old);
}

TEST(BlockPool, ForeignPointersAreRefusedWithoutEffect) {
    BlockPool pool(false, "TestForeign", 16, 4, 4, -2);
    BlockPool other(false, "TestOther", 16, 4, 4, -2);
    Held held(pool);
    Held otherHeld(other);
    held.Take();
    held.Take();
    void* otherBlock = otherHeld.Take();
    uint8_t* inside = static_cast<uint8_t*>(held.blocks[0]) + 4;   // not on a block boundary
    alignas(16) uint8_t local[16] = {};

    const uint32_t used = pool.GetUsedBytes();
    // Each pointer is wrong in its own way: memory outside both pools, a live block of another
    // pool with the same block size, an address inside a block, and null. None may change the used
    // bytes or the page count.
    for (void* foreign : {static_cast<void*>(local), otherBlock, static_cast<void*>(inside), static_cast<void*>(nullptr)}) {
        EXPECT_FALSE(pool.Free(foreign));
        EXPECT_EQ(pool.GetUsedBytes(), used);
        EXPECT_EQ(pool.GetPageCount(), 1u);
    }
    // The free list is untouched: the next two blocks are fresh and distinct.
    void* third = held.Take();
    void* fourth = held.Take();
    EXPECT_NE(third, fourth);
    // Each pointer must occur once among all four held blocks, so neither repeats one of the first
    // two.
    for (void* block : {third, fourth})
        EXPECT_EQ(std::count(held.blocks.begin(), held.blocks.end(), block), 1);
    // Word 1 is still 0, so the refused call did not write the free marker into the other pool's
    // block.
    EXPECT_EQ(Word(otherBlock, 1), 0u);
}

TEST(BlockPool, RefusesRequestsLargerThanItsBlocks) {
    BlockPool pool(false, "TestLarge", 16, 2, 2, -2);
    // One byte over the block size yields null and counts nothing as used. Size 0 still gets a
    // block, and the second argument may be null.
    EXPECT_EQ(pool.Alloc(17, "test"), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    void* block = pool.Alloc(0, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(pool.Free(block));
}

TEST(BlockPool, PoolThatNeverGrowsOverflowsToTheEngineHeap) {
    BlockPool pool(false, "TestFixed", 32, 2, 0, -3);
    Held held(pool);
    held.Take();
    held.Take();
    // Read after both page blocks are taken, so the difference below is the overflow block alone:
    // exactly 32 bytes, with no header or rounding counted.
    const uint64_t heapBefore = EngineHeap::GetBytesInUse();
    void* overflow = pool.Alloc(32, "test");
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(EngineHeap::GetSize(overflow), 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overflow) % 16, 0u);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore + 32);
    // The same Free takes back page blocks and overflow blocks, so a caller need not know where a
    // block came from.
    EXPECT_TRUE(pool.Free(overflow));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), heapBefore);
}

TEST(BlockPool, ReleasingEmptyPagesKeepsTheFirstPage) {
    BlockPool pool(false, "TestRelease", 16, 2, 2, -2);
    Held held(pool);
    for (int i = 0; i < 6; ++i)
        held.Take();
    ASSERT_EQ(pool.GetPageCount(), 3u);
    // Copied because Give erases entries from held.blocks. With two blocks to a page, entries 0-1,
    // 2-3 and 4-5 lie on the first, second and third page.
    std::vector<void*> firstPage(held.blocks.begin(), held.blocks.begin() + 2);

    // One block still in use keeps its page.
    held.Give(held.blocks[2]);
    // Each erase shifts the list, so the three calls free the original entries 2, 3 and 4. The
    // second page is then empty and can go, while entry 5 keeps the third: two pages with 2 * 16
    // bytes each remain.
    held.Give(held.blocks[2]);
    held.Give(held.blocks[2]);
    BlockPool::ReleaseAllEmptyPages();
    EXPECT_EQ(pool.GetPageCount(), 2u);
    EXPECT_EQ(pool.GetCapacityBytes(), 4u * 16u);

    held.Give(held.blocks[2]);
    held.Give(firstPage[0]);
    held.Give(firstPage[1]);
    const uint64_t heapBefore = EngineHeap::GetBytesInUse();
    // Both remaining pages are empty now, yet just the grown one goes. The drop in heap use shows
    // that its memory went back to the engine heap.
    BlockPool::ReleaseAllEmptyPages();
    EXPECT_EQ(pool.GetPageCount(), 1u);
    EXPECT_EQ(pool.GetCapacityBytes(), 2u * 16u);
    EXPECT_LT(EngineHeap::GetBytesInUse(), heapBefore);

    // The first page serves again, and a later growth still works.
    void* again = held.Take();
    EXPECT_TRUE(again == firstPage[0] || again == firstPage[1]);
    held.Take();
    ASSERT_NE(held.Take(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 2u);
}

TEST(BlockPool, BlocksCarryTheFreeMarkerOnlyWhileFree) {
    BlockPool pool(false, "TestMarker", 12, 3, 3, -2);
    void* a = pool.Alloc(12, "test");
    void* b = pool.Alloc(12, "test");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Word(a, 1), 0u);
    EXPECT_EQ(Word(b, 1), 0u);

    ASSERT_TRUE(pool.Free(a));
    // The marker is written by Free itself and does not wait for the block to reach its page.
    EXPECT_EQ(Word(a, 1), BlockPool::kFreeMarker);
    ASSERT_TRUE(pool.Free(b));
    EXPECT_EQ(Word(b, 1), BlockPool::kFreeMarker);
    // Freed blocks wait in the thread's cache; back on the page, the last
    // freed heads the list.
    pool.ReleaseEmptyPages();
    // Links are zero-based block indexes within the page, so 0 in b names the first block and does
    // not end the list. The blocks go back in the order they were freed: a is linked in front of
    // index 2, then b in front of a.
    EXPECT_EQ(Word(a, 0), 2u);   // links to the never-used third block
    EXPECT_EQ(Word(b, 0), 0u);   // links to a
    EXPECT_EQ(pool.Alloc(12, "test"), b);
    EXPECT_EQ(pool.Alloc(12, "test"), a);
    // The third block, handed out last, is the next one in the page.
    uint8_t* const c = static_cast<uint8_t*>(pool.Alloc(12, "test"));
    // With a, b and c at indexes 0, 1 and 2, one block size of 12 bytes separates b from c.
    EXPECT_EQ(c, static_cast<uint8_t*>(b) + 12);
    EXPECT_EQ(Word(c, 1), 0u);
    EXPECT_TRUE(pool.Free(c));
    EXPECT_EQ(Word(c, 1), BlockPool::kFreeMarker);
    EXPECT_TRUE(pool.Free(a));
    EXPECT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

// Pages of the OS that hold part of [begin, end) and are in memory.
size_t ResidentPages(const uint8_t* begin, const uint8_t* end) {
    // Rounds the start up and the end down to page boundaries, since mincore needs an aligned
    // start; pages that the range covers just in part are left out. With 4096-byte pages, a start
    // of 0x1010 becomes 0x2000.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) / page * page;
    if (last <= first)
        return 0;
    std::vector<unsigned char> resident((last - first) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), last - first, resident.data()), 0);
    // mincore fills one byte per page, of which bit 0 says whether the page is in memory. The
    // other bits carry no promised meaning, hence the mask.
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char flag) { return flag & 1; }));
}

// A new pool writes nothing into its first page: the blocks it never handed
// out stay out of memory, however large the page.
TEST(BlockPool, FirstPageStaysUntouchedUntilItsBlocksAreHandedOut) {
    // 16384 blocks of 64 bytes make 1 MiB, or 256 pages of 4096 bytes. Writing even one link into
    // each block would bring all of them into memory, far beyond the limit of 4 below.
    constexpr int32_t kBlocks = 16384;
    constexpr int32_t kBlockSize = 64;
    BlockPool pool(false, "TestUntouched", kBlockSize, kBlocks, 0, -2);
    Held held(pool);
    uint8_t* const first = static_cast<uint8_t*>(held.Take());
    ASSERT_NE(first, nullptr);
    const uint8_t* const end = first + size_t(kBlocks) * kBlockSize;
    // A refill batch and what the allocator itself writes at the start.
    EXPECT_LE(ResidentPages(first, end), 4u);
    EXPECT_EQ(pool.GetCapacityBytes(), uint32_t(kBlocks * kBlockSize));
    // Blocks that were never used come out in address order, so block i lies i * 64 bytes after
    // the first; a gap or a repeat fails at once.
    for (int32_t i = 1; i < kBlocks; ++i)
        ASSERT_EQ(held.Take(), first + size_t(i) * kBlockSize);
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

// The leak checker reads a large page only as far as its blocks were handed
// out, yet a heap object whose one pointer sits in a used block is no leak,
// wherever the block lies: first, past the stretch the checker was first
// shown, and last.
TEST(BlockPool, HeapObjectHeldOnlyFromABlockIsNoLeak) {
#if ENGINE_ADDRESS_SANITIZER
    constexpr int32_t kBlocks = 16384;
    constexpr int32_t kBlockSize = 64;
    BlockPool pool(false, "TestLeakScan", kBlockSize, kBlocks, 0, -2);
    Held held(pool);
    // The indexes put the pointer in the first block, 3000 * 64 = 192,000 bytes into the page, and
    // in the last block. The loop below takes just enough blocks to reach each index, so the used
    // stretch grows between checks.
    for (const int32_t index : {0, 3000, kBlocks - 1}) {
        while (held.blocks.size() <= size_t(index))
            ASSERT_NE(held.Take(), nullptr);
        auto* const slot = static_cast<int**>(held.blocks[size_t(index)]) + 1;
        // Made on a thread that ends, so no stack or register keeps a copy.
        std::thread([slot, index] { *slot = new int(index); }).join();
        // This form of the check lets the process go on and returns nonzero when it finds a leak.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "block " << index;
        // Deleted before the next round, so each check depends on one slot alone.
        delete *slot;
    }
#else
    GTEST_SKIP() << "needs the leak checker";
#endif
}

TEST(BlockPool, WeakPointerSlotsFitTheirBlocks) {
    BlockPool* pool = WeakPointerSlot::GetPool();
    ASSERT_EQ(pool, BlockPool::FindByName("WeakPointerSlot"));
    EXPECT_EQ(pool->GetBlockSize(), int32_t(sizeof(WeakPointerSlot)));
    // Other code in the process can hold slots of this shared pool, so used bytes are compared
    // with a starting value instead of 0.
    const uint32_t used = pool->GetUsedBytes();
    WeakPointerSlot* slot = WeakPointerSlot::Alloc(sizeof(WeakPointerSlot));
    ASSERT_NE(slot, nullptr);
    slot->object = nullptr;
    slot->count = 1;
    EXPECT_EQ(pool->GetUsedBytes(), used + uint32_t(pool->GetBlockSize()));
    EXPECT_TRUE(WeakPointerSlot::Free(slot));
    EXPECT_EQ(pool->GetUsedBytes(), used);
}

// Several threads allocate, stamp, check and free blocks while another gives
// back empty pages: no block may be handed out twice or lost.
TEST(BlockPool, ConcurrentAllocFreeAndReleaseStayConsistent) {
    BlockPool pool(false, "TestConcurrent", 32, 16, 8, -2);
    constexpr int kThreads = 4;
    constexpr int kRounds = 10000;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    std::thread releaser([&] {
        while (!stop.load()) {
            pool.ReleaseEmptyPages();
            BlockPool::ReleaseAllEmptyPages();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<uint64_t*> held;
            for (int round = 0; round < kRounds; ++round) {
                // The target swings between 0 and 23, which moves blocks in bursts of varying
                // size. Thread 0 wants 21 blocks in round 3 and then drains to 10; in round 4 it
                // wants 4, allocates nothing and drains to 2.
                const size_t want = size_t(round * 7 + t) % 24;
                while (held.size() < want) {
                    auto* block = static_cast<uint64_t*>(pool.Alloc(32, "test"));
                    if (!block) {
                        ++failures;
                        break;
                    }
                    // The thread number fills the upper 32 bits and the round the lower, so a
                    // block that a second thread wrote to shows a foreign number. Word w holds
                    // stamp + w, so a partly overwritten block fails too.
                    const uint64_t stamp = (uint64_t(t) << 32) | uint64_t(round);
                    for (int w = 0; w < 4; ++w)
                        block[w] = stamp + w;
                    held.push_back(block);
                }
                while (held.size() > want / 2) {
                    uint64_t* block = held.back();
                    held.pop_back();
                    // Words 0 and 1 are checked before the free overwrites them.
                    const uint64_t stamp = block[0];
                    for (int w = 0; w < 4; ++w) {
                        if (block[w] != stamp + w || (stamp >> 32) != uint64_t(t))
                            ++failures;
                    }
                    if (!pool.Free(block))
                        ++failures;
                }
            }
            for (uint64_t* block : held) {
                if (!pool.Free(block))
                    ++failures;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // Set after the workers have joined, so empty pages are being released during their whole run.
    stop = true;
    releaser.join();

    EXPECT_EQ(failures.load(), 0);
    ExpectOnlyTheFirstPageAllFree(pool);
}

TEST(BlockPool, PointersOffBlockStartsAreRefusedInEveryPage) {
    BlockPool pool(false, "TestOffsets", 24, 2, 2, -2);
    Held held(pool);
    for (int i = 0; i < 6; ++i)
        held.Take();
    ASSERT_EQ(pool.GetPageCount(), 3u);
    // Either of the two blocks may have the lower address, and the offsets below count from the
    // real start of the page.
    uint8_t* const first = static_cast<uint8_t*>(std::min(held.blocks[0], held.blocks[1]));
    uint8_t* const grown = static_cast<uint8_t*>(held.blocks[2]);
    uint8_t* const last = static_cast<uint8_t*>(held.blocks[4]);

    // The released page's blocks are freed and given back; its old storage is
    // no longer the pool's.
    held.Give(held.blocks[4]);
    // The former entry 5 has moved to place 4, so this call empties the third page.
    held.Give(held.blocks[4]);
    BlockPool::ReleaseAllEmptyPages();
    ASSERT_EQ(pool.GetPageCount(), 2u);

    const uint32_t used = pool.GetUsedBytes();
    // Offsets 1, 8 and 23 fall inside the first block, and 2 * 24 = 48 is the first address past
    // the two-block page. The grown page is probed inside a block, and last was a valid block
    // until its page was released.
    for (uint8_t* refused : {first + 1, first + 8, first + 23, first + 2 * 24, grown + 4, grown + 12, last}) {
        EXPECT_FALSE(pool.Free(refused));
        EXPECT_EQ(pool.GetUsedBytes(), used);
        EXPECT_EQ(pool.GetPageCount(), 2u);
    }

    // A pool that never grows refuses them too, though it takes any pointer
    // outside its pages as an overflow block.
    BlockPool fixed(false, "TestFixedOffsets", 32, 2, 0, -3);
    uint8_t* const block = static_cast<uint8_t*>(fixed.Alloc(32, "test"));
    ASSERT_NE(block, nullptr);
    // This address is within the page but off a block start. It must be told apart from an
    // overflow block, or the middle of a page would be passed to the heap as if it were a heap
    // block.
    EXPECT_FALSE(fixed.Free(block + 4));
    EXPECT_EQ(fixed.GetUsedBytes(), 32u);
    EXPECT_TRUE(fixed.Free(block));
    EXPECT_EQ(fixed.GetUsedBytes(), 0u);
}

TEST(BlockPool, BlockFreedOnAnotherThreadIsReusedThere) {
    BlockPool pool(false, "TestCrossThread", 32, 8, 8, -2);
    void* const block = pool.Alloc(32, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), 32u);
    std::thread([&] {
        // The block was taken on the main thread but lands in this thread's cache, which is why
        // the next Alloc here returns the same address. Used bytes still follow each step: 32, 0,
        // then 32 again.
        EXPECT_TRUE(pool.Free(block));
        EXPECT_EQ(Word(block, 1), BlockPool::kFreeMarker);
        EXPECT_EQ(pool.GetUsedBytes(), 0u);
        EXPECT_EQ(pool.Alloc(32, "test"), block);
        EXPECT_EQ(pool.GetUsedBytes(), 32u);
        EXPECT_TRUE(pool.Free(block));
    }).join();
    // The ended thread gave the block back to the page.
    EXPECT_EQ(ExpectOnlyTheFirstPageAllFree(pool).count(block), 1u);
}

TEST(BlockPool, EndingThreadReturnsEveryCachedBlock) {
    BlockPool runTime(false, "TestThreadEnd", 16, 64, 32, -2);
    for (BlockPool* pool : {&runTime, BlockPool::FindByName("Block64"), BlockPool::FindByName("Block512")}) {
        SCOPED_TRACE(pool->GetName());
        // Two of these pools are shared by the process. Clearing this thread's cache and the empty
        // pages first gives a steady baseline; otherwise the release at the end could leave fewer
        // pages than were counted here.
        pool->ReleaseEmptyPages();
        const uint32_t used = pool->GetUsedBytes();
        const uint32_t pages = pool->GetPageCount();
        std::thread([pool] {
            // Enough blocks to refill, overflow and flush the thread's cache several times.
            std::vector<void*> blocks;
            // 150 blocks exceed the run-time pool's first page of 64, so it grows by three pages
            // of 32 to a capacity of 160. Freeing the even entries before the odd ones returns the
            // blocks in another order than they came.
            for (int i = 0; i < 150; ++i)
                blocks.push_back(pool->Alloc(uint32_t(pool->GetBlockSize()), "test"));
            for (size_t i = 0; i < blocks.size(); i += 2)
                EXPECT_TRUE(pool->Free(blocks[i]));
            for (size_t i = 1; i < blocks.size(); i += 2)
                EXPECT_TRUE(pool->Free(blocks[i]));
        }).join();
        EXPECT_EQ(pool->GetUsedBytes(), used);
        // Every block is back on its page: the pages grown for the thread go.
        pool->ReleaseEmptyPages();
        EXPECT_EQ(pool->GetPageCount(), pages);
    }
}

TEST(BlockPool, UsedBytesAreExactWhileThreadsHoldAndCacheBlocks) {
    BlockPool pool(false, "TestUsedBytes", 40, 16, 16, -2);
    constexpr int kThreads = 4;
    std::latch holding(kThreads);
    std::latch checked(1);
    std::vector<std::thread> threads;
    uint32_t expected = 0;
    for (int t = 0; t < kThreads; ++t) {
        // The counts are 25, 35, 45 and 55. Each thread keeps its even entries, that is 13, 18, 23
        // and 28 blocks, so 82 * 40 = 3280 bytes are expected in all.
        const int count = 10 * t + 25;   // some threads hold more than a cache's worth
        expected += uint32_t((count + 1) / 2) * 40u;
        threads.emplace_back([&, count] {
            std::vector<void*> blocks;
            for (int i = 0; i < count; ++i)
                blocks.push_back(pool.Alloc(40, "test"));
            std::vector<void*> kept;
            for (int i = 0; i < count; ++i) {
                if (i % 2 == 0)
                    kept.push_back(blocks[size_t(i)]);
                else
                    EXPECT_TRUE(pool.Free(blocks[size_t(i)]));
            }
            // The two latches hold the workers still, with some blocks in use and others freed,
            // while the main thread reads the count. Without them the kept blocks could be freed
            // before the comparison.
            holding.count_down();
            checked.wait();
            for (void* block : kept)
                EXPECT_TRUE(pool.Free(block));
        });
    }
    holding.wait();
    EXPECT_EQ(pool.GetUsedBytes(), expected);
    EXPECT_GE(pool.GetCapacityBytes(), expected);
    checked.count_down();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
}

TEST(BlockPool, PagesOfBlocksCachedByAnotherThreadStayUntilItEnds) {
    BlockPool pool(false, "TestForeignCache", 16, 4, 4, -2);
    std::latch cached(1);
    std::latch released(1);
    std::thread worker([&] {
        std::vector<void*> blocks;
        // Eight blocks need the first page of four and one grown page. They are all freed on this
        // thread, which then waits so that its cache stays alive.
        for (int i = 0; i < 8; ++i)
            blocks.push_back(pool.Alloc(16, "test"));
        for (void* block : blocks)
            EXPECT_TRUE(pool.Free(block));
        cached.count_down();
        released.wait();
    });
    cached.wait();
    // Used bytes are already 0, because a cached block counts as free. The release that follows
    // runs on the main thread and does not reach into the worker's cache.
    EXPECT_EQ(pool.GetUsedBytes(), 0u);
    BlockPool::ReleaseAllEmptyPages();
    EXPECT_EQ(pool.GetPageCount(), 2u);   // the worker's cache still holds the second page's blocks
    released.count_down();
    worker.join();
    BlockPool::ReleaseAllEmptyPages();
    EXPECT_EQ(pool.GetPageCount(), 1u);
}

// A run-time pool destroyed while another thread caches its blocks: that
// thread's cache forgets them, a pool made afterwards (likely on the same
// cache slot) serves only its own blocks there, and the thread ends cleanly.
TEST(BlockPool, DestroyedPoolLeavesNoBlockInAnotherThreadsCache) {
    auto doomed = std::make_unique<BlockPool>(false, "TestDoomed", 48, 8, 8, -2);
    std::unique_ptr<BlockPool> replacement;
    std::latch cached(1);
    std::latch replaced(1);
    std::thread worker([&] {
        void* a = doomed->Alloc(48, "test");
        void* b = doomed->Alloc(48, "test");
        EXPECT_TRUE(doomed->Free(a));
        EXPECT_TRUE(doomed->Free(b));
        cached.count_down();
        // Waiting here keeps this thread and its cache alive while the old pool is destroyed. The
        // latch also orders the assignment of replacement before its first use below.
        replaced.wait();
        std::set<void*> seen;
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(seen.insert(replacement->Alloc(48, "test")).second);
        // Eight blocks fill the replacement's one page exactly. A block left over from the
        // destroyed pool would lie outside that page, and the Free calls below would refuse it.
        EXPECT_EQ(replacement->GetUsedBytes(), 8u * 48u);
        EXPECT_EQ(replacement->GetPageCount(), 1u);
        for (void* block : seen)
            EXPECT_TRUE(replacement->Free(block));
    });
    cached.wait();
    doomed.reset();
    replacement = std::make_unique<BlockPool>(false, "TestReplacement", 48, 8, 8, -2);
    replaced.count_down();
    worker.join();
    ExpectOnlyTheFirstPageAllFree(*replacement);
}

// Pools past the cache slots take the locked path; both kinds behave alike.
TEST(BlockPool, PoolsBeyondTheCacheSlotsBehaveTheSame) {
    // The pools are kept alive together, since destroying each one before making the next could
    // free its cache slot for reuse, and the slots would not run out.
    std::vector<std::unique_ptr<BlockPool>> pools;
    for (int i = 0; i < 40; ++i)
        pools.push_back(std::make_unique<BlockPool>(false, "TestMany", 16, 4, 4, -2));
    for (const auto& pool : pools) {
        Held held(*pool);
        for (int i = 0; i < 5; ++i)
            ASSERT_NE(held.Take(), nullptr);
        EXPECT_EQ(pool->GetPageCount(), 2u);
        EXPECT_EQ(pool->GetUsedBytes(), 5u * 16u);
        void* middle = held.blocks[1];
        held.Give(middle);
        EXPECT_EQ(Word(middle, 1), BlockPool::kFreeMarker);
        EXPECT_EQ(held.Take(), middle);
        EXPECT_EQ(Word(middle, 1), 0u);
        EXPECT_FALSE(pool->Free(static_cast<uint8_t*>(middle) + 4));
        // The last entry is middle, taken again just above. It leaves the list before the other
        // thread frees it, or Held's destructor would free it a second time. Used bytes fall from
        // 80 to 64.
        void* const crossing = held.blocks.back();
        held.blocks.pop_back();
        std::thread([&] { EXPECT_TRUE(pool->Free(crossing)); }).join();
        EXPECT_EQ(pool->GetUsedBytes(), 4u * 16u);
    }
}

// Threads come and go while they allocate, stamp, pass blocks to each other,
// check and free them, and another thread gives back empty pages: a block
// handed out twice or freed into the wrong place breaks a stamp.
TEST(BlockPool, StressWithCrossThreadFreesAndThreadTurnover) {
    BlockPool pool(false, "TestStress", 48, 64, 32, -2);
    constexpr int kWaves = 6;
    constexpr int kThreadsPerWave = 4;
    constexpr int kRounds = 10000;
    constexpr size_t kMailboxes = 64;
    constexpr int kWords = 48 / sizeof(uint64_t);
    std::atomic<uint64_t*> mailboxes[kMailboxes] = {};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    auto stamp = [](uint64_t* block, uint64_t tag) {
        for (int w = 0; w < kWords; ++w)
            block[w] = tag + uint64_t(w);
    };
    auto checkAndFree = [&](uint64_t* block) {
        // Word 0 serves as the reference, because the thread that frees a block need not be the
        // one that stamped it. The words are read before Free, which writes its link and marker
        // over the start of the block.
        const uint64_t tag = block[0];
        for (int w = 0; w < kWords; ++w) {
            if (block[w] != tag + uint64_t(w))
                ++failures;
        }
        if (!pool.Free(block))
            ++failures;
    };

    std::thread releaser([&] {
        while (!stop.load()) {
            pool.ReleaseEmptyPages();
            BlockPool::ReleaseAllEmptyPages();
            // The used bytes must fit the capacity at every sample, even while pages come and go.
            if (pool.GetUsedBytes() > pool.GetCapacityBytes())
                ++failures;
            std::this_thread::yield();
        }
    });
    // Each wave is joined before the next starts, so ending threads hand back their cached blocks
    // while the releaser is still running, and the next wave begins with new threads.
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreadsPerWave; ++t) {
            const uint64_t id = uint64_t(wave * kThreadsPerWave + t + 1);
            workers.emplace_back([&, id] {
                // Seeding with the id gives each thread the same sequence of random numbers on
                // every run, though the interleaving of the threads still varies.
                std::mt19937 random{uint32_t(id)};
                std::vector<uint64_t*> held;
                uint64_t serial = 0;
                for (int round = 0; round < kRounds; ++round) {
                    const uint32_t choice = random() % 8;
                    // An empty list forces an allocation, so held.back() is valid in the other two
                    // branches.
                    if (choice < 4 || held.empty()) {
                        auto* block = static_cast<uint64_t*>(pool.Alloc(48, "test"));
                        if (!block || Word(block, 1) != 0) {
                            ++failures;
                            continue;
                        }
                        // The id starts at bit 40 and the serial at bit 8, so no two allocations
                        // share a tag, and the low 8 bits leave room for word numbers 0 to 5. A
                        // serial of at most 10000 takes 14 bits, so shifted by 8 it ends well
                        // below the id.
                        stamp(block, (id << 40) | (++serial << 8));
                        held.push_back(block);
                    } else if (choice < 6) {
                        checkAndFree(held.back());
                        held.pop_back();
                    } else {
                        // Swap a block with whatever another thread left in a mailbox.
                        uint64_t* given = held.back();
                        held.pop_back();
                        // The exchange passes ownership in one atomic step: the given block now
                        // belongs to the mailbox and the taken one to this thread, so neither has
                        // two owners. Its default memory order also makes the stamp visible to
                        // whichever thread takes the block.
                        uint64_t* taken = mailboxes[random() % kMailboxes].exchange(given);
                        if (taken)
                            checkAndFree(taken);
                    }
                }
                for (uint64_t* block : held)
                    checkAndFree(block);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    // Blocks still in mailboxes have no other owner once the last wave has ended. They are freed
    // here, because the final check expects 0 used bytes; its page release then clears them from
    // this thread's cache.
    for (std::atomic<uint64_t*>& mailbox : mailboxes) {
        if (uint64_t* block = mailbox.exchange(nullptr))
            checkAndFree(block);
    }
    stop = true;
    releaser.join();

    EXPECT_EQ(failures.load(), 0);
    ExpectOnlyTheFirstPageAllFree(pool);
}

} // namespace
