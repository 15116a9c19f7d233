#include "GameEngine/core/LinearHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMinPage = 1024;

// Records its destruction in a shared log.
struct Tracked {
    Tracked(std::vector<std::string>& log, std::string name) : mLog(log), mName(std::move(name)) {}
    ~Tracked() { mLog.push_back(mName); }
    std::vector<std::string>& mLog;
    std::string mName;
};

TEST(LinearHeap, FirstAllocationMakesAMinimumPage) {
    LinearHeap heap(kMinPage);
    EXPECT_EQ(heap.GetRemaining(), kMinPage);
    EXPECT_EQ(heap.GetFirstPageIndex(), -1);

    void* const block = heap.Alloc(100, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1);
    EXPECT_EQ(heap.GetTotalBytes(), kMinPage);
    EXPECT_EQ(heap.GetRemaining(), kMinPage - 100);
    EXPECT_EQ(heap.GetFirstPageIndex(), 0);
    EXPECT_EQ(heap.FindPageIndex(block), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
}

TEST(LinearHeap, BigBlockMakesPageOfExactlyThatSize) {
    LinearHeap heap(kMinPage);
    ASSERT_NE(heap.Alloc(16, 16), nullptr);
    void* const big = heap.Alloc(5000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetTotalBytes(), kMinPage + 5000);
    EXPECT_EQ(heap.GetRemaining(), 0u);
    EXPECT_EQ(heap.FindPageIndex(big), 1);
    std::memset(big, 0xAB, 5000);   // the whole block is usable
}

TEST(LinearHeap, AlignmentsUpToThirtyTwoAreExact) {
    LinearHeap heap(kMinPage);
    for (const uint32_t alignment : {1u, 2u, 4u, 8u, 16u, 32u}) {
        heap.Alloc(1, 1);    // knock the offset off any boundary
        auto* const block = static_cast<uint8_t*>(heap.Alloc(3, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    }
    EXPECT_EQ(heap.GetPageCount(), 1);
}

TEST(LinearHeap, ResetReusesPagesInOrder) {
    LinearHeap heap(kMinPage);
    std::vector<void*> firstPass;
    for (int i = 0; i < 5; ++i)
        firstPass.push_back(heap.Alloc(600, 8));   // one block per page
    ASSERT_EQ(heap.GetPageCount(), 5);
    const uint32_t totalBytes = heap.GetTotalBytes();

    heap.Reset();
    EXPECT_EQ(heap.GetRemaining(), kMinPage);
    for (int i = 0; i < 5; ++i) {
        void* const block = heap.Alloc(600, 8);
        EXPECT_EQ(block, firstPass[i]) << i;
        EXPECT_EQ(heap.FindPageIndex(block), i);
    }
    EXPECT_EQ(heap.GetPageCount(), 5);
    EXPECT_EQ(heap.GetTotalBytes(), totalBytes);
}

TEST(LinearHeap, ResetSkipsKeptPagesTooSmallForTheRequest) {
    LinearHeap heap(kMinPage);
    heap.Alloc(kMinPage, 4);
    heap.Reset();
    void* const big = heap.Alloc(kMinPage + 100, 4);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.FindPageIndex(big), 1);
    // The walk only goes forward: the skipped page waits for the next reset.
    EXPECT_EQ(heap.FindPageIndex(heap.Alloc(8, 1)), 2);
    heap.Reset();
    EXPECT_EQ(heap.FindPageIndex(heap.Alloc(8, 1)), 0);
    EXPECT_EQ(heap.GetPageCount(), 3);
}

TEST(LinearHeap, PopScopeDestroysItsObjectsNewestFirst) {
    std::vector<std::string> log;
    LinearHeap heap(kMinPage);
    heap.New<Tracked>(log, "base");
    const uint32_t remainingBefore = heap.GetRemaining();

    ASSERT_TRUE(heap.PushScope());
    Tracked* const a = heap.New<Tracked>(log, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(Tracked), 0u);
    heap.New<Tracked>(log, "b");
    ASSERT_TRUE(heap.PushScope());
    heap.New<Tracked>(log, "inner");
    heap.PopScope();
    EXPECT_EQ(log, (std::vector<std::string>{"inner"}));
    heap.New<Tracked>(log, "c");
    heap.PopScope();
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "c", "b", "a"}));
    // The scope's memory, its own record included, is back.
    EXPECT_EQ(heap.GetRemaining(), remainingBefore);
    EXPECT_TRUE(heap.IsInBaseScope());

    heap.PopScope();   // nothing at the base scope
    EXPECT_EQ(log.size(), 4u);
    heap.Reset();
    EXPECT_EQ(log.back(), "base");
    EXPECT_EQ(log.size(), 5u);
}

