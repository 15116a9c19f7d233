/*
 * Builds the operations that a concrete stream inherits. Single transfers go to the job helpers,
 * and copies are put together from reads and writes: Copy loops over one buffer in steps, while
 * AsyncCopy chains one read job and one write job of the full size. The range helpers turn a
 * position within a range into one in the stream beneath, with ~0 as an offset past any end.
 * DataStreamCursor adds a running offset, which a transfer moves only when the stream reports
 * success.
 */
#include "GameEngine/resources/DataStream.h"

#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/DataStreamAppendStream.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/DataStreamSubStream.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kCopySmallBuffer = 0x2000;   // below this much scratch, a heap buffer of this size
constexpr uint32_t kCopyLargeBuffer = 0x80000;  // never more than this per step
constexpr uint32_t kCopyBufferAlignment = 32;

} // namespace

DataStream::~DataStream() {
    mResourceAddress.Clear();
    ClearWeakPointers();
}

void DataStream::AdjustRefCount(DataStream* stream, int32_t delta) {
    AdjustRefCountDestroyAtZero(stream, stream->mRefCount, delta);
}

bool DataStream::Read(DataStreamOp& op) {
    // mpWaitContext travels as a void pointer and the cast checks nothing, so it must hold a
    // JobWorker or null.
    return RunRead(this, op, static_cast<JobWorker*>(op.mpWaitContext));
}

bool DataStream::Write(DataStreamOp& op) {
    return RunWrite(this, op, static_cast<JobWorker*>(op.mpWaitContext));
}

void DataStream::AsyncRead(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    out = StartRead(this, op);
}

void DataStream::AsyncWrite(JobHandle<DataStreamOp>& out, DataStreamOp& op) {
    out = StartWrite(this, op);
}

void DataStream::AsyncCopy(JobHandle<DataStreamOp>& out, DataStreamCopyOp& op) {
    // Emptied first, so that the early returns below leave no old job in the caller's handle.
    out = JobHandle<DataStreamOp>();
    JobScheduler* const scheduler = GetJobScheduler();
    if (!scheduler || !op.mpDestStream)
        return;
    // One read buffer carries the copy: sizes must fit a request.
    if (op.mSize > 0xFFFFFFFFull) {
        // A size too large yields a finished, failed job, not an empty handle: 0xFFFFFFFF bytes
        // still pass, one more does not.
        out = scheduler->GetCompletedJob(eJobResult_Failed);
        return;
    }
    DataStreamOp read;
    read.mSize = uint32_t(op.mSize);
    read.mOffset = op.mSrcOffset;
    read.mPriority = op.mPriority;
    read.mSubPriority = op.mSubPriority;
    JobHandle<DataStreamOp> readHandle;
    AsyncRead(readHandle, read);
    if (readHandle.IsEmpty())
        return;
    DataStreamOp write;
    write.mSize = uint32_t(op.mSize);
    write.mOffset = op.mDestOffset;
    write.mbFinal = op.mbFinal;
    write.mPriority = op.mPriority;
    write.mSubPriority = op.mSubPriority;
    // The write is given the read's handle, since its data comes from that job; the caller gets
    // the write's handle alone.
    out = StartWriteCopy(readHandle, op.mpDestStream, write);
}

bool DataStream::Truncate(uint64_t) { return false; }

bool DataStream::Flush() { return true; }

uint64_t DataStream::GetSize() {
    // mSize starts at 0, which is the answer if GetInfo leaves it unset.
    DataStreamInfo info;
    GetInfo(info, DataStreamInfo::kFlagSize);
    return info.mSize;
}

