/*
 * Exercises a C-style pool allocator through its tlsf_* functions and then through the TlsfHeap
 * wrapper. The usual path is to build a fresh pool, make a few calls, and compare the result with
 * two independent views: the block list collected by tlsf_walk_pool and the return values of
 * tlsf_check and tlsf_check_pool. Many expectations are exact block sizes and positions, so the
 * order and sizes of the allocations in a test are part of what it verifies. The last test runs a
 * long pseudo-random workload whose blocks carry recognisable contents. Worked numbers in the
 * comments assume 8-byte words.
 */
#include "GameEngine/core/Tlsf.h"
#include "GameEngine/core/TlsfHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// A copy of one block's state at the time of the walk. It does not follow later calls, so tests
// collect a new list after changing the pool.
struct BlockInfo {
    void* ptr;
    size_t size;
    bool used;
};

// The lambda captures nothing so that it can convert to the C callback type, and the vector
// travels through the `user` argument instead. Blocks are appended in walk order, and the tests
// rely on that order matching their position in the pool: the first allocation from a fresh pool
// is expected at index 0.
std::vector<BlockInfo> BlocksOf(pool_t pool) {
    std::vector<BlockInfo> blocks;
    tlsf_walk_pool(
        pool,
        [](void* ptr, size_t size, int used, void* user) {
            static_cast<std::vector<BlockInfo>*>(user)->push_back({ptr, size, used != 0});
        },
        &blocks);
    return blocks;
}

// Index of the block whose user pointer is `ptr`, or -1.
int IndexOf(const std::vector<BlockInfo>& blocks, const void* ptr) {
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].ptr == ptr)
            return int(i);
    return -1;
}

// Memory from the aligned form of operator new[] must be released with the matching aligned
// delete. The 64 here therefore has to change together with the one in MakeBuffer.
struct AlignedDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
};
using Buffer = std::unique_ptr<uint8_t[], AlignedDelete>;

// Returns uninitialised bytes, so a test must not expect zeros in a block it has not written. The
// 64-byte alignment is well above the word alignment the allocator asks for, so misalignment
// happens only where a test adds an offset.
Buffer MakeBuffer(size_t bytes) {
    return Buffer(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(64))));
}

// A control structure with one pool of `poolBytes` after it.
class TlsfPool {
public:
    // `poolBytes` includes the pool's own overhead, so the first free block is smaller than that:
    // 65536 bytes give one block of 65536 - 16 = 65520. The initialisers run in member declaration
    // order, which is why mBuffer has to stay declared before mTlsf.
    explicit TlsfPool(size_t poolBytes = 64 * 1024)
        : mBuffer(MakeBuffer(tlsf_size() + poolBytes)),
          mTlsf(tlsf_create_with_pool(mBuffer.get(), tlsf_size() + poolBytes)) {}

    tlsf_t tlsf() const { return mTlsf; }
    pool_t pool() const { return tlsf_get_pool(mTlsf); }
    std::vector<BlockInfo> Blocks() const { return BlocksOf(pool()); }
    // Zero means that both the control structure and the physical block chain passed.
    // ChecksReportCorruptedBlocks expects this sum to turn negative on damage.
    int Check() const { return tlsf_check(mTlsf) + tlsf_check_pool(pool()); }

private:
    Buffer mBuffer;
    tlsf_t mTlsf;
};

// Dividing and multiplying back works for alignments that are not powers of two as well. For
// example, 100 with 8 gives 107 / 8 = 13, times 8 = 104. The addition wraps for values close to
// SIZE_MAX, so it is meant for ordinary request sizes.
size_t AlignUp(size_t value, size_t align) { return (value + align - 1) / align * align; }

// Rebuilds the expected text from the library's own limits, so it follows the word size. The lower
// bound is 24 + 16 = 40 and the upper one 2^30 - 8 + 16 = 1073741832. The casts are needed because
// %u reads an unsigned int, not a size_t.
std::string PoolSizeMessage() {
    char text[128];
    std::snprintf(text, sizeof(text), "tlsf_add_pool: Memory size must be between %u and %u bytes.\n",
                  unsigned(tlsf_block_size_min() + tlsf_pool_overhead()),
                  unsigned(tlsf_block_size_max() - tlsf_align_size() + tlsf_pool_overhead()));
    return text;
}

// The size word that precedes a user pointer, for corrupting it on purpose.
size_t& SizeWordOf(void* ptr) {
    // Returned by reference so that callers can edit the live header in place. The corruption
    // cases treat bit 0 as "this block is free" and bit 1 as "the previous block is free", with
    // the size in the bits above.
    return *reinterpret_cast<size_t*>(static_cast<uint8_t*>(ptr) - sizeof(size_t));
}

} // namespace

