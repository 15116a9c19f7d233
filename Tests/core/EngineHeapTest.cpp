/*
 * Checks EngineHeap through its public calls and through the header stored in front of each heap
 * block. HeaderOf, RawStartOf and RawDistance turn a user pointer into that bookkeeping,
 * ExpectHeader checks it, and Fill with HasFill show whether the contents survive a call. The byte
 * count is shared by the whole process, so the tests take a reading first and compare differences
 * instead of absolute values. Page storage is checked through its contents and the count alone,
 * without the header helpers.
 */
#include "GameEngine/core/EngineHeap.h"

#include "GameEngine/core/Sanitizers.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The ull suffix keeps the arithmetic in 64 bits; a budget row such as 128 * 1024 * kGiB is 2^47
// and would not fit in 32.
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;

// The header ends exactly where the user area begins, so stepping back by its size finds it. The
// pointer must be a live, non-null heap block, since the bytes in front of it are read.
const HeapBlockHeader& HeaderOf(const void* block) {
    return *reinterpret_cast<const HeapBlockHeader*>(static_cast<const uint8_t*>(block) - sizeof(HeapBlockHeader));
}

// rawOffset counts bytes from the header's own start, not from the user pointer, and is zero or
// negative, so adding it steps back to the raw block.
const uint8_t* RawStartOf(const void* block) {
    const HeapBlockHeader& header = HeaderOf(block);
    return reinterpret_cast<const uint8_t*>(&header) + header.rawOffset;
}

// Distance from the raw block start to the user pointer.
size_t RawDistance(const void* block) {
    return static_cast<const uint8_t*>(block) - RawStartOf(block);
}

// Takes the size and alignment that the block should have recorded. The alignment must not be
// zero, because it is used as a divisor.
void ExpectHeader(const void* block, uint32_t size, uint32_t alignment) {
    const HeapBlockHeader& header = HeaderOf(block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    EXPECT_EQ(header.size, size);
    EXPECT_EQ(header.alignment, alignment);
    EXPECT_EQ(header.magic, EngineHeap::kMagic);
    EXPECT_LE(header.rawOffset, 0);
    // The header lies inside the raw block and the user area ends within it.
    EXPECT_GE(RawDistance(block), sizeof(HeapBlockHeader));
    // Padding is bounded by the alignment: at 32 the user pointer lies at most 47 bytes past the
    // raw start.
    EXPECT_LE(RawDistance(block), size_t(alignment) + 15);
}

// Byte i holds seed + i * 7 modulo 256, so seed 3 gives 3, 10, 17. As 7 is odd, the pattern
// repeats only after 256 bytes, and data copied to a slightly wrong offset shows up. Size 0 writes
// nothing.
void Fill(void* block, uint32_t size, uint8_t seed) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
}

// The pattern does not depend on the size, so a prefix of a larger filled block can be checked by
// passing the smaller size. Size 0 gives true.
bool HasFill(const void* block, uint32_t size, uint8_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i) {
        if (bytes[i] != uint8_t(seed + i * 7))
            return false;
    }
    return true;
}

TEST(EngineHeap, AlignedBlocksCarryAnIntactHeader) {
    for (const uint32_t alignment : {1u, 4u, 16u, 32u}) {
        for (const uint32_t size : {0u, 1u, 13u, 100u, 4096u}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            void* block = EngineHeap::Alloc(size, alignment);
            ASSERT_NE(block, nullptr);
            Fill(block, size, 3);   // the whole user area is writable
            // Checked after the fill, so a user area overlapping the header would show as damaged
            // fields.
            ExpectHeader(block, size, alignment);
            EXPECT_EQ(EngineHeap::GetSize(block), size);
            EngineHeap::Free(block);
        }
    }
}

// Both blocks are held at once; otherwise the second could rightly reuse the address of the first.
TEST(EngineHeap, ZeroSizedBlocksAreDistinctAndAligned) {
    void* first = EngineHeap::Alloc(0, 16);
    void* second = EngineHeap::Alloc(0, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ExpectHeader(first, 0, 16);
    ExpectHeader(second, 0, 16);
    EngineHeap::Free(first);
    EngineHeap::Free(second);
}

TEST(EngineHeap, NullIsIgnoredOrGivesANewBlock) {
    const uint64_t before = EngineHeap::GetBytesInUse();
    EngineHeap::Free(nullptr);
    EXPECT_EQ(EngineHeap::GetSize(nullptr), 0u);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);

    // Realloc takes no alignment. With a null pointer there is no old header to supply one, and
    // the new block records 4.
    void* block = EngineHeap::Realloc(nullptr, 24);
    ASSERT_NE(block, nullptr);
    ExpectHeader(block, 24, 4);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before + 24);
    EngineHeap::Free(block);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