bool DataStream::Copy(DataStreamCopyOp& op) {
    // Cleared before the checks, so a call that fails early reports 0 bytes.
    op.mCopied = 0;
    if (!op.mpDestStream)
        return false;
    if (!op.mSize)
        return true;

    // The transfer buffer: the thread's scratch heap when it has room, else a
    // small buffer from the engine heap.
    TempBuffer temp;
    void* heapBuffer = nullptr;
    void* buffer = nullptr;
    uint32_t bufferSize = 0;
    const uint32_t scratchFree = ThreadTempHeap::HasBlock() ? ThreadTempHeap::GetFree() : 0;
    if (scratchFree >= kCopySmallBuffer) {
        // Compared in 64 bits; the cap of 0x80000 makes the cast lossless. With 3 MiB of scratch
        // free, a 1 MiB copy takes two steps and a 100-byte copy takes just 100 bytes.
        bufferSize = uint32_t(std::min<uint64_t>({scratchFree, kCopyLargeBuffer, op.mSize}));
        buffer = temp.Allocate(int32_t(bufferSize), kCopyBufferAlignment);
    }
    // Also reached when the scratch allocation fails, so bufferSize must be set anew to match the
    // heap buffer.
    if (!buffer) {
        bufferSize = kCopySmallBuffer;
        heapBuffer = EngineHeap::Alloc(bufferSize, kCopyBufferAlignment);
        buffer = heapBuffer;
    }
    if (!buffer)
        return false;

    uint64_t done = 0;
    bool ok = true;
    while (done < op.mSize) {
        DataStreamOp read;
        read.mpBuffer = buffer;
        read.mSize = uint32_t(std::min<uint64_t>(op.mSize - done, bufferSize));
        read.mOffset = op.mSrcOffset + done;
        read.mPriority = op.mPriority;
        read.mSubPriority = op.mSubPriority;
        read.mpWaitContext = op.mpWaitContext;
        // The first test catches an offset that wraps past 64 bits. A read that succeeds with 0
        // bytes means the source has ended; without that test the loop would never finish.
        if (read.mOffset < op.mSrcOffset || !Read(read) || read.mCompleted == 0) {
            ok = false;
            break;
        }
        DataStreamOp write;
        write.mpBuffer = buffer;
        // Writes what the read delivered, so a short read just makes for a shorter step.
        write.mSize = read.mCompleted;
        write.mOffset = op.mDestOffset + done;
        // Only the step that completes the copy is final: of 0x90000 bytes in steps of 0x80000,
        // the second.
        write.mbFinal = op.mbFinal && done + read.mCompleted == op.mSize;
        write.mPriority = op.mPriority;
        write.mSubPriority = op.mSubPriority;
        write.mpWaitContext = op.mpWaitContext;
        ok = write.mOffset >= op.mDestOffset && op.mpDestStream->Write(write);
        // Added before the check, so mCopied includes the bytes of a write that stopped partway.
        done += write.mCompleted;
        if (!ok || write.mCompleted != read.mCompleted) {
            ok = false;
            break;
        }
    }
    op.mCopied = done;
    if (heapBuffer)
        EngineHeap::Free(heapBuffer);
    // A copy that moved fewer bytes than asked is a failure.
    return ok && done == op.mSize;
}

uint64_t DataStream::CopyStream(const Ptr<DataStream>& dest, uint64_t destOffset, uint64_t srcOffset,
                                uint64_t size) {
    DataStreamCopyOp op;
    op.mpDestStream = dest;
    op.mDestOffset = destOffset;
    op.mSrcOffset = srcOffset;
    op.mSize = size ? size : GetSize();
    Copy(op);
    // After a failure this is the count moved up to then, so callers compare it with the size they
    // expected.
    return op.mCopied;
}

void DataStream::GetSubStream(Ptr<DataStream>& out, const DataStreamRange& range) {
    // The whole range under the same address needs no wrapper. Another address does, because the
    // address belongs to the stream object.
    if (range.mResourceAddress.Equals(mResourceAddress) && range.mStart == 0 && range.mSize == 0) {
        out = this;
        return;
    }
    out = DataStreamSubStream::Create(this, range);
}

Ptr<DataStream> DataStream::GetSubStream(uint64_t start, uint64_t size) {
    DataStreamRange range;
    range.mResourceAddress = mResourceAddress;
    range.mStart = start;
    range.mSize = size;
    Ptr<DataStream> out;
    GetSubStream(out, range);
    return out;
}

void DataStream::Concatenate(Ptr<DataStream>& out, const Ptr<DataStream>& other) {
    out = DataStreamAppendStream::CreateJoined(mResourceAddress, this, other);
}