TEST(Tlsf, WordSizeParameters) {
    // The class scheme is fixed; block bookkeeping scales with the word size.
    EXPECT_EQ(tlsf_align_size(), sizeof(size_t));
    EXPECT_EQ(tlsf_alloc_overhead(), sizeof(size_t));
    EXPECT_EQ(tlsf_block_size_min(), 3 * sizeof(void*));
    EXPECT_EQ(tlsf_pool_overhead(), 2 * sizeof(size_t));
    EXPECT_EQ(tlsf_block_size_max(), size_t(1) << 30);
    // A pool placed directly behind the control structure is aligned only if this size is a
    // multiple of the alignment, and TlsfPool depends on that layout.
    EXPECT_EQ(tlsf_size() % tlsf_align_size(), 0u);
}

TEST(Tlsf, RequestsAreRoundedToAlignedBlocksOfTheMinimumSize) {
    TlsfPool pool;
    const size_t align = tlsf_align_size();
    // The values sit on both sides of the rounding steps. Requests of 1, 7 and 8 all become the
    // minimum of 24, 25 becomes 32, 127 and 128 both give 128, and 129 gives 136.
    for (size_t request : {size_t(1), size_t(7), size_t(8), tlsf_block_size_min(), tlsf_block_size_min() + 1,
                           size_t(100), size_t(127), size_t(128), size_t(129), size_t(1000), size_t(4097)}) {
        void* const p = tlsf_malloc(pool.tlsf(), request);
        ASSERT_NE(p, nullptr) << request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << request;
        EXPECT_EQ(tlsf_block_size(p), std::max(AlignUp(request, align), tlsf_block_size_min())) << request;
    }
    EXPECT_EQ(pool.Check(), 0);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
}

TEST(Tlsf, EmptyAndOversizedRequestsFail) {
    TlsfPool pool;
    const size_t max = tlsf_block_size_max();
    // The limit applies to the rounded size, so max - 1 fails too: 2^30 - 1 rounds up to 2^30,
    // which is already too large. SIZE_MAX covers the case where rounding up would wrap around to
    // a small number.
    for (size_t request : {size_t(0), max - 1, max, max + 1, SIZE_MAX}) {
        EXPECT_EQ(tlsf_malloc(pool.tlsf(), request), nullptr) << request;
        EXPECT_EQ(tlsf_memalign(pool.tlsf(), 64, request), nullptr) << request;
    }
    // 2^40 is a valid power of two, so this must fail for lack of room and not for its form. The
    // shift needs a size_t of 64 bits.
    EXPECT_EQ(tlsf_memalign(pool.tlsf(), size_t(1) << 40, 16), nullptr);
    EXPECT_EQ(tlsf_memalign(pool.tlsf(), 48, 16), nullptr);     // not a power of two
    // A request larger than the pool finds no block.
    EXPECT_EQ(tlsf_malloc(pool.tlsf(), 64 * 1024), nullptr);
    EXPECT_EQ(pool.Check(), 0);
    // A refused request must not split or claim anything, so the pool is still the single free
    // block it started as.
    ASSERT_EQ(pool.Blocks().size(), 1u);
    EXPECT_FALSE(pool.Blocks()[0].used);
}

TEST(Tlsf, PoolSizeLimits) {
    const size_t smallest = tlsf_block_size_min() + tlsf_pool_overhead();
    const size_t largestBlock = tlsf_block_size_max() - tlsf_align_size();
    // Control structure and pool live in separate buffers here, so that tlsf_add_pool can be
    // called repeatedly on a control that has no pool yet.
    Buffer control = MakeBuffer(tlsf_size());
    Buffer memory = MakeBuffer(smallest);
    tlsf_t const tlsf = tlsf_create(control.get());
    ASSERT_NE(tlsf, nullptr);

    struct Case {
        size_t bytes;
        bool accepted;
    };
    // Sizes past the smallest are refused before the memory is touched.
    const Case cases[] = {
        {0, false},
        {smallest - 1, false},
        {largestBlock + tlsf_pool_overhead() + tlsf_align_size(), false},   // a block of exactly 2^30
        {SIZE_MAX, false},
        {smallest, true},
    };
    // The accepted size has to stay last. It is the only case that leaves a pool behind, and the
    // code after the loop works on that pool.
    for (const Case& c : cases) {
        // Capturing has to begin before the call and end before the expectations, so that only the
        // allocator's own message is compared. GoogleTest permits one stdout capture at a time.
        testing::internal::CaptureStdout();
        pool_t const pool = tlsf_add_pool(tlsf, memory.get(), c.bytes);
        const std::string output = testing::internal::GetCapturedStdout();
        if (c.accepted) {
            // The pool handle is the address of the memory itself, which is why memory.get() is
            // passed as a pool below.
            EXPECT_EQ(pool, memory.get());
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(pool, nullptr) << c.bytes;
            EXPECT_EQ(output, PoolSizeMessage()) << c.bytes;
        }
    }
    // The smallest pool holds exactly one minimum block.
    const std::vector<BlockInfo> blocks = BlocksOf(memory.get());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, tlsf_block_size_min());
    // One byte takes the whole 24-byte block because nothing can be split off it, so the next
    // request finds the pool empty.
    void* const p = tlsf_malloc(tlsf, 1);
    EXPECT_EQ(p, blocks[0].ptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 1), nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    EXPECT_EQ(tlsf_check_pool(memory.get()), 0);
    tlsf_free(tlsf, p);
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