TEST(EngineHeap, TaggedAllocationBehavesAsPlain) {
    void* block = EngineHeap::AllocTagged(eTextureAlloc, 40, 32);
    ASSERT_NE(block, nullptr);
    ExpectHeader(block, 40, 32);
    EngineHeap::Free(block);
}

TEST(EngineHeap, ReallocKeepsBytesAndAlignmentWhenTheRawBlockMoves) {
    // With alignment 32 the header sits 16 or 32 bytes past the raw start,
    // depending on the raw block's address; growing a small block a lot moves
    // it, often to the other phase. Try until both a move and a phase change
    // have been seen, checking bytes and header every time.
    constexpr uint32_t kAlignment = 32;
    bool sawMove = false;
    bool sawPhaseChange = false;
    std::vector<void*> spacers;
    // Ends as soon as both flags are set, and after 200 attempts at the latest, because the
    // addresses are up to the C allocator.
    for (int attempt = 0; attempt < 200 && !(sawMove && sawPhaseChange); ++attempt) {
        // Runs through 8 to 47 bytes, so that attempts ask for different raw sizes.
        const uint32_t smallSize = 8 + uint32_t(attempt % 40);
        void* block = EngineHeap::Alloc(smallSize, kAlignment);
        ASSERT_NE(block, nullptr);
        // Keeps the next raw block from growing in place.
        spacers.push_back(EngineHeap::Alloc(8, 16));
        Fill(block, smallSize, uint8_t(attempt));
        // Noted before Realloc, which may release the old block; afterwards the address is only
        // compared, not read.
        const uint8_t* oldRaw = RawStartOf(block);
        const size_t oldDistance = RawDistance(block);

        const uint32_t bigSize = 256 * 1024 + uint32_t(attempt) * 16;
        void* grown = EngineHeap::Realloc(block, bigSize);
        ASSERT_NE(grown, nullptr);
        ExpectHeader(grown, bigSize, kAlignment);
        ASSERT_TRUE(HasFill(grown, smallSize, uint8_t(attempt)));
        // Writes the whole grown area, not just the kept prefix. This is also the pattern that the
        // check after the shrink looks for.
        Fill(grown, bigSize, 1);
        sawMove |= RawStartOf(grown) != oldRaw;
        const size_t grownDistance = RawDistance(grown);
        sawPhaseChange |= grownDistance != oldDistance;

        // Shrinking back may move it again; the prefix survives.
        void* shrunk = EngineHeap::Realloc(grown, smallSize);
        ASSERT_NE(shrunk, nullptr);
        ExpectHeader(shrunk, smallSize, kAlignment);
        EXPECT_TRUE(HasFill(shrunk, smallSize, 1));
        sawPhaseChange |= RawDistance(shrunk) != grownDistance;
        EngineHeap::Free(shrunk);
    }
    for (void* spacer : spacers)
        EngineHeap::Free(spacer);
    EXPECT_TRUE(sawMove);
    // glibc and the ASan allocator both hand out both phases; a C allocator
    // that never does cannot show the case.
    if (!sawPhaseChange)
        GTEST_SKIP() << "the C allocator never moved a block to another alignment phase";
}

// Size 0 does not free the block as it may with C realloc: the caller gets a live block that still
// has its alignment of 16 and must still be freed.
TEST(EngineHeap, ReallocToZeroKeepsABlockOfSizeZero) {
    void* block = EngineHeap::Alloc(64, 16);
    ASSERT_NE(block, nullptr);
    // Read after Alloc, so it already includes the 64 bytes that the Realloc gives back.
    const uint64_t before = EngineHeap::GetBytesInUse();
    void* empty = EngineHeap::Realloc(block, 0);
    ASSERT_NE(empty, nullptr);
    ExpectHeader(empty, 0, 16);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before - 64);
    EngineHeap::Free(empty);
}

TEST(EngineHeap, BytesInUseFollowsSuccessesOnly) {
    const uint64_t start = EngineHeap::GetBytesInUse();
    void* block = EngineHeap::Alloc(100, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start + 100);

    // Makes a single heap request fail. The Alloc below uses it up, so the failure has to be set
    // up again before the Realloc.
    Win32::InjectHeapFailures(1);
    EXPECT_EQ(EngineHeap::Alloc(50, 16), nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start + 100);

    Fill(block, 100, 9);
    Win32::InjectHeapFailures(1);
    EXPECT_EQ(EngineHeap::Realloc(block, 5000), nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start + 100);
    // The old block is still whole and usable.
    ExpectHeader(block, 100, 16);
    EXPECT_TRUE(HasFill(block, 100, 9));

    // The same request succeeds now that no failure is pending. The count moves by the difference
    // of 4900, from start + 100 to start + 5000.
    void* grown = EngineHeap::Realloc(block, 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start + 5000);
    EngineHeap::Free(grown);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start);
}

