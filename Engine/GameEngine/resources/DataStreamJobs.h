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

// Copies a part of its predecessor's buffer into a buffer of its own.
struct CopyJobRecord {
    QBAllocator* mpAllocator = nullptr;
    void* mpBuffer = nullptr;
    uint32_t mSrcOffset = 0;
    uint32_t mSize = 0;
    int32_t mPriority = 1;
    float mSubPriority = 0.0f;
};

class CopyJob final : public Job {
public:
    explicit CopyJob(const CopyJobRecord& record);
    ~CopyJob() override;
    Job* Run(JobWorker* worker) override;
    void* GetOutput() override { return &mOutput; }

    DataStreamOp mOutput;

private:
    CopyJobRecord mRecord;
};

// Each makes the job, submits it and answers its handle (empty when the
// heap cannot supply it or there is no scheduler).
JobHandle<DataStreamOp> StartRead(const Ptr<DataStream>& stream, const DataStreamOp& op);
JobHandle<DataStreamOp> StartWrite(const Ptr<DataStream>& stream, const DataStreamOp& op);
JobHandle<DataStreamOp> StartWriteCopy(const JobHandleBase& after, const Ptr<DataStream>& stream,
                                       const DataStreamOp& op);
JobHandle<DataStreamOp> StartCopy(const JobHandleBase& after, const CopyJobRecord& record);

// Run a read or write job on the caller's stack; mCompleted is copied back
// and the answer is whether the job succeeded. Without a scheduler the
// transfer runs directly.
bool RunRead(DataStream* stream, DataStreamOp& op, JobWorker* waitContext);
bool RunWrite(DataStream* stream, DataStreamOp& op, JobWorker* waitContext);