TEST(Tlsf, LargestPoolIsAcceptedAndUsable) {
    // Only the pages of the headers touched are ever committed.
    const size_t bytes = tlsf_block_size_max() - tlsf_align_size() + tlsf_pool_overhead();
    // malloc is enough because its alignment covers the word alignment the allocator requires.
    void* const memory = std::malloc(tlsf_size() + bytes);
    ASSERT_NE(memory, nullptr);
    tlsf_t const tlsf = tlsf_create_with_pool(memory, tlsf_size() + bytes);
    ASSERT_NE(tlsf, nullptr);
    const std::vector<BlockInfo> blocks = BlocksOf(tlsf_get_pool(tlsf));
    ASSERT_EQ(blocks.size(), 1u);
    // The pool overhead is taken from the 2^30 + 8 bytes offered, leaving 2^30 - 8, the largest
    // aligned size below the limit.
    EXPECT_EQ(blocks[0].size, tlsf_block_size_max() - tlsf_align_size());
    // Taking half splits the block, so a header is written about 512 MiB into the pool. This
    // exercises large offsets, and the free that follows has to merge across the same distance.
    void* const p = tlsf_malloc(tlsf, size_t(1) << 29);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    tlsf_free(tlsf, p);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);
    std::free(memory);
}

TEST(Tlsf, MisalignedOrTooSmallMemoryIsRefused) {
    Buffer buffer = MakeBuffer(tlsf_size() + 256);
    char expected[96];

    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(buffer.get() + 1), nullptr);
    std::snprintf(expected, sizeof(expected), "tlsf_create: Memory must be aligned to %u bytes.\n",
                  unsigned(tlsf_align_size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    tlsf_t const tlsf = tlsf_create(buffer.get());
    ASSERT_NE(tlsf, nullptr);
    testing::internal::CaptureStdout();
    // tlsf_size() is a multiple of the word size, so adding 4 breaks the alignment when words are
    // 8 bytes. The length of 128 is within the permitted range, so alignment is the only reason to
    // refuse.
    EXPECT_EQ(tlsf_add_pool(tlsf, buffer.get() + tlsf_size() + 4, 128), nullptr);
    std::snprintf(expected, sizeof(expected), "tlsf_add_pool: Memory must be aligned by %u bytes.\n",
                  unsigned(tlsf_align_size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    // Memory that cannot even hold the control structure is left untouched.
    Buffer tiny = MakeBuffer(tlsf_size() / 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create_with_pool(tiny.get(), tlsf_size() / 2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), PoolSizeMessage());
    // Room for the control structure but not for a pool: no control is answered.
    testing::internal::CaptureStdout();
    // Eight bytes are left for the pool, fewer than the 40 that the smallest one needs.
    EXPECT_EQ(tlsf_create_with_pool(buffer.get(), tlsf_size() + 8), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), PoolSizeMessage());
}

TEST(Tlsf, FreedNeighboursMergeInEitherOrder) {
    // When two blocks merge, the header of the second becomes payload of the first. The result is
    // 64 + 96 + 8 = 168, not 160.
    const size_t overhead = tlsf_alloc_overhead();
    for (const bool firstThenSecond : {true, false}) {
        TlsfPool pool;
        void* const a = tlsf_malloc(pool.tlsf(), 64);
        void* const b = tlsf_malloc(pool.tlsf(), 96);
        // Keeps the freed blocks apart from the large free remainder of the pool. Without it they
        // would merge with that too and the exact size below would not hold.
        void* const guard = tlsf_malloc(pool.tlsf(), 32);
        ASSERT_TRUE(a && b && guard);
        // Freeing a first makes b merge backwards into its predecessor, and freeing b first makes
        // a absorb its successor. Both orders must end in the same layout.
        tlsf_free(pool.tlsf(), firstThenSecond ? a : b);
        EXPECT_EQ(pool.Check(), 0);
        tlsf_free(pool.tlsf(), firstThenSecond ? b : a);
        EXPECT_EQ(pool.Check(), 0);

        const std::vector<BlockInfo> blocks = pool.Blocks();
        ASSERT_GE(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].ptr, a);
        EXPECT_FALSE(blocks[0].used);
        EXPECT_EQ(blocks[0].size, 64 + 96 + overhead);
        EXPECT_EQ(blocks[1].ptr, guard);
        // The merged block is found again by an allocation that needs all of it.
        EXPECT_EQ(tlsf_malloc(pool.tlsf(), 64 + 96 + overhead), a);
    }
}

TEST(Tlsf, FreeMergesWithBothNeighbours) {
    TlsfPool pool;
    void* const a = tlsf_malloc(pool.tlsf(), 40);
    void* const b = tlsf_malloc(pool.tlsf(), 200);
    void* const c = tlsf_malloc(pool.tlsf(), 56);
    void* const guard = tlsf_malloc(pool.tlsf(), 8);
    tlsf_free(pool.tlsf(), a);
    tlsf_free(pool.tlsf(), c);
    // b goes last so that both of its neighbours are already free and one call has to join three
    // blocks. Two headers are absorbed, giving 40 + 200 + 56 + 16 = 312.
    tlsf_free(pool.tlsf(), b);
    EXPECT_EQ(pool.Check(), 0);
    const std::vector<BlockInfo> blocks = pool.Blocks();
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size, 40 + 200 + 56 + 2 * tlsf_alloc_overhead());
    EXPECT_EQ(blocks[1].ptr, guard);
    // Freeing the guard brings the pool back to one block.
    tlsf_free(pool.tlsf(), guard);
    EXPECT_EQ(pool.Blocks().size(), 1u);
    EXPECT_EQ(pool.Check(), 0);
}

