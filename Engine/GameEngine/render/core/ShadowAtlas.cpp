/*
 * Hands out places for shadow maps, either as a whole temporary target or as a rectangle cut from
 * a shared page. A shared request tries the pages of its format in order of creation and adds a
 * page when none takes it; each cut replaces one free rectangle by at most two smaller ones.
 * Rectangle records move between a page's free list and the atlas's spare list through their
 * single mpNext link, so a record can be on just one list at a time.
 */
#include "GameEngine/render/core/ShadowAtlas.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"

#include <algorithm>
#include <new>

namespace {

// Every field is overwritten, since a spare still carries its old place and link. Null when there
// is no spare and the heap gives no memory.
ShadowAtlasRect* TakeRect(ShadowAtlas& atlas, LinearHeap& heap, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    ShadowAtlasRect* rect = atlas.mpSpare;
    if (rect) {
        atlas.mpSpare = rect->mpNext;
    } else {
        void* const memory = heap.Alloc(sizeof(ShadowAtlasRect), alignof(ShadowAtlasRect));
        if (!memory)
            return nullptr;
        rect = new (memory) ShadowAtlasRect;
    }
    rect->mpNext = nullptr;
    rect->mX = x;
    rect->mY = y;
    rect->mWidth = width;
    rect->mHeight = height;
    return rect;
}

// Overwrites mpNext, so a rectangle must be off its page's free list before it comes here;
// otherwise that list would run on into the spares.
void GiveBack(ShadowAtlas& atlas, ShadowAtlasRect* rect) {
    rect->mpNext = atlas.mpSpare;
    atlas.mpSpare = rect;
}

void AppendFree(ShadowAtlasPage& page, ShadowAtlasRect* rect) {
    rect->mpNext = nullptr;
    if (page.mpFreeLast)
        page.mpFreeLast->mpNext = rect;
    else
        page.mpFreeFirst = rect;
    page.mpFreeLast = rect;
}

// Empty pieces are spares at once; the others join the free list.
void KeepPiece(ShadowAtlas& atlas, ShadowAtlasPage& page, ShadowAtlasRect* piece) {
    if (piece->mWidth == 0 || piece->mHeight == 0)
        GiveBack(atlas, piece);
    else
        AppendFree(page, piece);
}

} // namespace

ShadowRegion AllocateDedicatedShadowMap(K3RenderTargetUsage& usage, int32_t width, int32_t height,
                                        int32_t formatKind, const char* lightName) {
    // The default offset of 0 and scale of 1 already mean the whole target, so only mTarget is
    // filled in.
    ShadowRegion region;
    region.mTarget = usage.AddTemporary(formatKind, width, height, RenderClearValues());
    usage.SetTemporaryName(region.mTarget, "ShadowMap %s", lightName);
    return region;
}

ShadowRegion AllocateShadowRegion(ShadowAtlas& atlas, K3RenderTargetUsage& usage, int32_t width, int32_t height,
                                  int32_t formatKind) {
    ShadowRegion region;
    if (width <= 0 || height <= 0)
        return region;
    for (ShadowAtlasPage* page = atlas.mpFirstPage; page; page = page->mpNext) {
        // A page also refuses when no records can be had for the leftover pieces; the search then
        // goes on with the next page.
        if (page->mFormatKind == formatKind && AllocateInPage(atlas, usage.GetHeap(), *page, width, height, region))
            return region;
    }
    ShadowAtlasPage* const page = NewAtlasPage(atlas, usage, formatKind, width, height);
    if (!page || !AllocateInPage(atlas, usage.GetHeap(), *page, width, height, region))
        region.mTarget = -1;
    return region;
}

ShadowAtlasPage* NewAtlasPage(ShadowAtlas& atlas, K3RenderTargetUsage& usage, int32_t formatKind, int32_t width,
                              int32_t height) {
    LinearHeap& heap = usage.GetHeap();
    void* const memory = heap.Alloc(sizeof(ShadowAtlasPage), alignof(ShadowAtlasPage));
    if (!memory)
        return nullptr;
    ShadowAtlasPage* const page = new (memory) ShadowAtlasPage;
    page->mFormatKind = formatKind;
    // A request beyond the unit stretches only the side that needs it: 2048 x 512 makes a page of
    // 2048 x 1024.
    page->mWidth = std::max(width, kShadowAtlasPageSize);
    page->mHeight = std::max(height, kShadowAtlasPageSize);
    // Taken before the target is added and the page is linked, so a heap that runs out here leaves
    // the atlas and the frame's targets unchanged.
    ShadowAtlasRect* const whole = TakeRect(atlas, heap, 0, 0, page->mWidth, page->mHeight);
    if (!whole)
        return nullptr;
    AppendFree(*page, whole);
    page->mTarget = usage.AddTemporary(formatKind, page->mWidth, page->mHeight, RenderClearValues());
    if (atlas.mpLastPage)
        atlas.mpLastPage->mpNext = page;
    else
        atlas.mpFirstPage = page;
    atlas.mpLastPage = page;
    return page;
}

bool AllocateInPage(ShadowAtlas& atlas, LinearHeap& heap, ShadowAtlasPage& page, int32_t width, int32_t height,
                    ShadowRegion& region) {
    ShadowAtlasRect* previous = nullptr;
    ShadowAtlasRect* rect = page.mpFreeFirst;
    while (rect && (rect->mWidth < width || rect->mHeight < height)) {
        previous = rect;
        rect = rect->mpNext;
    }
    if (!rect)
        return false;
    const int32_t x = rect->mX;
    const int32_t y = rect->mY;
    const int32_t leftWidth = rect->mWidth - width;
    const int32_t leftHeight = rect->mHeight - height;
    // The longer leftover keeps the full side.
    const bool bBottomFull = leftWidth < leftHeight;
    // Cutting 512 x 256 from a free 1024 x 1024 leaves 512 beside it and 768 below, so the bottom
    // piece gets the full width: right is 512 x 256 at (512, 0), bottom is 1024 x 768 at (0, 256).
    // Equal leftovers give the right piece the full height.
    ShadowAtlasRect* const right =
        TakeRect(atlas, heap, x + width, y, leftWidth, bBottomFull ? height : rect->mHeight);
    ShadowAtlasRect* const bottom =
        right ? TakeRect(atlas, heap, x, y + height, bBottomFull ? rect->mWidth : width, leftHeight) : nullptr;
    // Both records are in hand before the free list is touched, so a failure leaves the page as it
    // was.
    if (!bottom) {
        if (right)
            GiveBack(atlas, right);
        return false;
    }
    if (previous)
        previous->mpNext = rect->mpNext;
    else
        page.mpFreeFirst = rect->mpNext;
    // Without this step the pieces appended below would be chained to a record that is already a
    // spare, and the page would lose them.
    if (page.mpFreeLast == rect)
        page.mpFreeLast = previous;
    GiveBack(atlas, rect);
    KeepPiece(atlas, page, right);
    KeepPiece(atlas, page, bottom);

    // In fractions of the page: a page made larger than the unit for a
    // large request is measured by its own size, so no region reaches past
    // its page.
    const float unitX = float(page.mWidth);
    const float unitY = float(page.mHeight);
    region.mTarget = page.mTarget;
    region.mOffset[0] = float(x) / unitX;
    region.mOffset[1] = float(y) / unitY;
    region.mScale[0] = float(width) / unitX;
    region.mScale[1] = float(height) / unitY;
    return true;
}
