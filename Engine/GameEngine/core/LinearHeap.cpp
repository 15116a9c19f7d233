/*
 * Carves blocks out of a chain of engine-heap pages by moving an offset forward, and takes them
 * back in bulk when a scope is popped, the heap is reset or pages are released. Scopes form a
 * stack whose records lie in the pages themselves, above a base scope held in the heap object.
 * Registered objects hang on the scope that was on top at the time, and their destructors run
 * before the offset moves back over them. Rewinding keeps the pages, which are then filled again
 * in order.
 */
#include "GameEngine/core/LinearHeap.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>

struct LinearHeapPage {
    uint32_t mCapacity;
    int32_t mIndex;            // sequence number, given when it was made
    LinearHeapPage* mpNext;

    uint8_t* GetData() { return reinterpret_cast<uint8_t*>(this) + LinearHeap::kPageHeaderSize; }
    const uint8_t* GetData() const { return reinterpret_cast<const uint8_t*>(this) + LinearHeap::kPageHeaderSize; }
};
static_assert(sizeof(LinearHeapPage) <= LinearHeap::kPageHeaderSize);

namespace {

// Powers of two (every alignment in practice) by mask, without a division.
uint64_t RoundUp(uint64_t value, uint32_t alignment) {
    // Zero passes this test too and returns the value unchanged, so the division below never sees
    // it. By mask, 13 aligned to 8 gives 20 & ~7 = 16.
    if ((alignment & (alignment - 1)) == 0)
        return alignment > 1 ? (value + alignment - 1) & ~uint64_t(alignment - 1) : value;
    // For example 30 aligned to 12 gives 41 / 12 * 12 = 36.
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

LinearHeap::LinearHeap(uint32_t minPageSize, int32_t category)
    : mpScope(&mBaseScope), mMinPageSize(minPageSize), mCategory(category) {}

LinearHeap::~LinearHeap() {
    ReleaseAll();
}

LinearHeapPage* LinearHeap::MakePage(uint32_t capacity) {
    // Adding the header to a larger capacity would wrap in 32 bits and yield a block far too
    // small.
    if (capacity > UINT32_MAX - kPageHeaderSize)
        return nullptr;
    void* const memory = EngineHeap::AllocTagged(mCategory, capacity + kPageHeaderSize, kPageHeaderSize);
    if (!memory)
        return nullptr;
    auto* const page = new (memory) LinearHeapPage{capacity, mNextPageIndex, nullptr};
    // Wraps only after two thousand million pages.
    mNextPageIndex = mNextPageIndex == INT32_MAX ? 0 : mNextPageIndex + 1;
    ++mPageCount;
    mTotalBytes += capacity;
    return page;
}

// The data pointer and capacity mirror the page, so a change of page has to go through here to
// keep them in step.
void LinearHeap::SetCurrentPage(LinearHeapPage* page, uint32_t offset) {
    mpCurrentPage = page;
    mOffset = offset;
    mpCurrentData = page ? page->GetData() : nullptr;
    mCurrentCapacity = page ? page->mCapacity : 0;
}

// Past the current page's end (or with an alignment that is no power of
// two): the next kept page, or a new one.
void* LinearHeap::AllocSlow(uint32_t size, uint32_t alignment) {
    LinearHeapPage* page = mpCurrentPage;
    LinearHeapPage* last = nullptr;
    uint32_t offset = mOffset;
    for (;;) {
        if (!page) {
            // A request above the minimum gets a page of exactly its size. A new page starts at
            // offset 0, which needs no rounding, so the request fits and the loop ends.
            page = MakePage(size > mMinPageSize ? size : mMinPageSize);
            if (!page)
                return nullptr;
            if (last)
                last->mpNext = page;
            else
                mpFirstPage = page;
            offset = 0;
        }
        // Only the offset is aligned, so an address is aligned no further than the page's data
        // start. The 64-bit sum keeps a huge size from wrapping past the capacity test.
        const uint64_t start = RoundUp(offset, alignment);
        if (start + size <= page->mCapacity) {
            SetCurrentPage(page, uint32_t(start + size));
            return page->GetData() + start;
        }
        // Pages kept from before a reset are reused in order.
        last = page;
        page = page->mpNext;
        offset = 0;
    }
}

char* LinearHeap::StrDup(const char* text, uint32_t length) {
    if (!text)
        return nullptr;
    // Zero means "measure the text", so it cannot be used to ask for an empty copy of a longer
    // string.
    if (length == 0)
        length = uint32_t(std::strlen(text));
    if (length == UINT32_MAX)
        return nullptr;
    auto* const copy = static_cast<char*>(Alloc(length + 1, 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void LinearHeap::RegisterObject(ObjWrapperBase* wrapper) {
    // Adding at the head makes destruction run in reverse order of registration.
    wrapper->mpNextObject = mpScope->mpObjects;
    mpScope->mpObjects = wrapper;
    ++mpScope->mObjectCount;
}

void LinearHeap::DestroyObjects(LinearHeapScope& scope) {
    ObjWrapperBase* wrapper = scope.mpObjects;
    while (wrapper) {
        // The link lies inside the wrapper, so it is read before the destructor ends the wrapper's
        // life.
        ObjWrapperBase* const next = wrapper->mpNextObject;
        wrapper->~ObjWrapperBase();
        wrapper = next;
    }
    scope.mpObjects = nullptr;
    scope.mObjectCount = 0;
}

bool LinearHeap::PushScope() {
    // Recorded before the record is allocated, so popping reclaims it too.
    LinearHeapPage* const page = mpCurrentPage;
    const uint32_t offset = mOffset;
    void* const memory = Alloc(sizeof(LinearHeapScope), alignof(LinearHeapScope));
    // On failure no scope was opened; a PopScope made to match would close the enclosing one.
    if (!memory)
        return false;
    LinearHeapScope* const scope = new (memory) LinearHeapScope;
    scope->mpPage = page;
    scope->mOffset = offset;
    scope->mpEnclosing = mpScope;
    mpScope = scope;
    return true;
}

void LinearHeap::PopScope() {
    LinearHeapScope* const scope = mpScope;
    if (scope == &mBaseScope)
        return;
    DestroyObjects(*scope);
    if (scope->mpPage) {
        SetCurrentPage(scope->mpPage, scope->mOffset);
    } else {
        // The scope was opened before the heap had a page, so everything in the chain came later.
        SetCurrentPage(mpFirstPage, 0);
    }
    // The record is still readable here: rewinding only moves the offset and frees no page.
    mpScope = scope->mpEnclosing;
}

void LinearHeap::ResetAll() {
    while (mpScope != &mBaseScope)
        PopScope();
    DestroyObjects(mBaseScope);
    SetCurrentPage(mpFirstPage, 0);
}

void LinearHeap::ReleaseAll() {
    Reset();
    LinearHeapPage* page = mpFirstPage;
    while (page) {
        LinearHeapPage* const next = page->mpNext;
        EngineHeap::Free(page);
        page = next;
    }
    mpFirstPage = nullptr;
    SetCurrentPage(nullptr, 0);
    // The page numbering runs on, so new pages do not take up the numbers of those just freed.
    mPageCount = 0;
    mTotalBytes = 0;
}

uint32_t LinearHeap::GetRemaining() const {
    return mpCurrentPage ? mpCurrentPage->mCapacity - mOffset : mMinPageSize;
}

int32_t LinearHeap::GetFirstPageIndex() const {
    return mpFirstPage ? mpFirstPage->mIndex : -1;
}

int32_t LinearHeap::FindPageIndex(const void* pointer) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    // Kept pages past the current one are searched too, so a pointer into rewound memory still
    // finds its page.
    for (const LinearHeapPage* page = mpFirstPage; page; page = page->mpNext) {
        const uintptr_t data = reinterpret_cast<uintptr_t>(page->GetData());
        if (address >= data && address - data < page->mCapacity)
            return page->mIndex;
    }
    return -1;
}

bool LinearHeap::ReleaseFirstPage() {
    LinearHeapPage* const page = mpFirstPage;
    // An open scope may hold this page as its rewind target, so the page can go only when the base
    // scope is on top.
    if (!page || mpScope != &mBaseScope)
        return false;
    DestroyObjectsIn(mBaseScope, page);
    mpFirstPage = page->mpNext;
    mTotalBytes -= page->mCapacity;
    --mPageCount;
    if (mpCurrentPage == page) {
        // The next kept page, if any, starts empty.
        SetCurrentPage(mpFirstPage, 0);
    }
    if (!mpFirstPage)
        SetCurrentPage(nullptr, 0);
    EngineHeap::Free(page);
    return true;
}

void LinearHeap::DestroyObjectsIn(LinearHeapScope& scope, const LinearHeapPage* page) {
    const uintptr_t data = reinterpret_cast<uintptr_t>(page->GetData());
    // Pointing at the link rather than the wrapper lets the head and later entries be unlinked the
    // same way.
    ObjWrapperBase** link = &scope.mpObjects;
    while (ObjWrapperBase* const wrapper = *link) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(wrapper);
        if (address >= data && address - data < page->mCapacity) {
            *link = wrapper->mpNextObject;
            --scope.mObjectCount;
            wrapper->~ObjWrapperBase();
        } else {
            link = &wrapper->mpNextObject;
        }
    }
}
