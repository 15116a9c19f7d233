#pragma once

// The job that completes an asynchronous read of a chunked container.

#include "GameEngine/core/Job.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>

// The bytes the jobs of a handle delivered.
uint64_t SumDelivered(const JobHandleBase& handle);

// Completes an asynchronous read of a chunked container once every job it
// waits for has finished. It owns the read's buffer when it allocated it or
// the request named an allocator.
class DataStreamContainerTask final : public Job {
public:
    DataStreamContainerTask(const DataStreamOp& op, bool ownsBuffer);
    ~DataStreamContainerTask() override;

    Job* Run(JobWorker*) override;
    void* GetOutput() override { return &mOp; }

    DataStreamOp mOp;
    uint64_t mScheduled = 0;
    uint32_t mCopied = 0;
    int32_t mFailure = 0;

private:
    bool mbOwnsBuffer;
};