TEST(Tlsf, MemalignSplitsItsFrontGapIntoAFreeBlock) {
    // Whether a gap appears depends on where the buffer lies and on the lead size. The counter
    // makes sure that the checks inside the `if` ran at least once and the test did not pass on
    // empty ground.
    int gapsSeen = 0;
    for (const size_t alignment : {size_t(16), size_t(32), size_t(64), size_t(256), size_t(4096)}) {
        // Leading allocations put the first free block at every phase of the alignment.
        for (size_t lead = 0; lead <= 160; lead += tlsf_align_size()) {
            TlsfPool pool;
            if (lead != 0) {
                ASSERT_NE(tlsf_malloc(pool.tlsf(), lead), nullptr);
            }
            void* const p = tlsf_memalign(pool.tlsf(), alignment, 100);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment << " " << lead;
            EXPECT_GE(tlsf_block_size(p), 100u);
            EXPECT_EQ(pool.Check(), 0) << alignment << " " << lead;

            const std::vector<BlockInfo> blocks = pool.Blocks();
            const int index = IndexOf(blocks, p);
            ASSERT_GE(index, 0);
            EXPECT_TRUE(blocks[index].used);
            // The index the aligned block has when no gap is needed: 1 behind a leading
            // allocation, 0 without one. A higher index means that a gap block was split off in
            // front.
            const int first = lead != 0 ? 1 : 0;
            if (index > first) {
                ++gapsSeen;
                ASSERT_EQ(index, first + 1);
                EXPECT_FALSE(blocks[index - 1].used);
                // A gap must be big enough to stand as a block of its own, so a smaller distance
                // to the aligned address cannot be used as it is.
                EXPECT_GE(blocks[index - 1].size, tlsf_block_size_min());
            }
            tlsf_free(pool.tlsf(), p);
            EXPECT_EQ(pool.Check(), 0);
        }
    }
    EXPECT_GT(gapsSeen, 0);
}

TEST(Tlsf, ReallocGrowsIntoAFreeSuccessorInPlace) {
    TlsfPool pool;
    auto* const a = static_cast<uint8_t*>(tlsf_malloc(pool.tlsf(), 64));
    void* const b = tlsf_malloc(pool.tlsf(), 256);
    void* const guard = tlsf_malloc(pool.tlsf(), 32);
    for (int i = 0; i < 64; ++i)
        a[i] = uint8_t(i * 7 + 1);
    tlsf_free(pool.tlsf(), b);

    // The free successor offers 64 + 256 + 8 = 328 bytes including its header, so 200 fits without
    // moving the data.
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, 200), a);
    EXPECT_EQ(tlsf_block_size(a), 200u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(a[i], uint8_t(i * 7 + 1));
    EXPECT_EQ(pool.Check(), 0);
    // What is left of the successor stays a free block before the guard.
    const std::vector<BlockInfo> blocks = pool.Blocks();
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_FALSE(blocks[1].used);
    // Of the 328 bytes, 200 stay with a and 8 go to the header of the new free block, which leaves
    // 120.
    EXPECT_EQ(blocks[1].size, 64 + 256 + tlsf_alloc_overhead() - 200 - tlsf_alloc_overhead());
    EXPECT_EQ(blocks[2].ptr, guard);

    // Taking the whole successor leaves nothing between the block and the guard.
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, 64 + 256 + tlsf_alloc_overhead()), a);
    EXPECT_EQ(pool.Blocks()[1].ptr, guard);
    EXPECT_EQ(pool.Check(), 0);
}

TEST(Tlsf, ReallocMovesWhenTheSuccessorIsUsed) {
    TlsfPool pool;
    auto* const a = static_cast<uint8_t*>(tlsf_malloc(pool.tlsf(), 64));
    // Occupies the space right behind a, so that growing in place is impossible and the contents
    // have to be copied.
    void* const b = tlsf_malloc(pool.tlsf(), 64);
    for (int i = 0; i < 64; ++i)
        a[i] = uint8_t(255 - i);

    auto* const moved = static_cast<uint8_t*>(tlsf_realloc(pool.tlsf(), a, 500));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(moved[i], uint8_t(255 - i));
    const std::vector<BlockInfo> blocks = pool.Blocks();
    ASSERT_GE(blocks.size(), 3u);
    // The old location must have been released by the move. It stays a separate free block because
    // b still lies between it and the rest.
    EXPECT_EQ(blocks[0].ptr, a);
    EXPECT_FALSE(blocks[0].used);
    EXPECT_EQ(blocks[1].ptr, b);
    EXPECT_EQ(pool.Check(), 0);
}