TEST(LinearHeap, ScopeAcrossPagesReturnsToItsPage) {
    LinearHeap heap(kMinPage);
    void* const kept = heap.Alloc(800, 4);
    ASSERT_TRUE(heap.PushScope());
    heap.Alloc(900, 4);    // spills onto a second page
    EXPECT_EQ(heap.GetPageCount(), 2);
    heap.PopScope();
    EXPECT_EQ(heap.FindPageIndex(heap.Alloc(8, 1)), heap.FindPageIndex(kept));
}

TEST(LinearHeap, ScopePushedBeforeAnyPageReturnsToFirstPage) {
    LinearHeap heap(kMinPage);
    ASSERT_TRUE(heap.PushScope());
    void* const first = heap.Alloc(64, 16);
    heap.PopScope();
    EXPECT_EQ(heap.GetRemaining(), kMinPage);
    void* const again = heap.Alloc(8, 1);
    EXPECT_EQ(heap.FindPageIndex(again), 0);
    EXPECT_LT(again, first);    // back at the start, below the scope record
}

TEST(LinearHeap, ResetPopsOpenScopes) {
    std::vector<std::string> log;
    LinearHeap heap(kMinPage);
    heap.New<Tracked>(log, "base");
    heap.PushScope();
    heap.New<Tracked>(log, "outer");
    heap.PushScope();
    heap.New<Tracked>(log, "inner");
    heap.Reset();
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "outer", "base"}));
    EXPECT_TRUE(heap.IsInBaseScope());
}

TEST(LinearHeap, StrDupCopiesAndTerminates) {
    LinearHeap heap(kMinPage);
    EXPECT_STREQ(heap.StrDup("hello"), "hello");
    EXPECT_STREQ(heap.StrDup("hello world", 5), "hello");
    EXPECT_EQ(heap.StrDup(nullptr), nullptr);
}

TEST(LinearHeap, ReleaseAllFreesEveryPageAndRunsDestructors) {
    std::vector<std::string> log;
    {
        LinearHeap heap(kMinPage);
        heap.Alloc(2000, 4);
        heap.New<Tracked>(log, "x");
        heap.ReleaseAll();
        EXPECT_EQ(log.size(), 1u);
        EXPECT_EQ(heap.GetPageCount(), 0);
        EXPECT_EQ(heap.GetTotalBytes(), 0u);
        EXPECT_EQ(heap.GetFirstPageIndex(), -1);
        EXPECT_EQ(heap.GetRemaining(), kMinPage);
        heap.New<Tracked>(log, "y");    // usable again
    }
    EXPECT_EQ(log, (std::vector<std::string>{"x", "y"}));
}

TEST(LinearHeap, ReleaseFirstPageKeepsLaterPages) {
    LinearHeap heap(kMinPage);
    void* const first = heap.Alloc(kMinPage, 4);
    void* const second = heap.Alloc(kMinPage, 4);
    void* const third = heap.Alloc(16, 4);
    ASSERT_EQ(heap.GetPageCount(), 3);

    EXPECT_TRUE(heap.ReleaseFirstPage());
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetFirstPageIndex(), 1);
    EXPECT_EQ(heap.FindPageIndex(first), -1);
    EXPECT_EQ(heap.FindPageIndex(second), 1);
    EXPECT_EQ(heap.FindPageIndex(third), 2);
    EXPECT_EQ(heap.GetTotalBytes(), 2 * kMinPage);

    EXPECT_TRUE(heap.ReleaseFirstPage());
    EXPECT_TRUE(heap.ReleaseFirstPage());
    EXPECT_FALSE(heap.ReleaseFirstPage());
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetFirstPageIndex(), -1);
    EXPECT_EQ(heap.GetTotalBytes(), 0u);
    EXPECT_EQ(heap.GetRemaining(), kMinPage);
    // Indices keep counting, so a page is never mistaken for a freed one.
    EXPECT_NE(heap.Alloc(8, 4), nullptr);
    EXPECT_EQ(heap.GetFirstPageIndex(), 3);
}

