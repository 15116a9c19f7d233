#pragma once

// The jobs that carry stream transfers on the job scheduler. Each job's
// output is a DataStreamOp describing its buffer; a job that follows another
// takes the predecessor's output as its input.

#include "GameEngine/core/Job.h"
#include "GameEngine/resources/DataStream.h"

class JobWorker;

// Job queues of stream transfers.
constexpr int32_t kFileJobQueue = 0;
constexpr int32_t kProcessingJobQueue = 1;
constexpr int32_t kSlowDeviceJobQueue = 2;

// Reads with the stream's ReadData. With no buffer, allocates mSize bytes
// from the request's allocator (the default one when none) and frees them
// when the job is destroyed; a request naming an allocator owns its buffer.
class ReadJob final : public Job {
public:
    ReadJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags = 0);
    ~ReadJob() override;
    Job* Run(JobWorker* worker) override;
    void* GetOutput() override { return &mOp; }

    DataStreamOp mOp;

private:
    Ptr<DataStream> mpStream;
    bool mbOwnsBuffer;  // the request named an allocator, or the job allocated
};

// Writes the request's buffer, which the caller keeps alive.
class WriteJob final : public Job {
public:
    WriteJob(const Ptr<DataStream>& stream, const DataStreamOp& op, uint32_t flags = 0);
    Job* Run(JobWorker* worker) override;
    void* GetOutput() override { return &mOp; }

    DataStreamOp mOp;

private:
    Ptr<DataStream> mpStream;
};

// Writes the bytes its predecessor read (never more than it read, never more
// than asked).
class WriteCopyJob final : public Job {
public:
    WriteCopyJob(const Ptr<DataStream>& stream, const DataStreamOp& op);
    Job* Run(JobWorker* worker) override;
    void* GetOutput() override { return &mOp; }

    DataStreamOp mOp;

private:
    Ptr<DataStream> mpStream;
};

// Base of the processing jobs that follow a predecessor and publish a buffer
// of their own: given in the record, or allocated (alignment 16) on the first
// run from the record's allocator, the default one when none is named. The
// buffer is freed through that allocator with the job.
class OwnBufferJob : public Job {
public:
    ~OwnBufferJob() override;
    void* GetOutput() override { return &mOutput; }

    DataStreamOp mOutput;

protected:
    OwnBufferJob(QBAllocator* allocator, void* buffer, uint32_t size, int32_t priority, float subPriority);

    // The predecessor's output. Null when it failed or there is none: the
    // result is then the predecessor's (2 without one) and the output is the
    // own buffer with nothing completed.
    const DataStreamOp* BeginRun();
    // Allocates the own buffer when there is none and the size is above 0;
    // false with result 3 when the allocation fails.
    bool EnsureBuffer();
    // The output becomes the input's record (the allocator field, which
    // names a buffer's owner, stays the job's own).
    void PublishInput(const DataStreamOp& input);
    // The same, pointing at the own buffer with mSize = mCompleted = completed.
    void PublishOwnBuffer(const DataStreamOp& input, uint32_t completed);
    void FreeBuffer();

    QBAllocator* mpAllocator;
    void* mpBuffer;
    uint32_t mSize;
};

// Copies a part of its predecessor's buffer into a buffer of its own.
struct CopyJobRecord {
    QBAllocator* mpAllocator = nullptr;
    void* mpBuffer = nullptr;
    uint32_t mSrcOffset = 0;
    uint32_t mSize = 0;
    int32_t mPriority = 1;
    float mSubPriority = 0.0f;
};

class CopyJob final : public OwnBufferJob {
public:
    explicit CopyJob(const CopyJobRecord& record);
    Job* Run(JobWorker* worker) override;

private:
    uint32_t mSrcOffset;
};

// The buffer of a compression or decompression job. mSize is the capacity
// for compression (and the number of input bytes compressed, so the
// predecessor's buffer must hold that many) and the exact decoded size for
// decompression.
struct CodecJobRecord {
    QBAllocator* mpAllocator = nullptr;
    void* mpBuffer = nullptr;
    uint32_t mSize = 0;
    int32_t mPriority = 1;
    float mSubPriority = 0.0f;
};

// Raw-deflates mSize bytes of its predecessor's buffer into its own. When
// that does not make them smaller, the input passes on unchanged: the output
// is the predecessor's, whose buffer the job keeps alive by holding its
// handle, and the own buffer is freed at once.
class CompressJob final : public OwnBufferJob {
public:
    explicit CompressJob(const CodecJobRecord& record);
    Job* Run(JobWorker* worker) override;

private:
    JobHandleBase mPassedInput;
};

// Inflates the bytes its predecessor produced into its own buffer; fails
// with result 2 unless they inflate to exactly mSize bytes.
class DecompressJob final : public OwnBufferJob {
public:
    explicit DecompressJob(const CodecJobRecord& record);
    Job* Run(JobWorker* worker) override;
};

// Transfer buffers (alignment 16); a null allocator stands for the engine heap.
void* AllocFrom(QBAllocator* allocator, uint32_t size);
void FreeTo(QBAllocator* allocator, void* block);

// Each makes the job, submits it and answers its handle (empty when the
// heap cannot supply it or there is no scheduler).
JobHandle<DataStreamOp> StartRead(const Ptr<DataStream>& stream, const DataStreamOp& op);
JobHandle<DataStreamOp> StartWrite(const Ptr<DataStream>& stream, const DataStreamOp& op);
JobHandle<DataStreamOp> StartWriteCopy(const JobHandleBase& after, const Ptr<DataStream>& stream,
                                       const DataStreamOp& op);
JobHandle<DataStreamOp> StartCopy(const JobHandleBase& after, const CopyJobRecord& record);
JobHandle<DataStreamOp> StartCompress(const JobHandleBase& after, const CodecJobRecord& record);
JobHandle<DataStreamOp> StartDecompress(const JobHandleBase& after, const CodecJobRecord& record);

// Run a read or write job on the caller's stack; mCompleted is copied back
// and the answer is whether the job succeeded. Without a scheduler the
// transfer runs directly.
bool RunRead(DataStream* stream, DataStreamOp& op, JobWorker* waitContext);
bool RunWrite(DataStream* stream, DataStreamOp& op, JobWorker* waitContext);