TEST(Tlsf, ReallocShrinksInPlaceAndHandlesEdgeRequests) {
    TlsfPool pool;
    // A null pointer makes realloc behave like an allocation, so this also covers that path.
    auto* const a = static_cast<uint8_t*>(tlsf_realloc(pool.tlsf(), nullptr, 1000));
    ASSERT_NE(a, nullptr);
    void* const guard = tlsf_malloc(pool.tlsf(), 16);
    std::memset(a, 0x5A, 1000);

    // Shrinking gives the tail back as a free block.
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, 100), a);
    EXPECT_EQ(tlsf_block_size(a), AlignUp(100, tlsf_align_size()));
    std::vector<BlockInfo> blocks = pool.Blocks();
    // The shrink from 1000 to 104 frees 896 bytes, of which 8 become the new header and 888 the
    // free block.
    EXPECT_FALSE(blocks[1].used);
    EXPECT_EQ(blocks[2].ptr, guard);
    EXPECT_EQ(pool.Check(), 0);

    // A shrink too small to split keeps the block as it is.
    const size_t before = tlsf_block_size(a);
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, before - tlsf_align_size()), a);
    EXPECT_EQ(tlsf_block_size(a), before);

    // Oversized: null, and the block is untouched.
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, tlsf_block_size_max()), nullptr);
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, 64 * 1024), nullptr);   // no room anywhere
    EXPECT_EQ(tlsf_block_size(a), before);
    // Only the first 100 bytes are compared, since the shrink gave up the claim to the rest.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a[i], 0x5A);
    EXPECT_EQ(pool.Check(), 0);

    // Size 0 frees.
    EXPECT_EQ(tlsf_realloc(pool.tlsf(), a, 0), nullptr);
    tlsf_free(pool.tlsf(), guard);
    EXPECT_EQ(pool.Blocks().size(), 1u);
    EXPECT_EQ(pool.Check(), 0);
}

TEST(Tlsf, FreeingTwiceOrNullLeavesThePoolSound) {
    TlsfPool pool;
    void* const a = tlsf_malloc(pool.tlsf(), 48);
    void* const b = tlsf_malloc(pool.tlsf(), 48);
    void* const guard = tlsf_malloc(pool.tlsf(), 48);
    tlsf_free(pool.tlsf(), nullptr);
    tlsf_free(pool.tlsf(), a);
    tlsf_free(pool.tlsf(), b);      // absorbed into a's block
    // Nothing is allocated between the frees, so the memory has not been handed out again. For b,
    // the old header now lies inside the merged free block, so the pointer no longer starts a
    // block of its own.
    tlsf_free(pool.tlsf(), a);
    tlsf_free(pool.tlsf(), b);
    EXPECT_EQ(pool.Check(), 0);
    // The guard at index 1 shows that a and b ended as one block and that the repeated frees
    // created no extra entry.
    EXPECT_EQ(pool.Blocks()[1].ptr, guard);
}

TEST(Tlsf, ChecksReportCorruptedBlocks) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, which lets them be stored as plain function
        // pointers. Each one makes a single change to a header.
        void (*corrupt)(tlsf_t, void* used, void* freed);
    };
    const Case cases[] = {
        {"previous-free flag after a used block", [](tlsf_t, void* used, void*) { SizeWordOf(used) |= 2; }},
        {"listed block flagged used", [](tlsf_t, void*, void* freed) { SizeWordOf(freed) &= ~size_t(1); }},
        {"listed block resized", [](tlsf_t, void*, void* freed) { SizeWordOf(freed) += tlsf_align_size(); }},
        {"used block flagged free", [](tlsf_t, void* used, void*) { SizeWordOf(used) |= 1; }},
        {"size below the minimum", [](tlsf_t, void* used, void*) { SizeWordOf(used) = tlsf_align_size(); }},
    };
    for (const Case& c : cases) {
        TlsfPool pool;
        void* const first = tlsf_malloc(pool.tlsf(), 64);
        void* const used = tlsf_malloc(pool.tlsf(), 64);
        // Stands between two used blocks, so after being freed it remains its own entry and does
        // not merge with the tail.
        void* const freed = tlsf_malloc(pool.tlsf(), 64);
        void* const guard = tlsf_malloc(pool.tlsf(), 64);
        ASSERT_TRUE(first && used && freed && guard);
        // The "size below the minimum" case sets the size to 8, so the following header is looked
        // up inside this payload. Zeros there make the bytes that the checks read predictable.
        std::memset(used, 0, 64);
        tlsf_free(pool.tlsf(), freed);
        // A clean result beforehand proves that a negative one afterwards comes from the change
        // made here. The damaged pool is then dropped without further allocator calls.
        ASSERT_EQ(pool.Check(), 0);
        c.corrupt(pool.tlsf(), used, freed);
        EXPECT_LT(pool.Check(), 0) << c.name;
    }
}

