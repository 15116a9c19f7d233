#pragma once

// The shared state of one opened container, held by every container stream
// over it and by the chunk-cache entries holding its chunks.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>

struct ContainerCacheEntry;

// The magic of each form, as stored.
inline constexpr char kContainerMagicPlain[4] = {'N', 'C', 'Q', 'B'};
inline constexpr char kContainerMagicCompressed[4] = {'Z', 'C', 'Q', 'B'};
inline constexpr char kContainerMagicEncrypted[4] = {'E', 'C', 'Q', 'B'};

// Stored fields are little-endian.
inline uint32_t LoadLittleU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
inline uint64_t LoadLittleU64(const uint8_t* bytes) {
    return uint64_t(LoadLittleU32(bytes)) | uint64_t(LoadLittleU32(bytes + 4)) << 32;
}
inline void StoreLittleU32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}
inline void StoreLittleU64(uint8_t* bytes, uint64_t value) {
    StoreLittleU32(bytes, uint32_t(value));
    StoreLittleU32(bytes + 4, uint32_t(value >> 32));
}

class DataStreamContainerImpl {
public:
    static constexpr uint32_t kLockSpinCount = 4000;

    // Takes the tables (engine heap blocks) over; both null for a plain container.
    DataStreamContainerImpl(const Ptr<DataStream>& source, uint64_t baseOffset, uint32_t chunkSize,
                            uint32_t chunkCount, uint64_t payloadSize, uint64_t* chunkOffsets,
                            ContainerCacheEntry** cacheEntries, bool encrypted);
    ~DataStreamContainerImpl();
    DataStreamContainerImpl(const DataStreamContainerImpl&) = delete;
    DataStreamContainerImpl& operator=(const DataStreamContainerImpl&) = delete;

    static void AdjustRefCount(DataStreamContainerImpl* implementation, int32_t delta);
    int32_t GetRefCount() const { return mRefCount.Get(); }

    bool IsChunked() const { return mChunkSize != 0; }
    // Decoded bytes: every chunk in full, or the plain payload.
    uint64_t GetDecodedSize() const { return IsChunked() ? uint64_t(mChunkCount) * mChunkSize : mPayloadSize; }
    uint64_t GetStoredChunkSize(uint32_t chunk) const { return mpChunkOffsets[chunk + 1] - mpChunkOffsets[chunk]; }

    // The stream read now (the source, or a copy of it), with its kind and
    // device position.
    Ptr<DataStream> GetCurrent();
    // The source while it is the stream read now, else null: no lock and no
    // reference taken (the container holds its source for its whole life).
    DataStream* PeekSourceIfCurrent() const {
        return mbReadingSource.load(std::memory_order_acquire) ? mpSource.Get() : nullptr;
    }
    void GetCurrentPlacement(int32_t& kind, uint64_t& devicePosition);
    void SetCurrent(const Ptr<DataStream>& stream);

    // The chunk's cache entry, or null; under mLock.
    ContainerCacheEntry*& CacheEntrySlot(uint32_t chunk) { return mppCacheEntries[chunk]; }

    Ptr<DataStream> mpSource;
    uint64_t mBaseOffset = 0;
    uint32_t mChunkSize = 0;  // 0 for a plain container
    uint32_t mChunkCount = 0;
    uint64_t mPayloadSize = 0;
    uint64_t* mpChunkOffsets = nullptr;  // mChunkCount + 1 entries
    bool mbEncrypted = false;
    std::atomic<int32_t> mOpenCount{0};
    int32_t mDiskCacheMode = -1;

    // Guards the cache-entry slots and the current stream.
    Win32::CriticalSection mLock{kLockSpinCount};

private:
    void RefreshPlacement();

    RefCount mRefCount;
    Ptr<DataStream> mpCurrent;
    std::atomic<bool> mbReadingSource{false};
    int32_t mCurrentKind = -1;
    uint64_t mCurrentDevicePosition = 0;
    ContainerCacheEntry** mppCacheEntries = nullptr;  // one per chunk
};

void PtrModifyRefCount(DataStreamContainerImpl* implementation, int32_t delta);
