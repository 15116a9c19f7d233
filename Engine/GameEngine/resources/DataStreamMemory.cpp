/*
 * Keeps a stream's contents in memory as a table of equally sized pages that are allocated when
 * first written. WriteData grows the table and fills pages; ReadData and Copy walk it page by page
 * and supply zeros where a page is absent. CreateCopyOf loads another stream into such pages,
 * preferably from CachePageAllocator, which keeps freed blocks in a list for reuse. Page memory
 * belongs to the stream's allocator, while the table itself comes from the engine heap.
 */
#include "GameEngine/resources/DataStreamMemory.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resources/DataStreamNull.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kCacheBlockAlignment = 4;

// Serves when the memory layer has not published the default allocator.
class EngineHeapAllocator final : public QBAllocator {
public:
    void* Alloc(uint32_t size, uint32_t alignment) override { return EngineHeap::Alloc(size, alignment); }
    void Free(void* block) override { EngineHeap::Free(block); }
};

QBAllocator* DefaultAllocator() {
    if (QBAllocator* const allocator = QBAllocator_Default::Get())
        return allocator;
    // Made on first use and kept until the program exits, so streams may hold its pointer.
    static EngineHeapAllocator fallback;
    return &fallback;
}

CachePageAllocator* gpCachePageAllocator = nullptr;

// Bytes that stand for pages never written.
alignas(32) const uint8_t kZeroChunk[0x1000] = {};

} // namespace

// ---------------------------------------------------------------------------
// CachePageAllocator

void CachePageAllocator::Initialize() {
    if (!gpCachePageAllocator)
        gpCachePageAllocator = new (std::nothrow) CachePageAllocator;
}

void CachePageAllocator::Shutdown() {
    // Streams from CreateCopyOf free their pages through this allocator, so they must be gone
    // before it is deleted.
    delete gpCachePageAllocator;
    gpCachePageAllocator = nullptr;
}

CachePageAllocator* CachePageAllocator::Get() { return gpCachePageAllocator; }

CachePageAllocator::~CachePageAllocator() { Trim(~0ull); }

// Both arguments are ignored: each block is kBlockSize bytes, so a stream using this allocator
// must not have larger pages. CreateCopyOf passes exactly that page size.
void* CachePageAllocator::Alloc(uint32_t, uint32_t) {
    if (FreeBlock* const block = mpFreeList) {
        mpFreeList = block->mpNext;
        --mFreeCount;
        return block;
    }
    return EngineHeap::Alloc(kBlockSize, kCacheBlockAlignment);
}

void CachePageAllocator::Free(void* block) {
    if (!block)
        return;
    // The list link is written into the freed block itself, so the list needs no memory of its own
    // and the block's first bytes are lost.
    auto* const entry = static_cast<FreeBlock*>(block);
    entry->mpNext = mpFreeList;
    mpFreeList = entry;
    ++mFreeCount;
}

// Frees whole blocks until at least the requested amount is reached or the list is empty. Trim(1)
// gives back one block and answers kBlockSize. Blocks in use are not in the list and are not
// touched.
uint64_t CachePageAllocator::Trim(uint64_t bytes) {
    uint64_t freed = 0;
    while (mpFreeList && freed < bytes) {
        FreeBlock* const block = mpFreeList;
        mpFreeList = block->mpNext;
        --mFreeCount;
        EngineHeap::Free(block);
        freed += kBlockSize;
    }
    return freed;
}

// ---------------------------------------------------------------------------
// DataStreamMemory

DataStreamMemory::DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, QBAllocator* allocator)
    : DataStream(address), mpAllocator(allocator), mPageSize(pageSize),
      mPageShift(uint32_t(std::countr_zero(pageSize))) {}

Ptr<DataStream> DataStreamMemory::Create(const ResourceAddress& address, uint64_t pageSize, QBAllocator* allocator) {
    // Offsets are split by shift and mask, which works only for a power of two; 0 is refused by
    // the same test.
    if (!std::has_single_bit(pageSize) || pageSize > kMaxPageSize)
        return nullptr;
    return new (std::nothrow) DataStreamMemory(address, pageSize, allocator ? allocator : DefaultAllocator());
}