TEST(Tlsf, WalkWithoutWalkerPrintsEveryBlock) {
    TlsfPool pool(256);
    void* const p = tlsf_malloc(pool.tlsf(), 1);
    const std::vector<BlockInfo> blocks = pool.Blocks();
    // Of the 240 usable bytes the request takes 24, and after another header a free block of 208
    // remains. Both the "used" and the "free" wording thus appear in the output.
    ASSERT_EQ(blocks.size(), 2u);

    std::string expected;
    for (const BlockInfo& block : blocks) {
        char line[128];
        // The address in brackets is the block header, two words before the user pointer. The form
        // of %p differs between C libraries, so the expected text is made with the same format
        // instead of being written out.
        std::snprintf(line, sizeof(line), "\t%p %s size: %x (%p)\n", block.ptr, block.used ? "used" : "free",
                      unsigned(block.size), static_cast<void*>(static_cast<uint8_t*>(block.ptr) - 2 * sizeof(void*)));
        expected += line;
    }
    testing::internal::CaptureStdout();
    tlsf_walk_pool(pool.pool(), nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(blocks[0].ptr, p);
}

// ---- TlsfHeap ---------------------------------------------------------------

TEST(TlsfHeap, ContainsOnlyAddressesOfAnInitialisedRange) {
    Buffer memory = MakeBuffer(16 * 1024);
    uint8_t* const begin = memory.get();
    uint8_t* const end = begin + 16 * 1024;
    TlsfHeap heap;
    // Before Init the heap must own no address and hand out nothing.
    EXPECT_FALSE(heap.Contains(begin));
    EXPECT_FALSE(heap.Contains(begin + 100));
    EXPECT_EQ(heap.Alloc(16), nullptr);

    ASSERT_TRUE(heap.Init(7, begin, end));
    EXPECT_EQ(heap.GetId(), 7u);
    EXPECT_EQ(heap.GetHeapSize(), 16u * 1024);
    EXPECT_TRUE(heap.Contains(begin));
    // The range is half open: the last byte belongs to the heap, `end` does not. `begin` counts as
    // contained too, so the test covers the whole range given to Init and not only addresses
    // returned by Alloc.
    EXPECT_TRUE(heap.Contains(end - 1));
    EXPECT_FALSE(heap.Contains(end));
    EXPECT_FALSE(heap.Contains(begin - 1));
    EXPECT_FALSE(heap.Contains(nullptr));
    void* const p = heap.Alloc(100);
    EXPECT_TRUE(heap.Contains(p));
}

TEST(TlsfHeap, InitRefusesARangeThatCannotHoldAPool) {
    Buffer memory = MakeBuffer(tlsf_size() + 16);
    TlsfHeap heap;
    // The capture only keeps the expected complaint about the pool size out of the test log; its
    // text is compared in the Tlsf tests.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(heap.Init(1, memory.get(), memory.get() + tlsf_size() + 16));
    testing::internal::GetCapturedStdout();
    // After a failed Init the heap has to behave like one that was never initialised.
    EXPECT_FALSE(heap.IsInitialized());
    EXPECT_FALSE(heap.Contains(memory.get()));
    EXPECT_EQ(heap.Alloc(8), nullptr);
    EXPECT_EQ(heap.GetUsage(), 0.0f);
}

TEST(TlsfHeap, CountsBlockSizePlusOverheadForEveryLiveBlock) {
    constexpr uint32_t kBytes = 64 * 1024;
    Buffer memory = MakeBuffer(kBytes);
    TlsfHeap heap;
    ASSERT_TRUE(heap.Init(1, memory.get(), memory.get() + kBytes));
    // An empty heap already reports one allocation overhead as in use, so the sums below start
    // from this value and not from zero.
    const uint32_t base = uint32_t(tlsf_alloc_overhead());
    EXPECT_EQ(heap.GetBytesInUse(), base);

    void* const a = heap.Alloc(100);
    // The argument order is size, then alignment, the reverse of tlsf_memalign. Swapping the two
    // compiles without complaint.
    void* const b = heap.AllocAligned(300, 64);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(heap.GetSizeWithOverhead(a), heap.GetSize(a) + TlsfHeap::kAccountingOverhead);
    EXPECT_EQ(heap.GetBytesInUse(), base + heap.GetSizeWithOverhead(a) + heap.GetSizeWithOverhead(b));
    EXPECT_FLOAT_EQ(heap.GetUsage(), float(heap.GetBytesInUse()) / float(kBytes));

    void* const grown = heap.Realloc(a, 2000);
    ASSERT_NE(grown, nullptr);
    // The charge for the old block must be replaced, not added to. From here on `a` may be stale,
    // so sizes are read through `grown`.
    EXPECT_EQ(heap.GetBytesInUse(), base + heap.GetSizeWithOverhead(grown) + heap.GetSizeWithOverhead(b));
    // A failed resize changes nothing.
    const uint32_t before = heap.GetBytesInUse();
    // 0x40000000 is 2^30, refused by the block size limit. The next request is below that limit
    // but asks for the entire buffer, part of which the control structure occupies. After either
    // failure `grown` is still valid and still counted.
    EXPECT_EQ(heap.Realloc(grown, 0x40000000u), nullptr);
    EXPECT_EQ(heap.Realloc(grown, kBytes), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), before);

    void* const fresh = heap.Realloc(nullptr, 50);
    EXPECT_EQ(heap.GetBytesInUse(), before + heap.GetSizeWithOverhead(fresh));
    EXPECT_EQ(heap.Realloc(fresh, 0), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), before);

    heap.Free(nullptr);
    heap.Free(grown);
    heap.Free(b);
    EXPECT_EQ(heap.GetBytesInUse(), base);
    heap.Walk();
    EXPECT_EQ(tlsf_check(heap.GetTlsf()), 0);
    EXPECT_EQ(tlsf_check_pool(heap.GetPool()), 0);
}

