/*
 * Moves stream transfers onto the job scheduler and chains processing steps behind them. The Start
 * functions build a job on the heap, submit it and answer its handle; RunRead and RunWrite execute
 * a job on the caller's stack instead. A following job reads its predecessor's DataStreamOp
 * through mDependencies, works only on the mCompleted bytes found there, and publishes its own op
 * for the next one. A failed predecessor's result is passed down the chain, so later jobs end
 * without touching any data.
 */
#include "GameEngine/resources/DataStreamJobs.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resources/Deflate.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kJobBufferAlignment = 16;

// The queue of reads: slow devices (kind 1) have their own.
int32_t ReadQueueFor(DataStream* stream) {
    DataStreamInfo info;
    // Asked once, while the job is being constructed. A joined stream is queued by the kind of
    // what lies beneath it, mBaseKind, not by being joined.
    stream->GetInfo(info, DataStreamInfo::kFlagKinds);
    const int32_t kind = info.mKind == DataStreamInfo::kKindJoined ? info.mBaseKind : info.mKind;
    return kind == 1 ? kSlowDeviceJobQueue : kFileJobQueue;
}

QBAllocator* AllocatorOrDefault(QBAllocator* allocator) {
    if (allocator)
        return allocator;
    return QBAllocator_Default::Get();
}


// The result of a predecessor, 0 when there is none.
int32_t InputResult(const JobHandleBase& input) { return input.IsEmpty() ? 0 : input.GetResult(); }

} // namespace

// A block must go back through FreeTo with the same allocator value, since null selects the engine
// heap in both.
void* AllocFrom(QBAllocator* allocator, uint32_t size) {
    return allocator ? allocator->Alloc(size, kJobBufferAlignment) : EngineHeap::Alloc(size, kJobBufferAlignment);
}

void FreeTo(QBAllocator* allocator, void* block) {
    if (!block)
        return;
    if (allocator)
        allocator->Free(block);
    else
        EngineHeap::Free(block);
}

// ---------------------------------------------------------------------------

ReadJob::ReadJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags)
    : Job(ReadQueueFor(stream), op.mPriority, op.mSubPriority, op.mSortPosition, flags), mOp(op), mpStream(stream),
      mbOwnsBuffer(op.mpAllocator != nullptr) {}

ReadJob::~ReadJob() {
    // The flag decides, not the allocator: a buffer passed in without an allocator stays the
    // caller's.
    if (mbOwnsBuffer)
        FreeTo(mOp.mpAllocator, mOp.mpBuffer);
}

Job* ReadJob::Run(JobWorker*) {
    mOp.mCompleted = 0;
    if (!mOp.mpBuffer && mOp.mSize) {
        // The allocator actually used is stored in the op before allocating, so the destructor
        // frees through the same one. If no default is published it stays null, and both calls use
        // the engine heap.
        mOp.mpAllocator = AllocatorOrDefault(mOp.mpAllocator);
        mOp.mpBuffer = AllocFrom(mOp.mpAllocator, mOp.mSize);
        mbOwnsBuffer = true;
        if (!mOp.mpBuffer) {
            mResult = eJobResult_OutOfMemory;
            return nullptr;
        }
    }
    mResult = mpStream->ReadData(mOp) ? eJobResult_Success : eJobResult_Failed;
    return nullptr;
}

WriteJob::WriteJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags)
    : Job(kFileJobQueue, op.mPriority, op.mSubPriority, op.mSortPosition, flags), mOp(op), mpStream(stream) {}

Job* WriteJob::Run(JobWorker*) {
    mOp.mCompleted = 0;
    // A write has no bytes to take when the buffer is null, so it fails instead of allocating as
    // ReadJob does. An empty write still reaches WriteData.
    if (!mOp.mpBuffer && mOp.mSize) {
        mResult = eJobResult_Failed;
        return nullptr;
    }
    mResult = mpStream->WriteData(mOp) ? eJobResult_Success : eJobResult_Failed;
    return nullptr;
}

WriteCopyJob::WriteCopyJob(const Ptr<DataStream>& stream, const DataStreamOp& op)
    : Job(kFileJobQueue, op.mPriority, op.mSubPriority, op.mSortPosition, kFlagStoreDependencies), mOp(op),
      mpStream(stream) {}

Job* WriteCopyJob::Run(JobWorker*) {
    mOp.mCompleted = 0;
    const int32_t inputResult = InputResult(mDependencies);
    const auto* const input = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
    // A predecessor's error is passed on unchanged; one that succeeded without a single output
    // becomes eJobResult_Failed.
    if (inputResult != eJobResult_Success || !input) {
        mResult = inputResult != eJobResult_Success ? inputResult : eJobResult_Failed;
        return nullptr;
    }
    // Only the bytes the read produced.
    mOp.mpBuffer = input->mpBuffer;
    // If 65536 bytes were asked for and the read ended after 1000, 1000 are written. The reduced
    // size stays in mOp, which is also this job's output.
    mOp.mSize = std::min(mOp.mSize, input->mCompleted);
    if (!mOp.mSize) {
        mResult = eJobResult_Success;
        return nullptr;
    }
    mResult = mpStream->WriteData(mOp) ? eJobResult_Success : eJobResult_Failed;
    return nullptr;
}

