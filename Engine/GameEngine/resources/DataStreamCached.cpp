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
    Ptr<DataStream> result = new (std::nothrow)
        DataStreamCached(source->mResourceAddress, source, cache, cachedSize, 0, 0);
    return result;
}

Ptr<DataStream> DataStreamCached::CacheFor(const DataStreamOp& cut) const {
    // Taking a strong reference keeps the cache alive for the read.
    Ptr<DataStream> cache(mCache.Get());
    if (!cache || !mCachedSize)
        return nullptr;
    const uint64_t end = cut.mOffset + cut.mSize;
    if (end < cut.mOffset || end > mCachedSize)
        return nullptr;
    return cache;
}

bool DataStreamCached::ReadThrough(DataStreamOp& op, bool (DataStream::*read)(DataStreamOp&)) {
    DataStreamOp cut = op;
    cut.mCompleted = 0;
    CutToRange(cut, mStart, mSizeLimit);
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
    if (ok || cut.mCompleted) {
        mCachedSize = 0;
        mCache = nullptr;
    }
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
    if (mCache.Get() && mCachedSize) {
        out = new (std::nothrow) DataStreamCached(range.mResourceAddress, mpSource, mCache, mCachedSize, start, size);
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
    mCachedSize = 0;
    mCache = nullptr;
    mpSource->AsyncWrite(out, cut);
}

void DataStreamCached::AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) {
    DataStreamCopyOp cut = op;
    if (mSizeLimit) {
        const uint64_t left = cut.mSrcOffset < mSizeLimit ? mSizeLimit - cut.mSrcOffset : 0;
        cut.mSize = std::min(cut.mSize, left);
    }
    const uint64_t offset = cut.mSrcOffset + mStart;
    if (offset < cut.mSrcOffset)
        cut.mSize = 0;
    cut.mSrcOffset = offset;
    mpSource->AsyncCopy(out, cut);
}