namespace {

// Contents derived from an id and the position, so that any overwrite,
// lost copy or overlap shows.
uint64_t PatternSeed(uint32_t id) { return (uint64_t(id) + 1) * 0x9E3779B97F4A7C15ull; }
// An odd step makes the running 64-bit sum pass through 2^64 different values before repeating, so
// the words within a block differ from one another. Overflow simply wraps, since the type is
// unsigned.
constexpr uint64_t kPatternStep = 0xD6E8FEB86659FD93ull;

// Word i is the seed plus i steps. After the loop `word` is already the next one, and its leading
// bytes fill the tail: for size 20, two full words cover 16 bytes and 4 bytes come from the third.
// A multiple of 8 copies no tail.
void FillPattern(uint8_t* p, uint32_t size, uint32_t id) {
    uint64_t word = PatternSeed(id);
    const uint32_t words = size / 8;
    for (uint32_t i = 0; i < words; ++i, word += kPatternStep)
        std::memcpy(p + 8 * i, &word, 8);
    std::memcpy(p + 8 * words, &word, size % 8);
}

// Whether the first `size` bytes still hold the pattern of `id`.
bool HasPattern(const uint8_t* p, uint32_t size, uint32_t id) {
    // Contents depend on id and position but not on the total size, so a shorter prefix of a
    // filled block still matches. The check after a resize depends on this.
    uint64_t word = PatternSeed(id);
    const uint32_t words = size / 8;
    for (uint32_t i = 0; i < words; ++i, word += kPatternStep) {
        uint64_t stored;
        std::memcpy(&stored, p + 8 * i, 8);
        if (stored != word)
            return false;
    }
    return std::memcmp(p + 8 * words, &word, size % 8) == 0;
}

// A null `ptr` marks an empty slot. `size` is the number of bytes requested, which can be less
// than the block really has, and only that many are filled and verified.
struct LiveBlock {
    uint8_t* ptr = nullptr;
    uint32_t size = 0;
    uint32_t id = 0;
};

// Favours small blocks: 80% are 1 to 256 bytes, 18% are 257 to 2048 and 2% are 2049 to 32768. The
// average is roughly 660 bytes.
uint32_t RandomSize(std::mt19937& rng) {
    const uint32_t bucket = rng() % 100;
    if (bucket < 80)
        return 1 + rng() % 256;
    if (bucket < 98)
        return 257 + rng() % 1792;
    return 2049 + rng() % (30 * 1024);
}

struct PoolTally {
    uint64_t usedBytes = 0;
    uint32_t usedBlocks = 0;
    uint32_t freeBlocks = 0;
};

// Counts blocks from the pool's own headers, independently of the heap's running byte counter, so
// the two can be compared.
PoolTally TallyPool(pool_t pool) {
    PoolTally tally;
    tlsf_walk_pool(
        pool,
        [](void*, size_t size, int used, void* user) {
            auto* t = static_cast<PoolTally*>(user);
            if (used) {
                t->usedBytes += size;
                ++t->usedBlocks;
            } else {
                ++t->freeBlocks;
            }
        },
        &tally);
    return tally;
}

} // namespace