// Takes over a given buffer: it is freed with the job whatever the result, so it must come from
// the named allocator, or from the engine heap when that is null.
OwnBufferJob::OwnBufferJob(QBAllocator* allocator, void* buffer, uint32_t size, int32_t priority, float subPriority)
    : Job(kProcessingJobQueue, priority, subPriority, 0, kFlagStoreDependencies), mpAllocator(allocator),
      mpBuffer(buffer), mSize(size) {
    mOutput.mpBuffer = buffer;
    mOutput.mSize = size;
}

OwnBufferJob::~OwnBufferJob() { FreeBuffer(); }

void OwnBufferJob::FreeBuffer() {
    FreeTo(mpAllocator, mpBuffer);
    mpBuffer = nullptr;
}

const DataStreamOp* OwnBufferJob::BeginRun() {
    const int32_t inputResult = InputResult(mDependencies);
    const auto* const input = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
    // The output is reset before the input is judged, so a failed run never shows completed bytes.
    mOutput.mpBuffer = mpBuffer;
    mOutput.mSize = mSize;
    mOutput.mCompleted = 0;
    if (inputResult != eJobResult_Success || !input) {
        mResult = inputResult != eJobResult_Success ? inputResult : eJobResult_Failed;
        return nullptr;
    }
    return input;
}

bool OwnBufferJob::EnsureBuffer() {
    if (mpBuffer || !mSize)
        return true;
    // Stored back in the member because FreeBuffer must later use the allocator that supplied the
    // block.
    mpAllocator = AllocatorOrDefault(mpAllocator);
    mpBuffer = AllocFrom(mpAllocator, mSize);
    mOutput.mpBuffer = mpBuffer;
    if (mpBuffer)
        return true;
    mResult = eJobResult_OutOfMemory;
    return false;
}

void OwnBufferJob::PublishInput(const DataStreamOp& input) {
    QBAllocator* const allocator = mOutput.mpAllocator;
    mOutput = input;
    mOutput.mpAllocator = allocator;
}

void OwnBufferJob::PublishOwnBuffer(const DataStreamOp& input, uint32_t completed) {
    // The whole record is overwritten first, so the buffer and sizes have to be set after this
    // call.
    PublishInput(input);
    mOutput.mpBuffer = mpBuffer;
    mOutput.mSize = mOutput.mCompleted = completed;
}

CopyJob::CopyJob(const CopyJobRecord& record)
    : OwnBufferJob(record.mpAllocator, record.mpBuffer, record.mSize, record.mPriority, record.mSubPriority),
      mSrcOffset(record.mSrcOffset) {}

Job* CopyJob::Run(JobWorker*) {
    const DataStreamOp* const input = BeginRun();
    if (!input)
        return nullptr;
    // The part copied must lie inside what the input produced.
    if (uint64_t(mSrcOffset) + mSize > input->mCompleted) {
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus size 0x20 gives 0x100000010, where
        // 32 bits would wrap to 0x10 and pass. The check precedes EnsureBuffer, so a refused copy
        // allocates nothing.
        mResult = eJobResult_Failed;
        return nullptr;
    }
    if (!EnsureBuffer())
        return nullptr;
    if (mSize)
        std::memcpy(mpBuffer, static_cast<const uint8_t*>(input->mpBuffer) + mSrcOffset, mSize);
    PublishOwnBuffer(*input, mSize);
    mResult = eJobResult_Success;
    return nullptr;
}

CompressJob::CompressJob(const CodecJobRecord& record)
    : OwnBufferJob(record.mpAllocator, record.mpBuffer, record.mSize, record.mPriority, record.mSubPriority) {}

Job* CompressJob::Run(JobWorker*) {
    const DataStreamOp* const input = BeginRun();
    if (!input || !EnsureBuffer())
        return nullptr;
    // Only the bytes the predecessor produced are data.
    const uint32_t delivered = input->mCompleted;
    // The input length is what was delivered; mSize only caps the output. A zero capacity, an
    // empty input or a missing input buffer goes straight to passing the input on.
    if (mSize && delivered && input->mpBuffer) {
        uint32_t compressedLength = mSize;
        const bool deflated = CompressRawDeflate(mpBuffer, compressedLength, input->mpBuffer, delivered);
        // With 4096 bytes delivered, a result of 3000 is published from the own buffer, while one
        // of 4096 gains nothing and is dropped. A deflate that fails, for example for lack of
        // room, takes the same way out and is not an error.
        if (deflated && compressedLength < delivered) {
            PublishOwnBuffer(*input, compressedLength);
            mResult = eJobResult_Success;
            return nullptr;
        }
    }
    // Not smaller: the input goes on as it is, and stays alive with this job.
    PublishInput(*input);
    mPassedInput = mDependencies;
    // The output already points at the predecessor's buffer, so the own one is no longer referred
    // to.
    FreeBuffer();
    mResult = eJobResult_Success;
    return nullptr;
}

