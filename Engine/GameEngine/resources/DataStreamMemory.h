#pragma once

// A growable stream held in memory as a table of fixed-size pages (a power of
// two). Pages are allocated when first written; bytes never written read as
// zero.

#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStream.h"

// 512 KiB blocks kept on a free list; backs the memory copies of whole
// resources. Used from one thread at a time.
class CachePageAllocator final : public QBAllocator {
public:
    static constexpr uint32_t kBlockSize = 0x80000;

    static void Initialize();
    static void Shutdown();
    static CachePageAllocator* Get();

    // Size and alignment are ignored: every block is kBlockSize bytes.
    void* Alloc(uint32_t size, uint32_t alignment) override;
    void Free(void* block) override;
    // Frees listed blocks until at least `bytes` went back or the list is
    // empty; answers the bytes freed.
    uint64_t Trim(uint64_t bytes);
    uint32_t GetFreeBlockCount() const { return mFreeCount; }

private:
    CachePageAllocator() = default;
    ~CachePageAllocator() override;

    struct FreeBlock {
        FreeBlock* mpNext;
    };
    FreeBlock* mpFreeList = nullptr;
    uint32_t mFreeCount = 0;
};

class DataStreamMemory final : public DataStream {
public:
    static constexpr uint64_t kDefaultPageSize = 0x10000;
    static constexpr uint32_t kPageAlignment = 32;
    static constexpr uint32_t kMinPageTableGrowth = 8;

    static constexpr uint64_t kMaxPageSize = 0x80000000;

    // pageSize must be a power of two up to kMaxPageSize; a null allocator
    // means the default one. Empty when it cannot be made.
    static Ptr<DataStream> Create(const ResourceAddress& address, uint64_t pageSize = kDefaultPageSize,
                                  QBAllocator* allocator = nullptr);
    static Ptr<DataStream> Create(Symbol name, uint64_t pageSize = kDefaultPageSize, QBAllocator* allocator = nullptr);
    // A full copy of source in 512 KiB pages (a null stream when it is empty).
    static Ptr<DataStream> CreateCopyOf(const Ptr<DataStream>& source);

    ~DataStreamMemory() override;

    bool Read(DataStreamOp& op) override { return ReadData(op); }
    bool Write(DataStreamOp& op) override { return WriteData(op); }
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    bool Copy(DataStreamCopyOp& op) override;

    uint32_t GetPageCount() const { return mPageCount; }
    bool HasPage(uint32_t index) const { return index < mPageCount && mppPages[index]; }
    uint64_t GetPageSize() const { return mPageSize; }

private:
    DataStreamMemory(const ResourceAddress& address, uint64_t pageSize, QBAllocator* allocator);

    bool GrowPageTable(uint64_t pageCount);

    uint32_t mPageCount = 0;
    uint32_t mPageCapacity = 0;
    uint8_t** mppPages = nullptr;
    QBAllocator* mpAllocator;
    uint64_t mPageSize;
    uint32_t mPageShift;
    uint64_t mSize = 0;
};
