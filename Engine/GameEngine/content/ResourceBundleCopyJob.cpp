/*
 * Gets a saved bundle image into its file and tries again when that fails. StartCopy fills a
 * record for the bundle and submits a job that reads it; CopyFinished checks the result, then
 * either calls StartCopy again or removes the record and ends the save. The call held in
 * mpPendingCall links the two. When no background call can be started, the same steps run at once
 * on the calling thread.
 */
#include "GameEngine/content/ResourceBundle.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "Platform/win32/Win32.h"

#include <atomic>

// The background copy of a saved image over the bundle's file, its retries
// and the wait for it. The job runs on the file queue; its completion runs on
// the main thread.

namespace {

std::atomic<uint32_t> gFailedSaves{0};

// The Ptr members keep the location and the image alive for as long as the record exists.
struct BundleCopyJob {
    Ptr<ResourceConcreteLocation> mpLocation;
    Symbol mName;
    Ptr<DataStream> mpBytes;
    uint32_t mDelayMs = 0;
    std::atomic<bool> mbSucceeded{false};
};

void RunBundleCopy(void* data, JobWorker*) {
    BundleCopyJob* const job = static_cast<BundleCopyJob*>(data);
    if (job->mDelayMs)
        Win32::Sleep(job->mDelayMs);
    job->mbSucceeded.store(ReplaceResourceBytes(job->mpLocation.Get(), job->mName, job->mpBytes.Get()),
                           std::memory_order_release);
}

// One copy record per bundle with a save in progress, keyed by the bundle.
struct PendingCopy : ListNode<PendingCopy> {
    ResourceBundle* mpBundle = nullptr;
    BundleCopyJob mJob;
};
LinkedList<PendingCopy> gPendingCopies;

PendingCopy* FindCopy(ResourceBundle* bundle) {
    for (PendingCopy* copy : gPendingCopies)
        if (copy->mpBundle == bundle)
            return copy;
    return nullptr;
}

} // namespace

uint32_t ResourceBundle::GetFailedSaveCount() { return gFailedSaves.load(std::memory_order_acquire); }

void ResourceBundle::WaitForPending() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    // The completion of a failed copy may call StartCopy, which can put a new call in
    // mpPendingCall. Only an unchanged pointer is cleared, so the loop goes on to wait for the
    // retry.
    while (mpPendingCall) {
        const AsyncCallRequest* const waited = mpPendingCall.Get();
        if (queue)
            queue->WaitForCall(mpPendingCall, AsyncCallQueue::kMainQueue);
        if (mpPendingCall.Get() == waited)
            mpPendingCall = nullptr;
    }
}
void ResourceBundle::StartCopy(uint32_t delayMs) {
    ++mSaveAttempt;
    PendingCopy* copy = FindCopy(this);
    if (!copy) {
        // The job holds a raw pointer to mJob, so the record must stay at one address until
        // CopyFinished deletes it. A retry finds and reuses it.
        copy = new PendingCopy;
        copy->mpBundle = this;
        gPendingCopies.PushBack(copy);
    }
    copy->mJob.mpLocation = mpSaveLocation;
    copy->mJob.mName = mSaveName;
    copy->mJob.mpBytes = mpSaveMemory;
    copy->mJob.mDelayMs = delayMs;
    copy->mJob.mbSucceeded.store(false, std::memory_order_relaxed);

    JobScheduler* const scheduler = GetJobScheduler();
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    const JobHandleBase job =
        scheduler ? scheduler->SubmitGenericJob(&RunBundleCopy, &copy->mJob, kFileJobQueue, 1, 0.0f, 0, 0)
                  : JobHandleBase();
    if (job.IsEmpty() || !queue ||
        !queue->StartCall(mpPendingCall, job, &ResourceBundle::CopyFinished, this, AsyncCallQueue::kMainQueue)) {
        // No background: copy here.
        if (!job.IsEmpty())
            scheduler->Wait(job, nullptr);
        else
            RunBundleCopy(&copy->mJob, nullptr);
        // This may delete `copy` or start the next attempt from inside this call, so `copy` must
        // not be used afterwards. kMaxSaveAttempts bounds the recursion.
        CopyFinished(this);
    }
}

void ResourceBundle::CopyFinished(void* data) {
    ResourceBundle* const bundle = static_cast<ResourceBundle*>(data);
    PendingCopy* const copy = FindCopy(bundle);
    // The acquire load pairs with the job's release store. A missing record counts as a failure.
    const bool succeeded = copy && copy->mJob.mbSucceeded.load(std::memory_order_acquire);
    if (!succeeded && bundle->mSaveAttempt < kMaxSaveAttempts) {
        ConsolePrintf("Bundle \"%s\": writing the file failed (attempt %d of %d), trying again\n",
                      bundle->mName.c_str(), bundle->mSaveAttempt, kMaxSaveAttempts);
        // mSaveAttempt is 1 after the first failure, giving 20 << 0 = 20 ms; the next two waits
        // are 40 and 80 ms.
        bundle->StartCopy(kSaveRetryDelayMs << (bundle->mSaveAttempt - 1));
        return;
    }
    if (copy) {
        gPendingCopies.Remove(copy);
        delete copy;
    }
    if (succeeded) {
        bundle->ReloadFromFile();
    } else {
        gFailedSaves.fetch_add(1, std::memory_order_acq_rel);
        ConsolePrintf("Bundle \"%s\": the file could not be written after %d attempts; the saved state stays in "
                      "memory\n",
                      bundle->mName.c_str(), kMaxSaveAttempts);
    }
    // HasPending turns false only here, after the reload or the failure report.
    bundle->mpSaveMemory = nullptr;
    bundle->mpSaveLocation = nullptr;
}