Ptr<DataStream> DataStreamMemory::Create(Symbol name, uint64_t pageSize, QBAllocator* allocator) {
    return Create(ResourceAddress::ConstructFromSymbolAndType(name, eResourceAddress_Memory), pageSize, allocator);
}

Ptr<DataStream> DataStreamMemory::CreateCopyOf(const Ptr<DataStream>& source) {
    if (!source)
        return nullptr;
    const uint64_t size = source->GetSize();
    // An empty source gets a null stream under the same address instead of a page table.
    if (!size)
        return DataStreamNull::Create(source->mResourceAddress);
    QBAllocator* allocator = CachePageAllocator::Get();
    if (!allocator)
        allocator = DefaultAllocator();
    Ptr<DataStream> copy = Create(source->mResourceAddress, CachePageAllocator::kBlockSize, allocator);
    if (!copy)
        return nullptr;
    // A copy that could not be completed is no copy.
    if (source->CopyStream(copy, 0, 0, size) != size)
        return nullptr;
    return copy;
}

DataStreamMemory::~DataStreamMemory() {
    // Entries for pages never written are null and are skipped. Pages return to the allocator that
    // supplied them, the table to the engine heap.
    for (uint32_t i = 0; i < mPageCount; ++i)
        if (mppPages[i])
            mpAllocator->Free(mppPages[i]);
    if (mppPages)
        EngineHeap::Free(mppPages);
}

bool DataStreamMemory::GrowPageTable(uint64_t pageCount) {
    if (pageCount <= mPageCount)
        return true;
    // The table is indexed by 32-bit page numbers and allocated in one block.
    if (pageCount > (0xFFFFFFFFull / sizeof(uint8_t*)))
        return false;
    if (pageCount > mPageCapacity) {
        // At least doubling keeps repeated appends from copying the table each time: needing entry
        // 101 with room for 100 makes room for 200 or more.
        uint64_t capacity = std::max<uint64_t>(uint64_t(mPageCapacity) * 2, kMinPageTableGrowth);
        capacity = std::max(capacity, pageCount);
        // With 8-byte pointers the cap is 0x1FFFFFFF entries, or 0xFFFFFFF8 bytes, which still
        // fits the 32-bit size given to Alloc.
        capacity = std::min<uint64_t>(capacity, 0xFFFFFFFFull / sizeof(uint8_t*));
        auto** const table = static_cast<uint8_t**>(EngineHeap::Alloc(uint32_t(capacity * sizeof(uint8_t*)), 16));
        // The old table and count are still in place, so a failed growth loses nothing.
        if (!table)
            return false;
        if (mppPages) {
            std::memcpy(table, mppPages, mPageCount * sizeof(uint8_t*));
            EngineHeap::Free(mppPages);
        }
        mppPages = table;
        mPageCapacity = uint32_t(capacity);
    }
    // New entries must be null before they are counted, since null is how readers, writers and the
    // destructor recognise an absent page.
    std::fill(mppPages + mPageCount, mppPages + pageCount, nullptr);
    mPageCount = uint32_t(pageCount);
    return true;
}

bool DataStreamMemory::ReadData(DataStreamOp& op) {
    op.mCompleted = 0;
    // Reading at or past the end succeeds with 0 bytes, and so does an empty read, even without a
    // buffer.
    if (op.mOffset >= mSize || !op.mSize)
        return true;
    // With 100 bytes stored, a request for 50 at offset 90 is cut to 10.
    const uint32_t n = uint32_t(std::min<uint64_t>(op.mSize, mSize - op.mOffset));
    if (!op.mpBuffer)
        return false;
    auto* out = static_cast<uint8_t*>(op.mpBuffer);
    uint64_t offset = op.mOffset;
    uint32_t remaining = n;
    while (remaining) {
        // For 0x1000-byte pages, offset 0x2345 is page 2, byte 0x345.
        const uint64_t page = offset >> mPageShift;
        const uint64_t inPage = offset & (mPageSize - 1);
        const uint32_t step = uint32_t(std::min<uint64_t>(mPageSize - inPage, remaining));
        if (page < mPageCount && mppPages[page])
            std::memcpy(out, mppPages[page] + inPage, step);
        else
            std::memset(out, 0, step);  // never written: reads as zero
        out += step;
        offset += step;
        remaining -= step;
    }
    op.mCompleted = n;
    return true;
}

