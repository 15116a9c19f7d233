/*
 * Finds room for a square shadow map on a page already in the list, or puts a new page at the head
 * of the list, and reports the place as fractions of the page.
 */
#include "GameEngine/render/core/ShadowMapPool.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"

#include <new>

bool ShadowMapPool::AllocateRect(RenderTargetUsage& usage, int32_t targetUsage, int32_t size, ShadowMapRect& rect) {
    if (size <= 0 || size > kShadowMapPageSize)
        return false;
    // Size 512 gives 4 per row and 16 per page; index 5 is then column 1, row 1, at offset 0.25,
    // 0.25.
    const int32_t perRow = kShadowMapPageSize / size;
    Page* page = nullptr;
    for (Page* candidate = mpPages; candidate; candidate = candidate->mpNext) {
        if (candidate->mUsage == targetUsage && candidate->mRectSize == size && candidate->mUsed < perRow * perRow)
            page = candidate;
    }
    if (!page) {
        // The memory comes first, so a failed allocation can't leave a target without a page.
        void* const memory = usage.GetHeap().Alloc(sizeof(Page), alignof(Page));
        if (!memory)
            return false;
        const int32_t target = usage.AddCustomTarget(targetUsage, kShadowMapPageSize, kShadowMapPageSize,
                                                     RenderClearValues());
        if (target < 0)
            return false;
        usage.SetCustomTargetName(target, "ShadowMap Page %d", mPageCount);
        page = new (memory) Page;
        page->mTarget = target;
        page->mUsage = targetUsage;
        page->mRectSize = size;
        page->mpNext = mpPages;
        mpPages = page;
        ++mPageCount;
    }
    const int32_t index = page->mUsed++;
    const float scale = float(size) / float(kShadowMapPageSize);
    rect.mTarget = page->mTarget;
    rect.mOffset[0] = float(index % perRow) * scale;
    rect.mOffset[1] = float(index / perRow) * scale;
    rect.mScale[0] = rect.mScale[1] = scale;
    return true;
}
