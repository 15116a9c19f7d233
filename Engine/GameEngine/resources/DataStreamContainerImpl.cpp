/*
 * Holds what the streams over one container share: its chunk tables, its reference count and the
 * stream its bytes are read from now. SetCurrent switches that stream together with its placement,
 * and the getters read them back under the same lock.
 */
#include "GameEngine/resources/DataStreamContainerImpl.h"

#include "GameEngine/core/EngineHeap.h"

DataStreamContainerImpl::DataStreamContainerImpl(const Ptr<DataStream>& source, uint64_t baseOffset,
                                                 uint32_t chunkSize, uint32_t chunkCount, uint64_t payloadSize,
                                                 uint64_t* chunkOffsets, ContainerCacheEntry** cacheEntries,
                                                 bool encrypted)
    : mpSource(source), mBaseOffset(baseOffset), mChunkSize(chunkSize), mChunkCount(chunkCount),
      mPayloadSize(payloadSize), mpChunkOffsets(chunkOffsets), mbEncrypted(encrypted),
      mppCacheEntries(cacheEntries) {
    SetCurrent(source);
}

DataStreamContainerImpl::~DataStreamContainerImpl() {
    // Both tables became this object's own in the constructor; the entries that the slots point at
    // belong to the chunk cache.
    EngineHeap::Free(mpChunkOffsets);
    EngineHeap::Free(mppCacheEntries);
}

void DataStreamContainerImpl::AdjustRefCount(DataStreamContainerImpl* implementation, int32_t delta) {
    AdjustRefCountDestroyAtZero(implementation, implementation->mRefCount, delta);
}

void PtrModifyRefCount(DataStreamContainerImpl* implementation, int32_t delta) {
    DataStreamContainerImpl::AdjustRefCount(implementation, delta);
}

Ptr<DataStream> DataStreamContainerImpl::GetCurrent() {
    Win32::ScopedLock lock(mLock);
    return mpCurrent;
}

void DataStreamContainerImpl::GetCurrentPlacement(int32_t& kind, uint64_t& devicePosition) {
    Win32::ScopedLock lock(mLock);
    kind = mCurrentKind;
    devicePosition = mCurrentDevicePosition;
}

void DataStreamContainerImpl::SetCurrent(const Ptr<DataStream>& stream) {
    DataStreamInfo info;
    // Asked before locking, so mLock is not held during a call into another stream.
    stream->GetInfo(info, DataStreamInfo::kFlagKinds);
    // Declared before the lock, so the old stream is released after the lock is left.
    Ptr<DataStream> previous;
    Win32::ScopedLock lock(mLock);
    previous = mpCurrent;
    mpCurrent = stream;
    mCurrentKind = info.mKind;
    mCurrentDevicePosition = info.mDevicePosition;
    // Pairs with the acquire load in PeekSourceIfCurrent, which takes no lock.
    mbReadingSource.store(stream.Get() == mpSource.Get(), std::memory_order_release);
}