TEST(TlsfHeap, RandomWorkloadKeepsThePoolSoundAndTheDataIntact) {
    constexpr uint32_t kBytes = 8 * 1024 * 1024;
    // Even with all slots filled at the average size, the blocks come to about 2.7 MB of the 8
    // MiB. That margin is why the test can demand zero failed requests at the end.
    constexpr int kSlots = 4096;
    constexpr int kOperations = 1'000'000;
    constexpr int kCheckInterval = 2048;

    Buffer memory = MakeBuffer(kBytes);
    TlsfHeap heap;
    ASSERT_TRUE(heap.Init(3, memory.get(), memory.get() + kBytes));
    const std::vector<BlockInfo> initial = BlocksOf(heap.GetPool());
    ASSERT_EQ(initial.size(), 1u);

    // A fixed seed gives the same sequence on each run, so a failure reported for an operation
    // number can be reproduced. Adding or removing an rng() call changes everything that follows
    // it.
    std::mt19937 rng(0x7115F);
    std::vector<LiveBlock> slots(kSlots);
    uint32_t nextId = 0;
    uint64_t failures = 0;
    // Indexed by kind of call: 0 Alloc, 1 AllocAligned, 2 Realloc, 3 Free. The rarest is
    // AllocAligned: about 37.5% of picks settle on an empty slot and a quarter of those are
    // aligned, roughly 94,000 calls against the required 50,000.
    int counts[4] = {};

    // A failing ASSERT inside the lambda returns from the lambda only. Callers therefore have to
    // test HasFatalFailure() afterwards to stop the test.
    auto verifyAll = [&](int operation) {
        ASSERT_EQ(tlsf_check(heap.GetTlsf()), 0) << "after operation " << operation;
        ASSERT_EQ(tlsf_check_pool(heap.GetPool()), 0) << "after operation " << operation;
        // Starts at one overhead to match what an empty heap reports.
        uint64_t accounted = tlsf_alloc_overhead();
        PoolTally expected;
        for (const LiveBlock& slot : slots) {
            if (!slot.ptr)
                continue;
            ASSERT_TRUE(HasPattern(slot.ptr, slot.size, slot.id)) << "block " << slot.id;
            accounted += heap.GetSizeWithOverhead(slot.ptr);
            expected.usedBytes += heap.GetSize(slot.ptr);
            ++expected.usedBlocks;
        }
        ASSERT_EQ(heap.GetBytesInUse(), accounted);
        const PoolTally tally = TallyPool(heap.GetPool());
        ASSERT_EQ(tally.usedBlocks, expected.usedBlocks);
        ASSERT_EQ(tally.usedBytes, expected.usedBytes);
    };

    for (int op = 0; op < kOperations; ++op) {
        LiveBlock& slot = slots[rng() % kSlots];
        const uint32_t choice = rng() % 100;
        if (!slot.ptr) {
            const uint32_t size = RandomSize(rng);
            uint32_t alignment = 0;
            if (choice < 25) {
                // Yields 16, 32, 64, 128 or 256. Zero is kept for plain allocations and skips the
                // alignment check below.
                alignment = 16u << (rng() % 5);
                slot.ptr = static_cast<uint8_t*>(heap.AllocAligned(size, alignment));
                ++counts[1];
            } else {
                slot.ptr = static_cast<uint8_t*>(heap.Alloc(size));
                ++counts[0];
            }
            if (!slot.ptr) {
                ++failures;
                continue;
            }
            ASSERT_TRUE(heap.Contains(slot.ptr));
            ASSERT_GE(heap.GetSize(slot.ptr), size);
            if (alignment) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(slot.ptr) % alignment, 0u);
            }
            slot.size = size;
            slot.id = nextId++;
            FillPattern(slot.ptr, size, slot.id);
        } else {
            // The contents are verified before the block is freed or resized, so damage done by
            // earlier calls on other blocks is caught here at the latest.
            ASSERT_TRUE(HasPattern(slot.ptr, slot.size, slot.id)) << "block " << slot.id;
            if (choice < 60) {
                heap.Free(slot.ptr);
                slot = LiveBlock{};
                ++counts[3];
            } else {
                ++counts[2];
                const uint32_t size = RandomSize(rng);
                auto* const resized = static_cast<uint8_t*>(heap.Realloc(slot.ptr, size));
                // A failed resize leaves the old block alive, so the slot keeps its pointer, size
                // and id and remains verifiable.
                if (!resized) {
                    ++failures;
                    continue;
                }
                // Only the common part must survive: going from 300 to 100 bytes checks 100, going
                // from 100 to 300 checks the original 100.
                ASSERT_TRUE(HasPattern(resized, std::min(size, slot.size), slot.id)) << "block " << slot.id;
                ASSERT_GE(heap.GetSize(resized), size);
                slot.ptr = resized;
                slot.size = size;
                // A new id gives the block fresh contents, so bytes left over from the previous
                // pattern cannot pass as current.
                slot.id = nextId++;
                FillPattern(resized, size, slot.id);
            }
        }
        // A full verification walks all slots and the whole pool, so it runs on every 2048th
        // operation only, starting with the first. The call after the loop covers the operations
        // since the last multiple.
        if (op % kCheckInterval == 0) {
            verifyAll(op);
            if (HasFatalFailure())
                return;
        }
    }
    verifyAll(kOperations);
    if (HasFatalFailure())
        return;

    // Every kind of call was exercised, and the pool never ran dry.
    for (const int count : counts)
        EXPECT_GT(count, kOperations / 20);
    EXPECT_EQ(failures, 0u);

    // Empty slots pass null, which Free ignores.
    for (LiveBlock& slot : slots)
        heap.Free(slot.ptr);
    EXPECT_EQ(tlsf_check(heap.GetTlsf()), 0);
    EXPECT_EQ(tlsf_check_pool(heap.GetPool()), 0);
    EXPECT_EQ(heap.GetBytesInUse(), tlsf_alloc_overhead());
    const std::vector<BlockInfo> final = BlocksOf(heap.GetPool());
    ASSERT_EQ(final.size(), 1u);
    // The single free block must have its original size again, which shows that splitting and
    // merging lost no bytes over the whole run.
    EXPECT_EQ(final[0].size, initial[0].size);
}
