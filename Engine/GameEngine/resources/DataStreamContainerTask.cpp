/*
 * Finishes an asynchronous container read by folding its chunk jobs into one result. Run goes over
 * the stored dependencies, checks their results and byte total against what was scheduled, and
 * publishes the outcome through mOp.
 */
#include "GameEngine/resources/DataStreamContainerTask.h"

#include "GameEngine/resources/DataStreamJobs.h"

// A job without an output adds nothing, so it shows up as missing bytes in the caller's
// comparison.
uint64_t SumDelivered(const JobHandleBase& handle) {
    uint32_t count = 0;
    Job* const* const jobs = handle.GetJobs(&count);
    uint64_t delivered = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto* const output = static_cast<const DataStreamOp*>(jobs[i]->GetOutput()))
            delivered += output->mCompleted;
    return delivered;
}

DataStreamContainerTask::DataStreamContainerTask(const DataStreamOp& op, bool ownsBuffer)
    : Job(kProcessingJobQueue, op.mPriority, op.mSubPriority, 0, kFlagStoreDependencies), mOp(op),
      mbOwnsBuffer(ownsBuffer) {}

DataStreamContainerTask::~DataStreamContainerTask() {
    if (mbOwnsBuffer)
        FreeTo(mOp.mpAllocator, mOp.mpBuffer);
}

Job* DataStreamContainerTask::Run(JobWorker*) {
    uint32_t count = 0;
    Job* const* const jobs = mDependencies.GetJobs(&count);
    int32_t result = eJobResult_Success;
    for (uint32_t i = 0; i < count; ++i)
        if (jobs[i]->mResult != eJobResult_Success)
            result = jobs[i]->mResult;
    // A failed job outranks a scheduling failure; among several failed jobs, the last one's result
    // stands.
    if (result == eJobResult_Success)
        result = mFailure;
    const uint64_t delivered = SumDelivered(mDependencies);
    if (result == eJobResult_Success && delivered != mScheduled)
        result = eJobResult_Failed;
    // Bytes copied during scheduling count too: 100 copied and 65536 delivered give 65636.
    mOp.mCompleted = uint32_t(mCopied + delivered);
    mResult = result;
    return nullptr;
}
