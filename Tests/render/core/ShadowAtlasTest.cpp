// Shadow maps of a frame: a light's own target, and regions of atlas pages
// cut first fit with a guillotine split. Expected places worked out by hand
// from the split rule (the longer leftover keeps the full side).

#include "GameEngine/render/core/ShadowAtlas.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The kind is checked twice below, as the page's format kind and as the usage of the target behind
// it, so the atlas has to pass it on unchanged.
constexpr int32_t kDepth16 = eRenderTargetUsage_ShadowMap16;
constexpr int32_t kDepth24 = eRenderTargetUsage_ShadowMap24;

struct Request {
    int32_t mKind;
    int32_t mSize[2];
    // The page (in creation order) and the texel rectangle it lands on.
    int32_t mPage;
    // Texels as x, y, width, height; the test divides them by the page's size, since a region
    // reports fractions.
    int32_t mPlace[4];
};

// Requests run in order against one fresh atlas, so each one's place depends on what the earlier
// ones left free.
struct Scenario {
    const char* mpName;
    std::vector<Request> mRequests;
    // Free rectangles of each page afterwards, oldest first.
    std::vector<std::vector<std::vector<int32_t>>> mFree;
    // Widths in page order, one for each entry of mFree, as both are read with the same index.
    // Heights are checked against the page's target instead.
    std::vector<int32_t> mPageSizes;
};

// Copies the free list in link order, so comparing the result checks the order of the rectangles
// as well as their sizes.
std::vector<std::vector<int32_t>> FreeRects(const ShadowAtlasPage& page) {
    std::vector<std::vector<int32_t>> rects;
    for (const ShadowAtlasRect* rect = page.mpFreeFirst; rect; rect = rect->mpNext)
        rects.push_back({rect->mX, rect->mY, rect->mWidth, rect->mHeight});
    return rects;
}