void DataStream::CombineRanges(uint64_t outerStart, uint64_t outerSize, uint64_t innerStart, uint64_t innerSize,
                               uint64_t& start, uint64_t& size) {
    // An empty result is marked by its start, because a size of 0 would mean open to the end.
    start = outerStart + innerStart;
    if (start < outerStart)
        start = ~0ull;  // past any end: the range is empty
    // Outer 100 + 50 with inner 10 + 20 gives 110 + 20. An inner size of 0 takes the outer 50
    // here, which is cut to 40 below because the range starts 10 bytes in.
    size = innerSize && (outerSize == 0 || outerSize >= innerSize) ? innerSize : outerSize;
    // An inner start beyond the outer range leaves nothing of it.
    if (outerSize && innerStart >= outerSize)
        start = ~0ull;
    else if (outerSize && size && innerStart + size > outerSize)
        size = outerSize - innerStart;
}

uint64_t DataStream::RangeSize(uint64_t covered, uint64_t start, uint64_t limit) {
    // Guards against wrapping below zero when the start lies past the end. With 100 bytes covered
    // and start 30, a limit of 50 gives 50 and a limit of 0, meaning none, gives 70.
    const uint64_t size = covered > start ? covered - start : 0;
    return limit && size > limit ? limit : size;
}

bool DataStream::CutToRange(DataStreamOp& op, uint64_t start, uint64_t limit) {
    // The limit counts from the range's start, so it must be applied before the start is added.
    // With start 100 and limit 50, a request for 20 bytes at 40 becomes 10 bytes at 140.
    if (limit) {
        const uint64_t left = op.mOffset < limit ? limit - op.mOffset : 0;
        if (op.mSize > left)
            op.mSize = uint32_t(left);
    }
    const uint64_t offset = op.mOffset + start;
    if (offset < op.mOffset) {
        // Beyond any end: nothing to move.
        op.mSize = 0;
        op.mOffset = ~0ull;
        // Still true: a request past the end counts as a success that moves nothing.
        return true;
    }
    op.mOffset = offset;
    return true;
}

void DataStreamCursor::Set(const Ptr<DataStream>& stream, uint64_t offset, void* waitContext) {
    mpStream = stream;
    mOffset = offset;
    mpWaitContext = waitContext;
}

bool DataStreamCursor::Read(void* buffer, uint32_t size, uint32_t* count) {
    if (!mpStream)
        return false;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mOffset = mOffset;
    op.mpWaitContext = mpWaitContext;
    const bool ok = mpStream->Read(op);
    // On failure the offset and *count stay as they were, even if some bytes moved.
    if (ok) {
        mOffset += op.mCompleted;
        if (count)
            *count = op.mCompleted;
    }
    return ok;
}

bool DataStreamCursor::Write(const void* buffer, uint32_t size, uint32_t* count) {
    if (!mpStream)
        return false;
    DataStreamOp op;
    // DataStreamOp has one non-const pointer for both directions; WriteData must not change the
    // buffer.
    op.mpBuffer = const_cast<void*>(buffer);
    op.mSize = size;
    op.mOffset = mOffset;
    op.mpWaitContext = mpWaitContext;
    const bool ok = mpStream->Write(op);
    if (ok) {
        mOffset += op.mCompleted;
        if (count)
            *count = op.mCompleted;
    }
    return ok;
}

bool DataStreamCursor::ReadExact(void* buffer, uint32_t size) {
    // Comes before the stream is looked at, so a size of 0 succeeds even on a cursor without one.
    if (size == 0)
        return true;
    uint32_t count = 0;
    // A short read answers false, yet the offset has already advanced by the bytes that came; a
    // retry continues after them.
    return Read(buffer, size, &count) && count == size;
}

bool DataStreamCursor::WriteExact(const void* buffer, uint32_t size) {
    if (size == 0)
        return true;
    uint32_t count = 0;
    // As with ReadExact, a short write answers false with the offset already moved.
    return Write(buffer, size, &count) && count == size;
}
