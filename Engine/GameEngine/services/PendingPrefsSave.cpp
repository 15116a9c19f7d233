// Preference saves in flight and the wait for them.

#include "GameEngine/services/PendingPrefsSave.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/AsyncObjectSave.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

namespace {

LinkedList<PendingPrefsSave, 0> gPendingSaves;
// The record whose save is being started: a save that finishes at once
// completes before its record could be listed.
PendingPrefsSave* gpStarting = nullptr;
bool gbLastSaveResult = false;

BlockPool* RecordPool() {
    static BlockPool* const pool = BlockPool::FindForSize(sizeof(PendingPrefsSave));
    return pool;
}

PendingPrefsSave* FindRecordOf(const void* set) {
    if (gpStarting && gpStarting->mpSet == set)
        return gpStarting;
    for (PendingPrefsSave* record = gPendingSaves.GetHead(); record; record = record->mpNext) {
        if (record->mpSet == set)
            return record;
    }
    return nullptr;
}

}  // namespace

PendingPrefsSave::~PendingPrefsSave() {
    mRequest = nullptr;
    delete mpSet;
}

void* PendingPrefsSave::operator new(size_t size) noexcept {
    BlockPool* const pool = RecordPool();
    if (pool)
        return pool->Alloc(uint32_t(size), "AsyncSavePrefs");
    return EngineHeap::Alloc(size, alignof(PendingPrefsSave));
}

void PendingPrefsSave::operator delete(void* block) noexcept {
    if (!block)
        return;
    if (BlockPool* const pool = RecordPool())
        pool->Free(block);
    else
        EngineHeap::Free(block);
}

void PendingPrefsSave::OnSaveDone(void* object, int32_t result) {
    gbLastSaveResult = result == eJobResult_Success;
    PendingPrefsSave* const record = FindRecordOf(object);
    if (!record)
        return;
    record->mbCompleted = true;
    record->mbSucceeded = gbLastSaveResult;
    if (record == gpStarting)
        return;  // its starter frees it
    gPendingSaves.Remove(record);
    delete record;
}

bool SavePreferencesAsync(ResourceConcreteLocation* location, const Symbol& name, const PropertySet& set) {
    if (!location)
        return gbLastSaveResult = false;
    PendingPrefsSave* const record = new PendingPrefsSave();
    if (!record)
        return gbLastSaveResult = false;
    record->mpSet = new PropertySet();
    if (!record->mpSet) {
        delete record;
        return gbLastSaveResult = false;
    }
    // Only the set's own keys: inherited project values stay out of the file.
    record->mpSet->CopyKeysAndParentsFrom(set, PropertySet::eCopy_Overwrite);

    ResourceSaveRequest request;
    request.mName = name;
    request.mpLocation = location;
    gpStarting = record;
    const bool started = SaveMetaObjectAtLocationAsync(record->mpSet, GetMetaClassDescription<PropertySet>(), nullptr,
                                                       &request, &record->mRequest, &PendingPrefsSave::OnSaveDone);
    gpStarting = nullptr;
    if (started && record->mRequest && !record->mbCompleted) {
        gPendingSaves.PushBack(record);
        return true;
    }
    const bool result = started && record->mbSucceeded;
    gbLastSaveResult = result;
    delete record;
    return result;
}

void WaitForPendingPrefsSaves() {
    AsyncCallQueue* const queue = AsyncCallQueue::Get();
    while (PendingPrefsSave* const head = gPendingSaves.GetHead()) {
        if (!queue || !head->mRequest) {
            // Nothing could ever complete it.
            gPendingSaves.Remove(head);
            delete head;
            continue;
        }
        // The completion frees the record, so wait through a slot of our own.
        AsyncOperationPtr request = head->mRequest;
        queue->WaitForCall(request, AsyncCallQueue::kMainQueue);
        if (gPendingSaves.GetHead() == head) {
            // Its call was dropped without running (the queue shut down).
            gPendingSaves.Remove(head);
            delete head;
        }
    }
}

uint32_t GetPendingPrefsSaveCount() { return gPendingSaves.GetCount(); }

bool GetLastPrefsSaveResult() { return gbLastSaveResult; }