TEST(ShadowAtlas, RegionsLandWhereTheGuillotineSplitLeavesRoom) {
    // Worked through for "kinds never share a page": the first 256 map leaves 768 both ways, and
    // on a tie the right piece keeps the full height, giving {256, 0, 768, 1024} and {0, 256, 256,
    // 768}. The third request fits the first of these, leaving 512 to the right and 768 below. The
    // longer one below keeps the full width, {256, 256, 768, 768}, and the right piece is {512, 0,
    // 512, 256}. Both join the end of the list, right piece first, behind the untouched {0, 256,
    // 256, 768}.
    const Scenario scenarios[] = {
        {"three 512 maps fill a page's corners, a fourth the last one",
         {{kDepth24, {512, 512}, 0, {0, 0, 512, 512}},
          {kDepth24, {512, 512}, 0, {512, 0, 512, 512}},
          {kDepth24, {512, 512}, 0, {0, 512, 512, 512}},
          {kDepth24, {512, 512}, 0, {512, 512, 512, 512}}},
         {{}},
         {1024}},
        {"the first 512 map leaves a full-height right piece and a bottom piece",
         {{kDepth24, {512, 512}, 0, {0, 0, 512, 512}}},
         {{{512, 0, 512, 1024}, {0, 512, 512, 512}}},
         {1024}},
        {"a wide leftover keeps the full width below",
         {{kDepth24, {1000, 256}, 0, {0, 0, 1000, 256}}},
         {{{1000, 0, 24, 256}, {0, 256, 1024, 768}}},
         {1024}},
        {"an exact fill leaves nothing",
         {{kDepth24, {1024, 1024}, 0, {0, 0, 1024, 1024}}},
         {{}},
         {1024}},
        {"a full page sends the next map to a new page",
         {{kDepth24, {1024, 1024}, 0, {0, 0, 1024, 1024}}, {kDepth24, {256, 256}, 1, {0, 0, 256, 256}}},
         {{}, {{256, 0, 768, 1024}, {0, 256, 256, 768}}},
         {1024, 1024}},
        {"kinds never share a page",
         {{kDepth24, {256, 256}, 0, {0, 0, 256, 256}},
          {kDepth16, {256, 256}, 1, {0, 0, 256, 256}},
          {kDepth24, {256, 256}, 0, {256, 0, 256, 256}}},
         {{{0, 256, 256, 768}, {512, 0, 512, 256}, {256, 256, 768, 768}},
          {{256, 0, 768, 1024}, {0, 256, 256, 768}}},
         {1024, 1024}},
        {"an older page with room is used first",
         {{kDepth24, {1024, 512}, 0, {0, 0, 1024, 512}},
          {kDepth24, {1024, 1024}, 1, {0, 0, 1024, 1024}},
          {kDepth24, {512, 512}, 0, {0, 512, 512, 512}}},
         {{{512, 512, 512, 512}}, {}},
         {1024, 1024}},
        {"a map larger than the unit gets a page of its own size",
         {{kDepth24, {2048, 1024}, 0, {0, 0, 2048, 1024}}},
         {{}},
         {2048}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.mpName);
        LinearHeap heap(4096);
        K3RenderTargetUsage usage(heap, 1280, 720);
        ShadowAtlas atlas;
        for (const Request& r : s.mRequests) {
            const ShadowRegion region = AllocateShadowRegion(atlas, usage, r.mSize[0], r.mSize[1], r.mKind);
            // A region's target has to be a temporary one, whose ids start after the built-in
            // ones. Stopping here also keeps a failed request from reaching the page search.
            ASSERT_GE(region.mTarget, eRenderTargetID_BuiltInCount);
            int32_t index = 0;
            const ShadowAtlasPage* page = atlas.mpFirstPage;
            // The region carries no page pointer, so its page is found by target id and its
            // position in the list gives the creation order.
            while (page && page->mTarget != region.mTarget) {
                page = page->mpNext;
                ++index;
            }
            ASSERT_NE(nullptr, page);
            EXPECT_EQ(r.mPage, index);
            EXPECT_EQ(r.mKind, page->mFormatKind);
            // Width and height are kept apart because a page need not be square: the 2048 x 1024
            // map must get scale 1 both ways. A 1000 x 256 map on a 1024 page gets 1000 / 1024 and
            // 256 / 1024.
            const float unit[2] = {float(page->mWidth), float(page->mHeight)};
            EXPECT_EQ(float(r.mPlace[0]) / unit[0], region.mOffset[0]);
            EXPECT_EQ(float(r.mPlace[1]) / unit[1], region.mOffset[1]);
            EXPECT_EQ(float(r.mPlace[2]) / unit[0], region.mScale[0]);
            EXPECT_EQ(float(r.mPlace[3]) / unit[1], region.mScale[1]);
        }
        size_t index = 0;
        for (const ShadowAtlasPage* page = atlas.mpFirstPage; page; page = page->mpNext, ++index) {
            // Stops before an unexpected extra page would index past the end of the expected
            // lists.
            ASSERT_LT(index, s.mFree.size());
            EXPECT_EQ(s.mFree[index], FreeRects(*page)) << "page " << index;
            EXPECT_EQ(s.mPageSizes[index], page->mWidth);
            const K3TemporaryRenderTarget* const target = usage.FindTemporary(page->mTarget);
            ASSERT_NE(nullptr, target);
            EXPECT_EQ(page->mFormatKind, target->mUsage);
            EXPECT_EQ(page->mWidth, target->mWidth);
            EXPECT_EQ(page->mHeight, target->mHeight);
            // A page serves several lights and so has no light's name, unlike a dedicated map.
            // Cutting regions from it does not count as a use of its target.
            EXPECT_EQ(nullptr, target->mpName);
            EXPECT_EQ(0, target->mUseCount);
        }
        // The loop alone would pass with too few pages; this catches a missing one.
        EXPECT_EQ(s.mFree.size(), index);
    }
}

TEST(ShadowAtlas, MapsOfNoSizeGetNoRegion) {
    LinearHeap heap(4096);
    K3RenderTargetUsage usage(heap, 1280, 720);
    ShadowAtlas atlas;
    // Zero in either direction and a negative size are refused with target -1, before a page or
    // target is made for them.
    for (const auto& size : {std::pair{0, 512}, std::pair{512, 0}, std::pair{-4, 16}}) {
        EXPECT_EQ(-1, AllocateShadowRegion(atlas, usage, size.first, size.second, kDepth24).mTarget);
    }
    EXPECT_EQ(nullptr, atlas.mpFirstPage);
    EXPECT_EQ(0, usage.GetTemporaryCount());
}