DecompressJob::DecompressJob(const CodecJobRecord& record)
    : OwnBufferJob(record.mpAllocator, record.mpBuffer, record.mSize, record.mPriority, record.mSubPriority) {}

Job* DecompressJob::Run(JobWorker*) {
    const DataStreamOp* const input = BeginRun();
    if (!input || !EnsureBuffer())
        return nullptr;
    // Only the bytes the predecessor produced are compressed data.
    if (!DecompressRawDeflate(mpBuffer, mSize, input->mpBuffer, input->mCompleted)) {
        mResult = eJobResult_Failed;
        return nullptr;
    }
    // Success means the buffer was filled exactly, so mSize is also the completed count.
    PublishOwnBuffer(*input, mSize);
    mResult = eJobResult_Success;
    return nullptr;
}

// ---------------------------------------------------------------------------

namespace {

template <class J, class... Args>
JobHandle<DataStreamOp> Submit(const JobHandleBase* after, Args&&... args) {
    JobScheduler* const scheduler = GetJobScheduler();
    if (!scheduler)
        return {};
    J* const job = new J(std::forward<Args>(args)...);
    if (!job)
        return {};
    // Taken before submitting, because a worker may finish the job before Submit returns; the
    // handle keeps the job, and the buffer its output describes, alive for the caller.
    JobHandle<DataStreamOp> handle(job);
    if (after)
        scheduler->SubmitWithDependencies(job, *after, true);
    else
        scheduler->Submit(job, true);
    return handle;
}

// The job lives in this frame, so it must be finished when Execute returns. It works on a copy of
// the request and only the completed count travels back.
template <class J>
bool RunNow(DataStream* stream, DataStreamOp& op, JobWorker* waitContext) {
    JobScheduler* const scheduler = GetJobScheduler();
    Ptr<DataStream> hold(stream);
    // The caller keeps its buffer: a job run in place never frees it.
    DataStreamOp request = op;
    // ReadJob's constructor takes any named allocator as ownership of the buffer and would free
    // the caller's memory on leaving this function.
    request.mpAllocator = nullptr;
    J job(hold, request, Job::kFlagStatic);
    const int32_t result = scheduler->Execute(&job, waitContext);
    // Copied on failure too, so a partial transfer can be seen.
    op.mCompleted = job.mOp.mCompleted;
    return result == eJobResult_Success;
}

} // namespace

JobHandle<DataStreamOp> StartRead(const Ptr<DataStream>& stream, const DataStreamOp& op) {
    // The stream is tested before a job is made because ReadJob's constructor calls GetInfo on it
    // to choose its queue.
    return stream ? Submit<ReadJob>(nullptr, stream, op) : JobHandle<DataStreamOp>();
}

JobHandle<DataStreamOp> StartWrite(const Ptr<DataStream>& stream, const DataStreamOp& op) {
    return stream ? Submit<WriteJob>(nullptr, stream, op) : JobHandle<DataStreamOp>();
}

JobHandle<DataStreamOp> StartWriteCopy(const JobHandleBase& after, const Ptr<DataStream>& stream,
                                       const DataStreamOp& op) {
    return stream ? Submit<WriteCopyJob>(&after, stream, op) : JobHandle<DataStreamOp>();
}

JobHandle<DataStreamOp> StartCopy(const JobHandleBase& after, const CopyJobRecord& record) {
    return Submit<CopyJob>(&after, record);
}

JobHandle<DataStreamOp> StartCompress(const JobHandleBase& after, const CodecJobRecord& record) {
    return Submit<CompressJob>(&after, record);
}

JobHandle<DataStreamOp> StartDecompress(const JobHandleBase& after, const CodecJobRecord& record) {
    return Submit<DecompressJob>(&after, record);
}

bool RunRead(DataStream* stream, DataStreamOp& op, JobWorker* waitContext) {
    op.mCompleted = 0;
    // A synchronous read needs somewhere to put the bytes that outlives the job.
    if (!op.mpBuffer && op.mSize)
        return false;
    if (!GetJobScheduler())
        return stream->ReadData(op);
    return RunNow<ReadJob>(stream, op, waitContext);
}

bool RunWrite(DataStream* stream, DataStreamOp& op, JobWorker* waitContext) {
    // Cleared first, so a refused request reports 0 bytes and not a count left from earlier use.
    op.mCompleted = 0;
    if (!op.mpBuffer && op.mSize)
        return false;
    if (!GetJobScheduler())
        return stream->WriteData(op);
    return RunNow<WriteJob>(stream, op, waitContext);
}
