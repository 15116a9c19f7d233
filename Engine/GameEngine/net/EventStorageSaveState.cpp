/*
 * Runs the saves and deletions of an owner's stored data in a fixed order: wait for the save in
 * flight, work out the name the budget knows the file by, do the work, then tell the budget if it
 * succeeded. mpPendingWork carries a background save from one call to the next.
 * SaveEventStorageResource comes in from outside, through the object's meta operation, and first
 * makes sure there is a resource to save over.
 */
#include "GameEngine/net/EventStorageSaveState.h"

#include "GameEngine/core/Job.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <climits>

void EventStorageSaveState::WaitForPendingWork() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    // When the wait leaves the same request in place, or there is no queue to wait on, the request
    // is dropped here, so the loop can't spin on it; a different request found afterwards is
    // waited for in turn.
    while (mpPendingWork) {
        const AsyncCallRequest* const waited = mpPendingWork.Get();
        if (queue)
            queue->WaitForCall(mpPendingWork, AsyncCallQueue::kMainQueue);
        if (mpPendingWork.Get() == waited)
            mpPendingWork = nullptr;
    }
}

namespace {

String BudgetFileName(ResourceSaveRequest* request, const String& ownName) {
    String name;
    if (request->mpLocation)
        request->mpLocation->GetResourceName(name, request->mName);
    return name.empty() ? ownName : name;
}

// Sizes reach the budget as int32_t: 3,000,000,000 bytes count as 2,147,483,647 instead of turning
// negative.
int32_t ClampedSize(uint64_t bytes) {
    return bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes);
}

} // namespace

int32_t EventStorageSaveState::Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    ResourceSaveRequest* request, uint64_t approximateBytes, const String& ownName) {
    if (!object || !request)
        return eMetaOp_Fail;
    WaitForPendingWork();
    const String fileName = mpFileBudget ? BudgetFileName(request, ownName) : String();
    if (mpFileBudget && !mpFileBudget->MakeRoom(fileName, ClampedSize(approximateBytes)))
        return eMetaOp_Fail;
    int32_t result;
    if (Thread::IsMainThread() && AsyncCallQueue::Get() && GetJobScheduler())
        result = SaveMetaObjectAtLocationAsync(object, description, member, request, &mpPendingWork, nullptr)
                     ? eMetaOp_Succeed
                     : eMetaOp_Fail;
    else
        result = SaveObjectDefault(object, description, member, request);
    // A background save is accounted for once started, under the same name and size that MakeRoom
    // was asked about.
    if (result == eMetaOp_Succeed && mpFileBudget)
        mpFileBudget->Account(fileName, ClampedSize(approximateBytes));
    return result;
}

int32_t EventStorageSaveState::DeleteFromLocation(void* object, MetaClassDescription* description,
                                                  MetaMemberDescription* member, ResourceSaveRequest* request) {
    WaitForPendingWork();
    // Worked out before the delete, while the location can still name the resource; an empty name
    // leaves the budget untouched.
    const String fileName = mpFileBudget && request ? BudgetFileName(request, String()) : String();
    const int32_t result = DeleteFromLocationDefault(object, description, member, request);
    if (result == eMetaOp_Succeed && mpFileBudget && !fileName.empty())
        mpFileBudget->Forget(fileName);
    return result;
}

bool SaveEventStorageResource(void* object, MetaClassDescription* description,
                              const Ptr<ResourceConcreteLocation>& location, const String& name) {
    if (!object || !description || !location || name.empty())
        return false;
    ResourceSaveRequest request;
    request.mName = Symbol(name);
    request.mpLocation = location;
    // Remembered so that a failed save removes only a resource made here, not one that was there
    // before.
    const bool existed = location->HasResource(request.mName);
    if (!existed) {
        Ptr<DataStream> created;
        location->Create(created, name, kResourceOpenWrite);
        if (!created)
            return false;
    }
    if (PerformMetaOperation(object, description, nullptr, eMetaOpSaveObject, SaveObjectDefault, &request) ==
        eMetaOp_Succeed)
        return true;
    if (!existed)
        location->Delete(request.mName);
    return false;
}
