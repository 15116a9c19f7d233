/*
 * Runs the shared cipher over a finished job's buffer as a job of its own. SubmitAfter makes the
 * job and queues it behind its input, and RunCipher then takes the input's record, changes the
 * bytes in place and publishes the same record as its output.
 */
#include "GameEngine/resources/DataStreamCipherJobs.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamJobs.h"

CipherJob::CipherJob(const CipherJobRecord& record)
    : Job(kProcessingJobQueue, record.mPriority, record.mSubPriority, 0,
          kFlagStoreDependencies | kFlagKeepDependencies) {}

Job* CipherJob::RunCipher(bool encipher) {
    const int32_t inputResult = mDependencies.IsEmpty() ? eJobResult_Failed : mDependencies.GetResult();
    const auto* const input = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
    // Clear the output first, so each early return below leaves an empty record beside its result.
    mOutput.mpBuffer = nullptr;
    mOutput.mSize = 0;
    mOutput.mCompleted = 0;
    if (inputResult != eJobResult_Success || !input) {
        // A failure keeps its own code, while an input that succeeded without giving a record
        // counts as failed.
        mResult = inputResult != eJobResult_Success ? inputResult : eJobResult_Failed;
        return nullptr;
    }
    // Rounds down to whole blocks: of 21 completed bytes 16 are processed and 5 stay as they were.
    const uint32_t length = input->mCompleted & ~(Blowfish::kBlockSize - 1);
    if ((length && !input->mpBuffer) || !RunSharedCipher(input->mpBuffer, length, encipher)) {
        mResult = eJobResult_Failed;
        return nullptr;
    }
    mOutput = *input;
    mResult = eJobResult_Success;
    return nullptr;
}

bool RunSharedCipher(void* buffer, uint32_t length, bool encipher) {
    const Ptr<Blowfish> cipher = Blowfish::GetShared();
    // Unkeyed tables would give bytes nothing can read back.
    if (!cipher || !cipher->IsInitialized())
        return false;
    length &= ~(Blowfish::kBlockSize - 1);
    if (encipher)
        cipher->EncryptBuffer(buffer, length);
    else
        cipher->DecryptBuffer(buffer, length);
    return true;
}

namespace {

template <class J>
JobHandle<DataStreamOp> SubmitAfter(const JobHandleBase& after, const CipherJobRecord& record) {
    JobScheduler* const scheduler = GetJobScheduler();
    if (!scheduler)
        return {};
    J* const job = new J(record);
    if (!job)
        return {};
    // The caller's handle is taken before the submit, so a reference exists before the scheduler
    // gets the job.
    JobHandle<DataStreamOp> handle(job);
    scheduler->SubmitWithDependencies(job, after, true);
    return handle;
}

} // namespace

JobHandle<DataStreamOp> StartEncrypt(const JobHandleBase& after, const CipherJobRecord& record) {
    return SubmitAfter<EncryptJob>(after, record);
}

JobHandle<DataStreamOp> StartDecrypt(const JobHandleBase& after, const CipherJobRecord& record) {
    return SubmitAfter<DecryptJob>(after, record);
}