// Used-up rectangles are taken again before the frame heap is asked.
TEST(ShadowAtlas, UsedRectanglesAreReusedBeforeTheHeapIsAsked) {
    LinearHeap heap(4096);
    K3RenderTargetUsage usage(heap, 1280, 720);
    ShadowAtlas atlas;
    // An exact fill uses up the page's single free rectangle without leaving pieces, which is what
    // puts a rectangle on the spare list.
    ASSERT_GE(AllocateShadowRegion(atlas, usage, 1024, 1024, kDepth24).mTarget, 0);
    ASSERT_NE(nullptr, atlas.mpSpare);
    const uint32_t remaining = heap.GetRemaining();
    ShadowAtlasPage* const page = NewAtlasPage(atlas, usage, kDepth24, 64, 64);
    ASSERT_NE(nullptr, page);
    // Measured again after the page is made, because the page itself takes heap memory and only
    // the split is to be judged.
    const uint32_t afterPage = heap.GetRemaining();
    EXPECT_LT(afterPage, remaining);
    ShadowRegion region;
    // The 512 square has to fit a page asked for at 64 x 64, so the page must come out larger than
    // the request.
    ASSERT_TRUE(AllocateInPage(atlas, heap, *page, 512, 512, region));
    EXPECT_EQ(afterPage, heap.GetRemaining()) << "the split took spare rectangles";
}

TEST(ShadowAtlas, ALightsOwnMapIsANamedTargetCoveringAll) {
    LinearHeap heap(4096);
    K3RenderTargetUsage usage(heap, 1280, 720);
    // Kept in a variable that outlives the table, which holds a bare pointer to its characters.
    // The prefix "ShadowMap " takes 10 characters and the terminator one, so kRenderNameBufferSize
    // - 11 characters of the light's name remain.
    const std::string longName(3000, 'x');
    const struct {
        const char* mpLight;
        int32_t mSize[2];
        int32_t mKind;
        std::string mName;
    } cases[] = {
        {"Lamp", {1024, 1024}, kDepth24, "ShadowMap Lamp"},
        {"Sun", {512, 256}, kDepth16, "ShadowMap Sun"},
        {longName.c_str(), {64, 64}, kDepth24, "ShadowMap " + longName.substr(0, kRenderNameBufferSize - 11)},
    };
    for (const auto& c : cases) {
        const ShadowRegion region = AllocateDedicatedShadowMap(usage, c.mSize[0], c.mSize[1], c.mKind, c.mpLight);
        const K3TemporaryRenderTarget* const target = usage.FindTemporary(region.mTarget);
        ASSERT_NE(nullptr, target);
        EXPECT_EQ(c.mName, target->mpName);
        EXPECT_EQ(c.mKind, target->mUsage);
        EXPECT_EQ(c.mSize[0], target->mWidth);
        EXPECT_EQ(c.mSize[1], target->mHeight);
        EXPECT_EQ(1.0f, target->mClear.mDepth);
        EXPECT_EQ(0u, target->mClear.mStencil);
        EXPECT_EQ(0.0f, target->mClear.mColor[3]);
        // A dedicated map reports its place in the same form as an atlas region: offset 0 and
        // scale 1 mean the whole target.
        EXPECT_EQ(0.0f, region.mOffset[0]);
        EXPECT_EQ(0.0f, region.mOffset[1]);
        EXPECT_EQ(1.0f, region.mScale[0]);
        EXPECT_EQ(1.0f, region.mScale[1]);
    }
}

// Pages, rectangles, targets and names all come from the frame's heap.
TEST(ShadowAtlas, AFrameOfShadowMapsTakesNothingFromTheEngineHeap) {
    LinearHeap heap(1 << 16);
    // The usage and atlas are locals, so they are gone before the next call rewinds the heap their
    // contents came from.
    const auto frame = [&heap] {
        heap.Reset();
        K3RenderTargetUsage usage(heap, 1280, 720);
        ShadowAtlas atlas;
        // The sizes 256, 512 and 1024 repeat every three steps and the kinds every two, so 12
        // steps ask for each of the six pairs twice.
        for (int32_t i = 0; i < 12; ++i)
            AllocateShadowRegion(atlas, usage, 256 << (i % 3), 256 << (i % 3), i % 2 ? kDepth16 : kDepth24);
        AllocateDedicatedShadowMap(usage, 1024, 1024, kDepth24, "Lamp");
        return usage.GetTemporaryCount();
    };
    // The first frame runs before the baseline is read, so anything set up once is not counted
    // against the second.
    const int32_t targets = frame();
    const uint64_t before = EngineHeap::GetBytesInUse();
    // An equal target count shows that the measured frame did the same work and did not pass by
    // allocating less.
    EXPECT_EQ(targets, frame());
    EXPECT_EQ(before, EngineHeap::GetBytesInUse());
}

} // namespace
