#pragma once

// What event stores and pages share when they save, copy and delete their
// stored data: the attached size limiter, the background save in flight, and
// the name and size that save will report to the limiter.
//
// A save asks the limiter for room first and fails, writing nothing, when it
// is refused. On the main thread with jobs running, the bytes go to disk in
// the background and the limiter hears of the size when the write has
// succeeded; elsewhere the save writes at once. Copies, deletions and the
// owner's destruction wait for a background save first. Main thread, or one
// thread at a time.

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class EventStorageSizeLimiter;
class ResourceConcreteLocation;
class String;
struct ResourceSaveRequest;

class EventStorageSaveState {
public:
    // Runs a background save's completion on the object that started it.
    using Completion = void (*)(void* object, int32_t result);

    EventStorageSaveState() = default;
    ~EventStorageSaveState() { WaitForPendingWork(); }
    // A copy has no limiter and nothing in flight.
    EventStorageSaveState(const EventStorageSaveState&) {}
    EventStorageSaveState& operator=(const EventStorageSaveState&) = delete;

    // Not owned: the limiter outlives every save of the owner.
    void SetSizeLimiter(EventStorageSizeLimiter* limiter) { mpSizeLimiter = limiter; }
    EventStorageSizeLimiter* GetSizeLimiter() const { return mpSizeLimiter; }

    bool HasPendingWork() const { return bool(mpPendingWork); }
    void WaitForPendingWork();

    // Meta operation 68 for the owner `object`, whose stored size is about
    // `approximateBytes`. `completion` must call Finish on this state.
    int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                 ResourceSaveRequest* request, uint64_t approximateBytes, Completion completion);
    // A background save's result.
    void Finish(int32_t result);
    // Meta operation 71: waits, deletes the stored data and gives its room back.
    int32_t DeleteFromLocation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               ResourceSaveRequest* request);

private:
    EventStorageSizeLimiter* mpSizeLimiter = nullptr;
    AsyncOperationPtr mpPendingWork;
    Symbol mSavingName;
    uint64_t mSavingBytes = 0;
};

// Runs the object's save operation (68) for `name` at the location, made
// empty first when missing so that the save may write it, and removed again
// when the save fails. True when saved, or the background save started.
bool SaveEventStorageResource(void* object, MetaClassDescription* description,
                              const Ptr<ResourceConcreteLocation>& location, const String& name);

// The save (68) and delete (71) operations of an owner that has
// GetSaveState() and GetApproximateSizeOnDisk().
template <class Owner>
struct EventStorageSaveOperations {
    static int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request) {
        if (!object)
            return eMetaOp_Fail;
        Owner* const owner = static_cast<Owner*>(object);
        return owner->GetSaveState().Save(object, description, member, static_cast<ResourceSaveRequest*>(request),
                                          owner->GetApproximateSizeOnDisk(), &Finished);
    }
    static void Finished(void* object, int32_t result) { static_cast<Owner*>(object)->GetSaveState().Finish(result); }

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
