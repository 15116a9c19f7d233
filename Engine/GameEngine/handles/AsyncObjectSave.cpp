#include "GameEngine/handles/AsyncObjectSave.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/resources/DataStreamJobs.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <atomic>
#include <new>

namespace {

std::atomic<uint32_t> gTemporarySerial{0};

// "<target>.<serial>.tmp": no two saves of this process share one.
String MakeTemporaryName(const String& target) {
    String name = target;
    name += ".";
    name += String::FromUInt32(gTemporarySerial.fetch_add(1, std::memory_order_relaxed));
    name += ".tmp";
    return name;
}

// Follows the copy into the temporary resource. When every byte arrived it
// renames the temporary over the target; otherwise, or when it never runs,
// the temporary is removed and the target keeps its old bytes.
class CommitSaveJob final : public Job {
public:
    CommitSaveJob(const Ptr<ResourceConcreteLocation>& location, const Ptr<DataStream>& temporaryStream,
                  Symbol temporary, const String& target, uint64_t size)
        : Job(kFileJobQueue, 1, 0, kFlagStoreDependencies), mpLocation(location), mpTemporaryStream(temporaryStream),
          mTemporary(temporary), mTarget(target), mSize(size) {}

    ~CommitSaveJob() override { DiscardTemporary(); }

    Job* Run(JobWorker*) override {
        const int32_t copied = mDependencies.IsEmpty() ? int32_t(eJobResult_Failed) : mDependencies.GetResult();
        const auto* const written = static_cast<const DataStreamOp*>(mDependencies.GetSingleOutput());
        if (copied != eJobResult_Success || !written || written->mCompleted != mSize) {
            mResult = copied != eJobResult_Success ? copied : int32_t(eJobResult_Failed);
            DiscardTemporary();
            return nullptr;
        }
        // On the device before it replaces the old file: a power cut then
        // leaves the old file or the new one, never an empty one.
        const bool stored = mpTemporaryStream->Flush();
        mpTemporaryStream = nullptr;
        if (!stored || !mpLocation->Rename(mTemporary, mTarget)) {
            mResult = eJobResult_Failed;
            DiscardTemporary();
            return nullptr;
        }
        mbTemporaryExists.store(false, std::memory_order_release);
        mResult = eJobResult_Success;
        return nullptr;
    }

    // Removes the temporary unless it was renamed or removed already.
    void DiscardTemporary() {
        if (mbTemporaryExists.exchange(false, std::memory_order_acq_rel))
            mpLocation->Delete(mTemporary);
    }

private:
    Ptr<ResourceConcreteLocation> mpLocation;
    Ptr<DataStream> mpTemporaryStream;
    Symbol mTemporary;
    String mTarget;
    uint64_t mSize;
    std::atomic<bool> mbTemporaryExists{true};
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
    save->mpCommit->DiscardTemporary();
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

    const String temporaryText = MakeTemporaryName(target);
    Ptr<DataStream> temporary;
    location->CreateResource(temporary, temporaryText, kResourceOpenWrite);
    if (!temporary)
        return false;
    const Symbol temporaryName(temporaryText);

    // From here the commit job owns the temporary and removes it on failure.
    CommitSaveJob* const commit = new CommitSaveJob(request->mpLocation, temporary, temporaryName, target, size);
    if (!commit) {
        location->Delete(temporaryName);
        return false;
    }
    DataStreamCopyOp copy;
    copy.mpDestStream = temporary;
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
    commit->DiscardTemporary();
    if (completion)
        completion(object, result);
    return true;
}
