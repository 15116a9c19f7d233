#include "GameEngine/handles/AsyncObjectSave.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceReplacement.h"

#include <new>

namespace {

// Follows the copy into the temporary resource and commits it when every
// byte arrived.
class CommitSaveJob final : public Job {
public:
    CommitSaveJob(const Ptr<ResourceConcreteLocation>& location, const String& target, uint64_t size)
        : Job(kFileJobQueue, 1, 0, kFlagStoreDependencies), mReplacement(location, target), mSize(size) {}

    ResourceReplacement& GetReplacement() { return mReplacement; }

    Job* Run(JobWorker*) override {
        const int32_t copied = mDependencies.IsEmpty() ? int32_t(eJobResult_Failed) : mDependencies.GetResult();
        const auto* const written = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
        if (copied != eJobResult_Success || !written || written->mCompleted != mSize) {
            mResult = copied != eJobResult_Success ? copied : int32_t(eJobResult_Failed);
            mReplacement.Discard();
            return nullptr;
        }
        mResult = mReplacement.Commit() ? eJobResult_Success : eJobResult_Failed;
        return nullptr;
    }

private:
    ResourceReplacement mReplacement;
    uint64_t mSize;
};

// What the main thread's call needs: the caller's completion and object, and
// the job whose result it passes on.
struct PendingObjectSave {
    ObjectSaveCompletion mpCompletion = nullptr;
    void* mpObject = nullptr;
    CommitSaveJob* mpCommit = nullptr;
    JobHandleBase mCommit;  // holds mpCommit
};

void FinishObjectSave(void* data) {
    PendingObjectSave* const save = static_cast<PendingObjectSave*>(data);
    const int32_t result = save->mCommit.GetResult();
    // A commit that was cancelled before it ran still has its temporary.
    save->mpCommit->GetReplacement().Discard();
    const ObjectSaveCompletion completion = save->mpCompletion;
    void* const object = save->mpObject;
    save->~PendingObjectSave();
    EngineHeap::Free(save);
    if (completion)
        completion(object, result);
}

// Waits for the slot's request and runs its call here. That call may start
// another save into the same slot, which is finished too.
void FinishEarlierSave(AsyncCallQueue& queue, AsyncOperationPtr& slot) {
    while (slot) {
        const AsyncCallRequest* const earlier = slot.Get();
        queue.WaitForCall(slot, AsyncCallQueue::kMainQueue);
        if (slot.Get() == earlier)
            return;
    }
}

} // namespace

bool SaveMetaObjectAtLocationAsync(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   const ResourceSaveRequest* request, AsyncOperationPtr* slot,
                                   ObjectSaveCompletion completion) {
    if (!request || !request->mpLocation || !slot)
        return false;
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    JobScheduler* const scheduler = GetJobScheduler();
    if (!queue || !scheduler)
        return false;
    FinishEarlierSave(*queue, *slot);

    ResourceConcreteLocation* const location = request->mpLocation.Get();
    const Symbol name = request->mName;
    if (!object || !description || name.IsEmpty() || !(location->GetResourceState(name) & kResourceStateWritable))
        return false;
    String target;
    location->GetResourceName(target, name);
    if (target.empty())
        return false;

    // Serialise before anything on disk is touched.
    const Ptr<DataStream> bytes = WriteObjectToMemory(object, description, name);
    if (!bytes)
        return false;
    const uint64_t size = bytes->GetSize();

    // The commit job owns the temporary and removes it on failure.
    CommitSaveJob* const commit = new CommitSaveJob(request->mpLocation, target, size);
    if (!commit)
        return false;
    if (!commit->GetReplacement().Begin()) {
        delete commit;
        return false;
    }
    DataStreamCopyOp copy;
    copy.mpDestStream = commit->GetReplacement().GetStream();
    copy.mSize = size;
    JobHandle<DataStreamOp> written;
    bytes->AsyncCopy(written, copy);
    if (written.IsEmpty()) {
        delete commit;  // never submitted: nothing else refers to it
        return false;
    }
    JobHandleBase commitHandle(commit);
    scheduler->SubmitWithDependencies(commit, written, true);

    void* const memory = EngineHeap::Alloc(sizeof(PendingObjectSave), alignof(PendingObjectSave));
    if (memory) {
        PendingObjectSave* const save = new (memory) PendingObjectSave;
        save->mpCompletion = completion;
        save->mpObject = object;
        save->mpCommit = commit;
        save->mCommit = commitHandle;
        if (queue->StartCall(*slot, commitHandle, &FinishObjectSave, save, AsyncCallQueue::kMainQueue))
            return true;
        save->~PendingObjectSave();
        EngineHeap::Free(save);
    }
    // No request to hand the completion back through: finish here instead.
    const int32_t result = scheduler->Wait(commitHandle, nullptr);
    commit->GetReplacement().Discard();
    if (completion)
        completion(object, result);
    return true;
}

bool ReplaceResourceBytes(ResourceConcreteLocation* location, const Symbol& name, DataStream* bytes,
                          bool bOwnerOnly) {
    if (!location || !bytes)
        return false;
    String target;
    location->GetResourceName(target, name);
    if (target.empty())
        return false;
    ResourceReplacement replacement(location, target);
    if (bOwnerOnly)
        replacement.MakeOwnerOnly();
    if (!replacement.Begin())
        return false;
    const uint64_t size = bytes->GetSize();
    return bytes->CopyStream(replacement.GetStream(), 0, 0, size) == size && replacement.Commit();
}