bool DataStreamMemory::WriteData(DataStreamOp& op) {
    op.mCompleted = 0;
    if (!op.mSize)
        return true;
    if (!op.mpBuffer)
        return false;
    const uint64_t end = op.mOffset + op.mSize;
    // An offset so high that the end wraps around is refused before the table is touched.
    if (end < op.mOffset)
        return false;
    // Uses the last byte, not the end: a write ending at 0x1000 with 0x1000-byte pages needs one
    // page, not two. Pages skipped by a write far past the end stay null and cost only table
    // entries.
    if (!GrowPageTable(((end - 1) >> mPageShift) + 1))
        return false;
    const auto* in = static_cast<const uint8_t*>(op.mpBuffer);
    uint64_t offset = op.mOffset;
    uint32_t remaining = op.mSize;
    while (remaining) {
        const uint64_t page = offset >> mPageShift;
        const uint64_t inPage = offset & (mPageSize - 1);
        const uint32_t step = uint32_t(std::min<uint64_t>(mPageSize - inPage, remaining));
        if (!mppPages[page]) {
            auto* const fresh = static_cast<uint8_t*>(mpAllocator->Alloc(uint32_t(mPageSize), kPageAlignment));
            // Earlier steps stay stored and are counted in mCompleted and mSize; the remainder
            // makes the result false.
            if (!fresh)
                break;
            // Parts of a page outside any write read as zero; the part this
            // write covers is not cleared first.
            std::memset(fresh, 0, size_t(inPage));
            // Writing 16 bytes at byte 100 of a 4096-byte page clears bytes 0 to 99 above and 116
            // to 4095 here.
            std::memset(fresh + inPage + step, 0, size_t(mPageSize - inPage - step));
            mppPages[page] = fresh;
        }
        std::memcpy(mppPages[page] + inPage, in, step);
        in += step;
        offset += step;
        remaining -= step;
        op.mCompleted += step;
        // Advanced with each stored step, and never lowered by a write inside the existing
        // contents.
        mSize = std::max(mSize, offset);
    }
    return remaining == 0;
}

void DataStreamMemory::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mDevicePosition = 0;
    info.mKind = DataStreamInfo::kKindMemory;
}

bool DataStreamMemory::Copy(DataStreamCopyOp& op) {
    op.mCopied = 0;
    if (!op.mpDestStream)
        return false;
    const uint64_t end = op.mSrcOffset + op.mSize;
    // An end that wraps counts as the highest offset, then the stored size limits it.
    const uint64_t stop = std::min<uint64_t>(end < op.mSrcOffset ? ~0ull : end, mSize);
    uint64_t offset = op.mSrcOffset;
    // Pages are written straight from the table, never more than 4 GiB - 1
    // byte per request.
    while (offset < stop) {
        const uint64_t page = offset >> mPageShift;
        const uint64_t inPage = offset & (mPageSize - 1);
        const bool present = page < mPageCount && mppPages[page];
        uint64_t step = std::min(mPageSize - inPage, stop - offset);
        if (!present)
            step = std::min<uint64_t>(step, sizeof(kZeroChunk));
        DataStreamOp write;
        // The cast is needed because mpBuffer is not const; the destination must only read from
        // it. An absent page larger than the chunk goes out in several writes, 16 of them for a
        // 0x10000-byte page.
        write.mpBuffer = present ? mppPages[page] + inPage : const_cast<uint8_t*>(kZeroChunk);
        write.mSize = uint32_t(step);
        write.mOffset = op.mDestOffset + op.mCopied;
        // Set only on the write that reaches the requested end. If the contents stop short of it,
        // no write is marked final.
        write.mbFinal = op.mbFinal && offset + step == end;
        write.mPriority = op.mPriority;
        write.mSubPriority = op.mSubPriority;
        write.mpWaitContext = op.mpWaitContext;
        const bool ok = op.mpDestStream->Write(write);
        // Added before the check, so mCopied includes what a failed write did deliver.
        op.mCopied += write.mCompleted;
        if (!ok || write.mCompleted != write.mSize)
            return false;
        offset += step;
    }
    // A request past the end copies what exists and answers false: with 100 bytes stored, 80 asked
    // from offset 60 copies 40.
    return op.mCopied == op.mSize;
}
