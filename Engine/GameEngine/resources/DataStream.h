#pragma once

// The engine's byte stream: abstract, reference counted, addressed by 64-bit
// offsets. Each kind supplies one raw read and one raw write primitive
// (ReadData, WriteData); the other operations are built on them.
//
// Failure is an answer of false with the bytes moved so far in the request;
// a read past the end of a stream succeeds with fewer bytes (mCompleted).

#include "GameEngine/core/Job.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cstdint>

class QBAllocator;
class DataStream;

// The request of one read or write.
struct DataStreamOp {
    QBAllocator* mpAllocator = nullptr;  // owner of mpBuffer when a job allocates it
    void* mpBuffer = nullptr;
    uint32_t mSize = 0;         // bytes asked for
    uint64_t mOffset = 0;       // position in the stream
    uint32_t mCompleted = 0;    // bytes transferred (output)
    bool mbFinal = false;       // last write of a copy
    int32_t mPriority = 1;      // higher first
    float mSubPriority = 0.0f;  // lower first
    void* mpWaitContext = nullptr;
    uint64_t mSortPosition = 0; // device position, lower first
};

// The request of a copy from this stream into mpDestStream.
struct DataStreamCopyOp {
    Ptr<DataStream> mpDestStream;
    uint64_t mDestOffset = 0;
    uint64_t mSrcOffset = 0;
    uint64_t mSize = 0;
    uint64_t mCopied = 0;  // output
    bool mbFinal = false;
    int32_t mPriority = 1;
    float mSubPriority = 0.0f;
    void* mpWaitContext = nullptr;
};

// Filled by GetInfo; callers clear it first.
struct DataStreamInfo {
    static constexpr int32_t kKindFile = 0;
    static constexpr int32_t kKindMemory = 3;
    static constexpr int32_t kKindJoined = 4;

    // GetInfo flags: bit 1 asks for mSize; kinds only pass 6.
    static constexpr uint32_t kFlagSize = 1;
    static constexpr uint32_t kFlagKinds = 6;

    uint64_t mSize = 0;
    uint64_t mDevicePosition = 0;
    uint32_t mReserved = 0;
    int32_t mKind = -1;
    int32_t mBaseKind = -1;
};

// A range of a stream, with the address the new stream carries. A size of 0
// runs to the end.
struct DataStreamRange {
    ResourceAddress mResourceAddress;
    uint64_t mStart = 0;
    uint64_t mSize = 0;
};

class DataStream : public WeakPointerID {
public:
    explicit DataStream(const ResourceAddress& address) : mResourceAddress(address) {}
    ~DataStream() override;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // Synchronous read and write; the base runs a job in place (or the raw
    // primitive directly when there is no scheduler).
    virtual bool Read(DataStreamOp& op);
    virtual bool Write(DataStreamOp& op);
    virtual bool ReadData(DataStreamOp& op) = 0;
    virtual bool WriteData(DataStreamOp& op) = 0;
    virtual void GetInfo(DataStreamInfo& info, uint32_t flags) = 0;
    // Copies a range of this stream into op.mpDestStream.
    virtual bool Copy(DataStreamCopyOp& op);
    virtual void GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range);
    // A stream that is this one followed by `other`; joined streams never nest.
    virtual void Concatenate(Ptr<DataStream>& out, const Ptr<DataStream>& other);
    // Sets the stream's end; kinds that cannot answer false.
    virtual bool Truncate(uint64_t size);
    // Puts written bytes on the storage device before answering; kinds with
    // nothing to store answer true.
    virtual bool Flush();
    // The same transfers as jobs; an empty handle when they cannot start.
    virtual void AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op);
    virtual void AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op);
    // A read job and a write job after it; copies of 4 GiB or more fail.
    virtual void AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op);

    // Copies size bytes (0: the whole source); answers the bytes copied.
    uint64_t CopyStream(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset, uint64_t size);
    // A range of this stream carrying this stream's address.
    Ptr<DataStream> GetSubStream(uint64_t start, uint64_t size);
    // The length, asking for the size only.
    uint64_t GetSize();

    static void AdjustRefCount(DataStream* stream, int32_t delta);
    int32_t GetRefCount() const { return mRefCount.Get(); }

    const ResourceAddress& GetResourceAddress() const { return mResourceAddress; }

    ResourceAddress mResourceAddress;

protected:
    // Combines a range over a range: start adds up, the inner size wins when
    // it fits in the outer one.
    static void CombineRanges(uint64_t outerStart, uint64_t outerSize, uint64_t innerStart, uint64_t innerSize,
                              uint64_t& start, uint64_t& size);
    // The length of a range over something covering `covered` bytes.
    static uint64_t RangeSize(uint64_t covered, uint64_t start, uint64_t limit);
    // Cuts a request to a range: mSize to what is left below the limit, then
    // the start added to the offset (a request past any end moves nothing).
    static bool CutToRange(DataStreamOp& op, uint64_t start, uint64_t limit);

private:
    RefCount mRefCount;
};

inline void PtrModifyRefCount(DataStream* stream, int32_t delta) { DataStream::AdjustRefCount(stream, delta); }

// Sequential access: each call moves the offset by the bytes moved.
class DataStreamCursor {
public:
    DataStreamCursor() = default;
    DataStreamCursor(const Ptr<DataStream>& stream, uint64_t offset = 0, void* waitContext = nullptr)
        : mpStream(stream), mpWaitContext(waitContext), mOffset(offset) {}

    void Set(const Ptr<DataStream>& stream, uint64_t offset = 0, void* waitContext = nullptr);
    // The stream's answer; on success the offset advances and *count gets the bytes.
    bool Read(void* buffer, uint32_t size, uint32_t* count = nullptr);
    bool Write(const void* buffer, uint32_t size, uint32_t* count = nullptr);
    // True only when all size bytes moved; a size of 0 always succeeds.
    bool ReadExact(void* buffer, uint32_t size);
    bool WriteExact(const void* buffer, uint32_t size);

    uint64_t GetOffset() const { return mOffset; }
    const Ptr<DataStream>& GetStream() const { return mpStream; }

private:
    Ptr<DataStream> mpStream;
    void* mpWaitContext = nullptr;
    uint64_t mOffset = 0;
};
