#pragma once

// What event stores and pages share when they save, copy and delete their
// stored data: the attached file budget and the background save in flight.
//
// A save asks the budget for room first and fails, writing nothing, when it
// is refused; once the save started the budget records the size. On the main
// thread with jobs running, the bytes go to disk in the background; elsewhere
// the save writes at once. Either way the file is written through a
// temporary file renamed over the old one. Copies, deletions and the owner's
// destruction wait for a background save first. Main thread, or one thread
// at a time.

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class EventLogFileBudget;
class ResourceConcreteLocation;
class String;
struct ResourceSaveRequest;

class EventStorageSaveState {
public:
    EventStorageSaveState() = default;
    ~EventStorageSaveState() { WaitForPendingWork(); }
    // A copy has no limiter and nothing in flight.
    EventStorageSaveState(const EventStorageSaveState&) {}
    EventStorageSaveState& operator=(const EventStorageSaveState&) = delete;

    // Not owned: the budget outlives every save of the owner.
    void SetFileBudget(EventLogFileBudget* budget) { mpFileBudget = budget; }
    EventLogFileBudget* GetFileBudget() const { return mpFileBudget; }

    bool HasPendingWork() const { return bool(mpPendingWork); }
    void WaitForPendingWork();

    // Meta operation 68 for the owner `object`, whose stored size is about
    // `approximateBytes`. The budget knows the file by the location's name
    // for it, or by `ownName` when the location has none yet.
    int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                 ResourceSaveRequest* request, uint64_t approximateBytes, const String& ownName);
    // Meta operation 71: waits, deletes the stored data and gives its room back.
    int32_t DeleteFromLocation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               ResourceSaveRequest* request);

private:
    EventLogFileBudget* mpFileBudget = nullptr;
    AsyncOperationPtr mpPendingWork;
};

// Runs the object's save operation (68) for `name` at the location, made
// empty first when missing so that the save may write it, and removed again
// when the save fails. True when saved, or the background save started.
bool SaveEventStorageResource(void* object, MetaClassDescription* description,
                              const Ptr<ResourceConcreteLocation>& location, const String& name);

// The save (68) and delete (71) operations of an owner that has
// GetSaveState(), GetApproximateSizeOnDisk() and GetOwnFileName().
template <class Owner>
struct EventStorageSaveOperations {
    static int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request) {
        if (!object)
            return eMetaOp_Fail;
        Owner* const owner = static_cast<Owner*>(object);
        return owner->GetSaveState().Save(object, description, member, static_cast<ResourceSaveRequest*>(request),
                                          owner->GetApproximateSizeOnDisk(), owner->GetOwnFileName());
    }

    // A page that is not loaded has no save in flight.
    static int32_t DeleteFromLocation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                      void* request) {
        auto* const saveRequest = static_cast<ResourceSaveRequest*>(request);
        if (!object)
            return EventStorageSaveState().DeleteFromLocation(object, description, member, saveRequest);
        return static_cast<Owner*>(object)->GetSaveState().DeleteFromLocation(object, description, member,
                                                                              saveRequest);
    }
};