// Trimming from the front, as a page of stored records does: what each
// release leaves. Pages hold one 600-byte block each (of 1024), the last
// page is current; `reset` rewinds first so that the current page is the
// first one and later pages are kept empty.
TEST(LinearHeap, ReleasingTheFirstPageLeavesTheRestUsable) {
    struct Case {
        const char* name;
        int pages;
        bool reset;
        int releases;
        int32_t expectPages;
        int32_t expectFirst;
        uint32_t expectRemaining;
        int32_t expectNextAllocPage;   // sequence number of the page a new 8-byte block lands in
    };
    const Case cases[] = {
        {"one of four, current stays", 4, false, 1, 3, 1, kMinPage - 600, 3},
        {"three of four, current stays", 4, false, 3, 1, 3, kMinPage - 600, 3},
        {"the only page, offsets start over", 1, false, 1, 0, -1, kMinPage, 1},
        {"every page, numbers go on", 3, false, 3, 0, -1, kMinPage, 3},
        {"current first page after a reset, next kept page starts empty", 3, true, 1, 2, 1, kMinPage, 1},
    };
    for (const Case& c : cases) {
        LinearHeap heap(kMinPage);
        std::vector<uint8_t*> blocks;
        for (int i = 0; i < c.pages; ++i) {
            blocks.push_back(static_cast<uint8_t*>(heap.Alloc(600, 8)));
            std::memset(blocks.back(), i + 1, 600);
        }
        if (c.reset)
            heap.Reset();
        for (int i = 0; i < c.releases; ++i)
            ASSERT_TRUE(heap.ReleaseFirstPage()) << c.name;
        EXPECT_EQ(heap.GetPageCount(), c.expectPages) << c.name;
        EXPECT_EQ(heap.GetFirstPageIndex(), c.expectFirst) << c.name;
        EXPECT_EQ(heap.GetRemaining(), c.expectRemaining) << c.name;
        // Pages that stay keep their contents untouched.
        for (int i = c.releases; i < c.pages && !c.reset; ++i) {
            EXPECT_EQ(heap.FindPageIndex(blocks[i]), i) << c.name;
            EXPECT_EQ(blocks[i][599], uint8_t(i + 1)) << c.name;
        }
        for (int i = 0; i < c.releases; ++i)
            EXPECT_EQ(heap.FindPageIndex(blocks[i]), -1) << c.name;
        void* const next = heap.Alloc(8, 8);
        ASSERT_NE(next, nullptr) << c.name;
        EXPECT_EQ(heap.FindPageIndex(next), c.expectNextAllocPage) << c.name;
    }
}

// The page count follows releases, so a loop that trims while more than
// three pages are held ends.
TEST(LinearHeap, TrimmingWhileOverThreePagesEnds) {
    LinearHeap heap(kMinPage);
    for (int i = 0; i < 9; ++i)
        heap.Alloc(600, 8);
    int releases = 0;
    while (heap.GetPageCount() > 3 && releases < 100) {
        ASSERT_TRUE(heap.ReleaseFirstPage());
        ++releases;
    }
    EXPECT_EQ(releases, 6);
    EXPECT_EQ(heap.GetFirstPageIndex(), 6);
    EXPECT_EQ(heap.GetTotalBytes(), 3 * kMinPage);
}

// Objects registered in the freed page are destroyed then and only then;
// those of later pages wait for the reset.
TEST(LinearHeap, ReleasingAPageDestroysOnlyItsObjects) {
    std::vector<std::string> log;
    LinearHeap heap(kMinPage);
    heap.New<Tracked>(log, "first a");
    heap.New<Tracked>(log, "first b");
    heap.Alloc(heap.GetRemaining(), 1);   // fills the first page
    Tracked* const later = heap.New<Tracked>(log, "second");
    ASSERT_EQ(heap.FindPageIndex(later), 1);

    ASSERT_TRUE(heap.ReleaseFirstPage());
    EXPECT_EQ(log, (std::vector<std::string>{"first b", "first a"}));
    heap.Reset();
    EXPECT_EQ(log, (std::vector<std::string>{"first b", "first a", "second"}));
}