// Page storage reads as zero, counts like a block of its size and, under
// AddressSanitizer, is fenced on both sides as a heap block is.
TEST(EngineHeap, PagesCountAsABlockAndAreFencedLikeOne) {
    // 64 KiB is a whole number of 4 KiB pages; the other two sizes are not, the last running 8
    // bytes past 1 MiB.
    for (const uint32_t size : {64u * 1024u, 100000u, uint32_t(kMiB) + 8u}) {
        const uint64_t before = EngineHeap::GetBytesInUse();
        auto* const pages = static_cast<uint8_t*>(EngineHeap::AllocPages(ePoolAlloc, size));
        ASSERT_NE(pages, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % 32, 0u) << size;
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before + size) << size;
        // The OR is zero only if the first, middle and last bytes are all zero.
        EXPECT_EQ(pages[0] | pages[size / 2] | pages[size - 1], 0) << size;
#if ENGINE_ADDRESS_SANITIZER
        EXPECT_TRUE(__asan_address_is_poisoned(pages - 1)) << size;
        EXPECT_TRUE(__asan_address_is_poisoned(pages + size)) << size;
        EXPECT_FALSE(__asan_address_is_poisoned(pages + size - 1)) << size;
#endif
        // The caller hands the size back. ExtendLeakScan was not called for these pages, so the
        // last argument is 0; the leak scan test passes its final view, kSize.
        EngineHeap::FreePages(pages, size, 0);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before) << size;
    }
}

// The leak checker's view of page storage covers what is used, grows by at
// least doubling from 64 KiB and never passes the storage's end. Each row
// starts from the view the previous one answered.
TEST(EngineHeap, LeakScanOfPagesCoversWhatIsUsed) {
    // Not a power of two, so that the last doubling would overshoot and has to be cut.
    constexpr uint32_t kSize = 300000;
    void* const pages = EngineHeap::AllocPages(ePoolAlloc, kSize);
    ASSERT_NE(pages, nullptr);
#if ENGINE_ADDRESS_SANITIZER
    struct Row { uint32_t scanned, used, expected; };
    // A view that already covers the used bytes stays as it is. One byte more, 65537, doubles
    // 65536 to 131072. From 262144 the next doubling would be 524288, which is cut to 300000.
    const Row rows[] = {
        {0, 1, 65536},
        {65536, 65536, 65536},
        {65536, 65537, 131072},
        {131072, 200000, 262144},
        {262144, 262145, kSize},
        {kSize, kSize, kSize},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EngineHeap::ExtendLeakScan(pages, kSize, row.scanned, row.used), row.expected) << row.used;
#else
    // Without AddressSanitizer the first call answers the whole storage, however little is used.
    EXPECT_EQ(EngineHeap::ExtendLeakScan(pages, kSize, 0, 1), kSize);
#endif
    EngineHeap::FreePages(pages, kSize, kSize);
}

TEST(EngineHeap, SizesThatWouldWrapFailWithoutEffect) {
    const uint64_t start = EngineHeap::GetBytesInUse();
    struct Case { uint32_t size; uint32_t alignment; };
    // The extra room for header and padding must not wrap the 32-bit size. At alignment 32,
    // 0xFFFFFFFF - 46 plus 32 + 15 is exactly 2^32, so a wrapped sum would be 0 and look like a
    // tiny request.
    const Case cases[] = {
        {0xFFFFFFFFu, 32}, {0xFFFFFFFFu - 40, 32}, {0xFFFFFFFFu - 46, 32},
        {0xFFFFFFFFu, 1}, {0xFFFFFFF0u, 16}, {0xFFFFFFE0u, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment);
        EXPECT_EQ(EngineHeap::Alloc(c.size, c.alignment), nullptr);
        EXPECT_EQ(EngineHeap::AllocTagged(eMiscAlloc, c.size, c.alignment), nullptr);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), start);
    }

    void* block = EngineHeap::Alloc(32, 32);
    ASSERT_NE(block, nullptr);
    Fill(block, 32, 4);
    // A refused Realloc leaves the old block owned by the caller, with its header, bytes and count
    // unchanged.
    EXPECT_EQ(EngineHeap::Realloc(block, 0xFFFFFFF0u), nullptr);
    ExpectHeader(block, 32, 32);
    EXPECT_TRUE(HasFill(block, 32, 4));
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start + 32);
    EngineHeap::Free(block);
}

