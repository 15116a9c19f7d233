#include "GameEngine/net/EventStorageSaveState.h"

#include "GameEngine/core/Job.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/net/EventStorageSizeLimiter.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

void EventStorageSaveState::WaitForPendingWork() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    while (mpPendingWork) {
        const AsyncCallRequest* const waited = mpPendingWork.Get();
        if (queue)
            queue->WaitForCall(mpPendingWork, AsyncCallQueue::kMainQueue);
        if (mpPendingWork.Get() == waited)
            mpPendingWork = nullptr;
    }
}

int32_t EventStorageSaveState::Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    ResourceSaveRequest* request, uint64_t approximateBytes,
                                    Completion completion) {
    if (!object || !request)
        return eMetaOp_Fail;
    WaitForPendingWork();
    if (mpSizeLimiter && !mpSizeLimiter->RequestRoom(request->mName, approximateBytes))
        return eMetaOp_Fail;
    mSavingName = request->mName;
    mSavingBytes = approximateBytes;
    if (Thread::IsMainThread() && AsyncCallQueue::Get() && GetJobScheduler())
        return SaveMetaObjectAtLocationAsync(object, description, member, request, &mpPendingWork, completion)
                   ? eMetaOp_Succeed
                   : eMetaOp_Fail;
    const int32_t result = SaveObjectDefault(object, description, member, request);
    Finish(result == eMetaOp_Succeed ? int32_t(eJobResult_Success) : int32_t(eJobResult_Failed));
    return result;
}

void EventStorageSaveState::Finish(int32_t result) {
    if (result == eJobResult_Success && mpSizeLimiter)
        mpSizeLimiter->ReportSaved(mSavingName, mSavingBytes);
}

int32_t EventStorageSaveState::DeleteFromLocation(void* object, MetaClassDescription* description,
                                                  MetaMemberDescription* member, ResourceSaveRequest* request) {
    WaitForPendingWork();
    const int32_t result = DeleteFromLocationDefault(object, description, member, request);
    if (result == eMetaOp_Succeed && mpSizeLimiter && request)
        mpSizeLimiter->ReportDeleted(request->mName);
    return result;
}

bool SaveEventStorageResource(void* object, MetaClassDescription* description,
                              const Ptr<ResourceConcreteLocation>& location, const String& name) {
    if (!object || !description || !location || name.empty())
        return false;
    ResourceSaveRequest request;
    request.mName = Symbol(name);
    request.mpLocation = location;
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
