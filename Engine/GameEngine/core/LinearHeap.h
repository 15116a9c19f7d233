#pragma once

// A bump allocator over a chain of engine-heap pages, with nested scopes and
// registered objects whose destructors run when their scope closes (newest
// first). Freeing single blocks does nothing; memory comes back by popping a
// scope, resetting or releasing everything. No lock: one thread at a time.

#include "GameEngine/core/QBAllocator.h"

#include <cstdint>
#include <new>
#include <utility>

struct LinearHeapPage;

class LinearHeap : public QBAllocator {
public:
    // Pages are capacity + this many bytes; data starts this far in, so
    // data is aligned to it.
    static constexpr uint32_t kPageHeaderSize = 32;
    static constexpr uint32_t kWrapperAlignment = 16;

    class ObjWrapperBase {
    public:
        virtual ~ObjWrapperBase() = default;
        ObjWrapperBase* mpNextObject = nullptr;
    };

    // An object living in the heap; destroying the wrapper destroys it.
    template <typename T>
    class ObjWrapper final : public ObjWrapperBase {
    public:
        template <typename... Args>
        explicit ObjWrapper(Args&&... args) : mObject(std::forward<Args>(args)...) {}
        T mObject;
    };

    struct LinearHeapScope {
        ObjWrapperBase* mpObjects = nullptr;   // most recently registered first
        int32_t mObjectCount = 0;
        LinearHeapPage* mpPage = nullptr;      // where popping returns to
        uint32_t mOffset = 0;
        LinearHeapScope* mpEnclosing = nullptr; // null for the base scope
    };

    explicit LinearHeap(uint32_t minPageSize, int32_t category = -1);
    ~LinearHeap() override;
    LinearHeap(const LinearHeap&) = delete;
    LinearHeap& operator=(const LinearHeap&) = delete;

    // Alignments up to 32 are exact. Null only when a page cannot be had.
    void* Alloc(uint32_t size, uint32_t alignment) override { return Bump(size, alignment); }
    // Alloc without the virtual call: a power-of-two alignment that fits
    // the current page is served here, anything else out of line.
    void* Bump(uint32_t size, uint32_t alignment) {
        if (void* const memory = TryBump(size, alignment))
            return memory;
        return AllocSlow(size, alignment);
    }
    // Bump's inline part alone: null, changing nothing, when it would go out
    // of line.
    void* TryBump(uint32_t size, uint32_t alignment) {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
            return nullptr;
        const uint64_t start = (uint64_t(mOffset) + alignment - 1) & ~uint64_t(alignment - 1);
        if (start + size > mCurrentCapacity)   // 0 without a page
            return nullptr;
        mOffset = uint32_t(start + size);
        return mpCurrentData + start;
    }
    // TryBump in two steps, for a caller that reads more before it writes,
    // and only where the offset already has the alignment (a power of two):
    // the offset past the block, 0 when that is not so or the page has no
    // room (TryBump may still serve it); then the block itself.
    uint32_t GetBumpEnd(uint32_t size, uint32_t alignment) const {
        const uint32_t start = mOffset;
        const uint64_t end = uint64_t(start) + size;
        if ((start & (alignment - 1)) != 0 || end > mCurrentCapacity || size == 0)
            return 0;
        return uint32_t(end);
    }
    void* CommitBump(uint32_t end, uint32_t size) {
        mOffset = end;
        return mpCurrentData + (end - size);
    }
    // Where the next block of the current page would start (alignment
    // aside) and where the page's data ends; null without a page.
    uint8_t* GetBumpPointer() const { return mpCurrentData + mOffset; }
    uint8_t* GetPageEnd() const { return mpCurrentData + mCurrentCapacity; }
    // Takes the current page's bytes up to the pointer (at least the bump
    // pointer, at most the page's end), as bumps would have.
    void CommitTo(const void* end) { mOffset = uint32_t(static_cast<const uint8_t*>(end) - mpCurrentData); }
    void Free(void*) override {}

    // Copies length bytes (measured when 0) and a NUL.
    char* StrDup(const char* text, uint32_t length = 0);

    // Constructs a T in the heap and registers it with the current scope.
    template <typename T, typename... Args>
    T* New(Args&&... args) {
        constexpr uint32_t alignment = alignof(ObjWrapper<T>) > kWrapperAlignment ? alignof(ObjWrapper<T>) : kWrapperAlignment;
        void* const memory = Alloc(sizeof(ObjWrapper<T>), alignment);
        if (!memory)
            return nullptr;
        auto* const wrapper = new (memory) ObjWrapper<T>(std::forward<Args>(args)...);
        RegisterObject(wrapper);
        return &wrapper->mObject;
    }
    void RegisterObject(ObjWrapperBase* wrapper);

    // False when the scope record cannot be allocated.
    bool PushScope();
    // Nothing at the base scope.
    void PopScope();
    // Pops every scope, destroys the base scope's objects and rewinds to the
    // start of the first page; pages are kept. Inline when only the offset
    // has to go back.
    void Reset() {
        if (mpScope == &mBaseScope && !mBaseScope.mpObjects && mpCurrentPage == mpFirstPage)
            mOffset = 0;
        else
            ResetAll();
    }
    // Reset, then frees every page.
    void ReleaseAll();

    // Free bytes in the current page; the page size when there is none.
    uint32_t GetRemaining() const;
    // Every page gets the next sequence number when it is made, and keeps
    // it; numbers are never reused while the heap lives, so a number taken
    // before a page was freed never names a later page.
    int32_t GetFirstPageIndex() const;
    // Sequence number of the page whose data area holds the pointer, -1
    // when none.
    int32_t FindPageIndex(const void* pointer) const;
    // Frees the first page; the others keep their contents. Objects
    // registered in it are destroyed first. False, changing nothing, while a
    // scope is open (its record or start could lie in that page) or when
    // there is no page. With no page left the offsets start over.
    bool ReleaseFirstPage();

    // Pages held now.
    int32_t GetPageCount() const { return mPageCount; }
    uint32_t GetTotalBytes() const { return mTotalBytes; }
    uint32_t GetMinPageSize() const { return mMinPageSize; }
    bool IsInBaseScope() const { return mpScope == &mBaseScope; }

private:
    void* AllocSlow(uint32_t size, uint32_t alignment);
    void ResetAll();
    // The page allocations continue in (null for none) and the offset there.
    void SetCurrentPage(LinearHeapPage* page, uint32_t offset);
    LinearHeapPage* MakePage(uint32_t capacity);
    void DestroyObjects(LinearHeapScope& scope);
    // Those of the scope's objects whose wrapper lies in the page.
    void DestroyObjectsIn(LinearHeapScope& scope, const LinearHeapPage* page);

    LinearHeapScope* mpScope;
    LinearHeapScope mBaseScope;
    LinearHeapPage* mpFirstPage = nullptr;
    LinearHeapPage* mpCurrentPage = nullptr;
    uint32_t mOffset = 0;
    // The current page's data and capacity, kept beside the offset so the
    // inline bump reads no page.
    uint32_t mCurrentCapacity = 0;
    uint8_t* mpCurrentData = nullptr;
    int32_t mPageCount = 0;
    int32_t mNextPageIndex = 0;
    uint32_t mTotalBytes = 0;
    uint32_t mMinPageSize;
    int32_t mCategory;
};