TEST(EngineHeap, BudgetRule) {
    struct Case { bool queryOk; uint64_t phys; uint64_t virt; uint32_t budget; };
    // The rows fit one rule: take the smaller of physical and virtual memory, subtract a reserve
    // of 512 MiB, then clamp to 1 GiB at least and 3 GiB at most. With 2 GiB virtual that gives
    // 1.5 GiB; 700 MiB physical leaves 188 MiB and is raised to 1 GiB. A failed query gives the 1
    // GiB floor.
    const Case cases[] = {
        {true, 16 * kGiB, 4 * kGiB, 0xC0000000u},                 // saturates, then clamps to 3 GiB
        {true, 16 * kGiB, 2 * kGiB, 0x60000000u},                 // 1.5 GiB
        {true, 700 * kMiB, 4 * kGiB, 0x40000000u},                // below the floor
        {true, 256 * kMiB, 4 * kGiB, 0x40000000u},                // under the reserve
        {true, 512 * kMiB, 4 * kGiB, 0x40000000u},
        {false, 16 * kGiB, 4 * kGiB, 0x40000000u},                // query failed
        {true, 3 * kGiB, 128 * 1024 * kGiB, 0xA0000000u},          // 2.5 GiB, virtual is larger
        {true, 4 * kGiB - 1, 4 * kGiB, 0xC0000000u},
        {true, 64 * kGiB, 128 * 1024 * kGiB, 0xC0000000u},
        {true, 3 * kGiB + 512 * kMiB, 4 * kGiB, 0xC0000000u},       // exactly 3 GiB after the reserve
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phys " << c.phys << " virtual " << c.virt << " ok " << c.queryOk);
        EXPECT_EQ(EngineHeap::ComputeBudget(c.queryOk, c.phys, c.virt), c.budget);
    }
    // The real budget depends on the machine running the test, so only the clamp limits can be
    // checked.
    const uint32_t budget = EngineHeap::GetBudget();
    EXPECT_GE(budget, 0x40000000u);
    EXPECT_LE(budget, 0xC0000000u);
}

TEST(EngineHeap, CategoryNames) {
    struct Case { int32_t category; const char* name; };
    // Covers both edges: -1 has a name of its own while -2 does not, and 22 is the last named
    // value before 23.
    const Case cases[] = {
        {-1, "eErrorAlloc"}, {0, "eLuaAlloc"}, {7, "eStringAlloc"}, {8, "eUnknownCachedResource"},
        {14, "ePropertySet"}, {22, "eOverhead"}, {23, "Unknown alloc type"},
        {-2, "Unknown alloc type"}, {-3, "Unknown alloc type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(MemoryCategoryName(c.category), c.name) << c.category;
}

// Each thread works on its own blocks and its own failure counter, so the heap is the only thing
// they contend for.
TEST(EngineHeap, ConcurrentUseKeepsTheCountExact) {
    const uint64_t start = EngineHeap::GetBytesInUse();
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // One element per thread needs no lock; the values are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            void* held[8] = {};
            for (int round = 0; round < kRounds; ++round) {
                const int slot = round % 8;
                // Gives 1 to 300, never 0; round 10 in thread 2 asks for 133 bytes.
                const uint32_t size = uint32_t(1 + (round * 13 + t) % 300);
                if (held[slot]) {
                    // The size is not kept beside the pointer, so GetSize has to tell how much was
                    // filled. The seed is the thread number, so bytes written by another thread
                    // would break the pattern.
                    if (!HasFill(held[slot], EngineHeap::GetSize(held[slot]), uint8_t(t)))
                        ++failures[t];
                    // A held block is resized every third round and stays in its slot; in other
                    // rounds it is freed and replaced below.
                    if (round % 3 == 0) {
                        held[slot] = EngineHeap::Realloc(held[slot], size);
                        Fill(held[slot], size, uint8_t(t));
                        continue;
                    }
                    EngineHeap::Free(held[slot]);
                }
                // The slot is round % 8, so even slots get alignment 32 and odd ones 16.
                held[slot] = EngineHeap::Alloc(size, round % 2 ? 16 : 32);
                Fill(held[slot], size, uint8_t(t));
            }
            for (void* block : held)
                EngineHeap::Free(block);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Exact only because all threads have been joined and have freed what they held.
    EXPECT_EQ(EngineHeap::GetBytesInUse(), start);
}

} // namespace