// An open scope's record and return point may lie in the first page: the
// release is refused and nothing changes.
TEST(LinearHeap, ReleaseIsRefusedWhileAScopeIsOpen) {
    LinearHeap heap(kMinPage);
    heap.Alloc(kMinPage, 8);
    ASSERT_TRUE(heap.PushScope());
    heap.Alloc(16, 8);
    EXPECT_FALSE(heap.ReleaseFirstPage());
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetFirstPageIndex(), 0);
    heap.PopScope();
    EXPECT_TRUE(heap.ReleaseFirstPage());
    EXPECT_EQ(heap.GetFirstPageIndex(), 1);
}

// Where a block lands after the page's fill, an alignment of every kind and
// each way the current page changes: the block must sit in the page named,
// at the offset from that page's start, and leave what is expected.
TEST(LinearHeap, BlocksLandWhereTheCurrentPageSays) {
    enum Step { eNone, eReset, ePopScope, eReleaseFirst, eReleaseAll };
    struct Case {
        const char* name;
        uint32_t fill;         // bytes taken from the first page before the step
        Step step;
        uint32_t size;
        uint32_t alignment;
        int32_t expectPage;
        uint32_t expectOffset;   // from the data start of the page it lands in
        uint32_t expectRemaining;
    };
    const Case cases[] = {
        {"fits to the last byte", kMinPage - 8, eNone, 8, 8, 0, kMinPage - 8, 0},
        {"one byte over goes to a new page", kMinPage - 7, eNone, 8, 8, 1, 0, kMinPage - 8},
        {"alignment rounds up first", 1, eNone, 4, 16, 0, 16, kMinPage - 20},
        {"alignment 0 is none", 5, eNone, 3, 0, 0, 5, kMinPage - 8},
        {"alignment 1 is none", 5, eNone, 3, 1, 0, 5, kMinPage - 8},
        {"alignment 3 rounds to its multiple", 4, eNone, 2, 3, 0, 6, kMinPage - 8},
        {"rounding past the end goes to a new page", kMinPage - 12, eNone, 8, 16, 1, 0, kMinPage - 8},
        {"after a reset, the first page from its start", 600, eReset, 8, 8, 0, 0, kMinPage - 8},
        {"after a scope pops, where it was pushed", 600, ePopScope, 8, 8, 0, 600, kMinPage - 608},
        {"after the current page goes, a new one", 600, eReleaseFirst, 8, 8, 1, 0, kMinPage - 8},
        {"after everything goes, a new one", 600, eReleaseAll, 8, 8, 1, 0, kMinPage - 8},
    };
    for (const Case& c : cases) {
        LinearHeap heap(kMinPage);
        auto* const first = static_cast<uint8_t*>(heap.Alloc(c.fill, 1));
        ASSERT_NE(first, nullptr) << c.name;
        if (c.step == ePopScope) {
            ASSERT_TRUE(heap.PushScope()) << c.name;
            heap.Alloc(kMinPage - 700, 1);   // past the scope record, into the same page
            heap.Alloc(kMinPage, 1);         // and a page beyond it
            heap.PopScope();
        } else if (c.step == eReset) {
            heap.Reset();
        } else if (c.step == eReleaseFirst) {
            ASSERT_TRUE(heap.ReleaseFirstPage()) << c.name;
        } else if (c.step == eReleaseAll) {
            heap.ReleaseAll();
        }
        auto* const block = static_cast<uint8_t*>(heap.Alloc(c.size, c.alignment));
        ASSERT_NE(block, nullptr) << c.name;
        const int32_t page = heap.FindPageIndex(block);
        EXPECT_EQ(page, c.expectPage) << c.name;
        EXPECT_EQ(heap.GetRemaining(), c.expectRemaining) << c.name;
        if (page == 0)
            EXPECT_EQ(uint32_t(block - first), c.expectOffset) << c.name;
        std::memset(block, 0xCD, c.size);   // the block is usable to its end
    }
}

TEST(LinearHeap, WorksThroughTheAllocatorInterface) {
    LinearHeap heap(kMinPage);
    QBAllocator& allocator = heap;
    void* const block = allocator.Alloc(32, 32);
    ASSERT_NE(block, nullptr);
    allocator.Free(block);    // does nothing
    EXPECT_EQ(heap.GetRemaining(), kMinPage - 32);
}

} // namespace
