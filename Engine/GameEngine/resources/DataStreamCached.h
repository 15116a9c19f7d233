#pragma once

// A range of a source stream whose reads are served from a full copy of the
// source (a cache stream held weakly) while that copy lives. A write goes to
// the source and drops the cache. Reads on workers and a write may overlap:
// the cache and its size are read and dropped together under one lock.

#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32.h"

class DataStreamCached final : public DataStream {
public:
    // The source itself when the cache is gone.
    static Ptr<DataStream> Create(const WeakPtr<DataStream>& cache, const Ptr<DataStream>& source);

    bool Read(DataStreamOp& op) override;
    bool ReadData(DataStreamOp& op) override;
    bool WriteData(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t flags) override;
    void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) override;
    using DataStream::GetSubStream;
    void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    void AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) override;
    void AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) override;

    bool IsCacheAlive() const;

private:
    DataStreamCached(const ResourceAddress& address, const Ptr<DataStream>& source, const WeakPtr<DataStream>& cache,
                     uint64_t cachedSize, uint64_t start, uint64_t limit)
        : DataStream(address), mpSource(source), mCache(cache), mCachedSize(cachedSize), mStart(start),
          mSizeLimit(limit) {}

    // The cache stream and its size, both empty once the cache is dropped.
    Ptr<DataStream> TakeCache(uint64_t& cachedSize) const;
    void DropCache();
    // The cache stream when it holds the whole cut request, else null.
    Ptr<DataStream> CacheFor(const DataStreamOp& cut) const;
    // A read of the range, from the cache when it holds it, else the source.
    bool ReadThrough(DataStreamOp& op, bool (DataStream::*read)(DataStreamOp&));

    Ptr<DataStream> mpSource;
    WeakPtr<DataStream> mCache;
    uint64_t mCachedSize;
    uint64_t mStart;
    uint64_t mSizeLimit;
    mutable Win32::CriticalSection mCacheLock{0};
};
