/*
 * Forwards requests on a range of a source, and sends a synchronous read to the cache stream when
 * that holds all of it. Offsets from callers count from the range's start and are shifted by
 * mStart before they are passed on. Asynchronous requests go to the source. Cache access goes
 * through TakeCache, whose strong reference outlasts the lock, so no stream call is made while the
 * lock is held.
 */
#include "GameEngine/resources/DataStreamCached.h"

#include <algorithm>
#include <new>

Ptr<DataStream> DataStreamCached::Create(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source) {
    if (!source)
        return nullptr;
    DataStream* const cacheStream = cache.Get();
    if (!cacheStream)
        return source;
    const uint64_t cachedSize = cacheStream->GetSize();
    // Start 0 and limit 0 stand for the whole source. The cache's size is taken once here and
    // later bounds what may be read from it.
    Ptr<DataStream> result = new (std::nothrow)
        DataStreamCached(source->mResourceAddress, source, cache, cachedSize, 0, 0);
    return result;
}

Ptr<DataStream> DataStreamCached::TakeCache(uint64_t& cachedSize) const {
    Win32::ScopedLock lock(mCacheLock);
    // A strong reference keeps the cache alive for the caller.
    Ptr<DataStream> cache(mCache.Get());
    cachedSize = cache ? mCachedSize : 0;
    return cachedSize ? cache : nullptr;
}

void DataStreamCached::DropCache() {
    // The weak reference is moved out under the lock and released when this local dies, after the
    // lock is gone.
    WeakPtr<DataStream> dropped;
    {
        Win32::ScopedLock lock(mCacheLock);
        mCachedSize = 0;
        dropped = static_cast<WeakPtr<DataStream>&&>(mCache);
    }
}

bool DataStreamCached::IsCacheAlive() const {
    uint64_t cachedSize;
    return TakeCache(cachedSize) != nullptr;
}

Ptr<DataStream> DataStreamCached::CacheFor(const DataStreamOp& cut) const {
    uint64_t cachedSize;
    Ptr<DataStream> cache = TakeCache(cachedSize);
    // The sum may wrap for a huge offset, which shows as an end below the offset. A cache of 1000
    // bytes does not serve 200 bytes at 900: the whole read goes to the source and is not split.
    const uint64_t end = cut.mOffset + cut.mSize;
    if (!cache || end < cut.mOffset || end > cachedSize)
        return nullptr;
    return cache;
}

bool DataStreamCached::ReadThrough(DataStreamOp& op, bool (DataStream::*read)(DataStreamOp&)) {
    DataStreamOp cut = op;
    cut.mCompleted = 0;
    CutToRange(cut, mStart, mSizeLimit);
    // This reference keeps the cache alive through the read, even if a write on another thread
    // drops it meanwhile. Only the completed count goes back to the caller, whose offset stays
    // relative to the range.
    const Ptr<DataStream> cache = CacheFor(cut);
    DataStream* const from = cache ? cache.Get() : mpSource.Get();
    const bool ok = (from->*read)(cut);
    op.mCompleted = cut.mCompleted;
    return ok;
}

bool DataStreamCached::Read(DataStreamOp& op) {
    return ReadThrough(op, &DataStream::Read);
}

bool DataStreamCached::ReadData(DataStreamOp& op) {
    return ReadThrough(op, &DataStream::ReadData);
}

bool DataStreamCached::WriteData(DataStreamOp& op) {
    DataStreamOp cut = op;
    cut.mCompleted = 0;
    CutToRange(cut, mStart, mSizeLimit);
    const bool ok = mpSource->WriteData(cut);
    op.mCompleted = cut.mCompleted;
    // Even a partial write leaves the cache stale.
    if (ok || cut.mCompleted)
        DropCache();
    return ok;
}

void DataStreamCached::GetInfo(DataStreamInfo& info, uint32_t flags) {
    mpSource->GetInfo(info, flags);
    info.mSize = RangeSize(info.mSize, mStart, mSizeLimit);
    info.mDevicePosition += mStart;
}

void DataStreamCached::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    uint64_t start, size;
    CombineRanges(mStart, mSizeLimit, range.mStart, range.mSize, start, size);
    uint64_t cachedSize;
    const Ptr<DataStream> cache = TakeCache(cachedSize);
    if (cache) {
        // The new stream sits on the source itself, with both ranges already combined, so
        // sub-ranges of sub-ranges do not stack up.
        out = new (std::nothrow) DataStreamCached(range.mResourceAddress, mpSource, WeakPtr<DataStream>(cache.Get()),
                                                  cachedSize, start, size);
        return;
    }
    DataStreamRange combined;
    combined.mResourceAddress = range.mResourceAddress;
    combined.mStart = start;
    combined.mSize = size;
    mpSource->GetSubStream(out, combined);
}

void DataStreamCached::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    mpSource->AsyncRead(out, cut);
}

void DataStreamCached::AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    DataStreamOp cut = op;
    CutToRange(cut, mStart, mSizeLimit);
    // The outcome is not known at this point, so the cache goes before the write starts, whether
    // or not the write then succeeds.
    DropCache();
    mpSource->AsyncWrite(out, cut);
}

void DataStreamCached::AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) {
    DataStreamCopyOp cut = op;
    if (mSizeLimit) {
        // The limit is compared with the offset inside the range, so this must come before mStart
        // is added. With start 100 and limit 50, 40 bytes at offset 30 become 20 bytes at 130.
        const uint64_t left = cut.mSrcOffset < mSizeLimit ? mSizeLimit - cut.mSrcOffset : 0;
        cut.mSize = std::min(cut.mSize, left);
    }
    const uint64_t offset = cut.mSrcOffset + mStart;
    // If adding the start wraps, the copy is reduced to nothing instead of reading from the front
    // of the source.
    if (offset < cut.mSrcOffset)
        cut.mSize = 0;
    cut.mSrcOffset = offset;
    mpSource->AsyncCopy(out, cut);
}
