#pragma once

// An event-log store ("estore"): one session's list of flushed pages, each
// an "epage" resource named by its entry's handle with the highest event id
// it holds, and the current page that has not been flushed yet.
//
// Stored form: "mVersion", "mSessionID", "mPages", "mName", "mLastEventID",
// "mEventStoragePageSize", then '1' and the current page inline (the page's
// own stored form), or '0' without one. Reading into a store without a
// current page makes one with a heap of the stored page size (clamped as
// EventStoragePage::ClampHeapSize does).
//
// A store attached to a handle stays resident in the object cache. Saving
// goes through the shared event-storage save state (file budget,
// background save); without a file budget a save also saves every listed page.
// Deleting the store deletes its pages' data too. Main thread, or one thread
// at a time.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/EventStoragePage.h"
#include "GameEngine/net/EventStorageSaveState.h"

#include <cstdint>

class HandleObjectInfo;
class MetaStream;

class EventStorage {
public:
    static constexpr const char* kExtension = "estore";

    struct PageEntry {
        Handle<EventStoragePage> mhPage;
        uint32_t mMaxEventID = 0;
    };

    EventStorage() = default;
    // Copies the members and the current page; the copy has no file budget and
    // no handle record.
    EventStorage(const EventStorage& other);
    EventStorage& operator=(const EventStorage&) = delete;
    // Waits for a background save first.
    ~EventStorage();

    EventStoragePage* GetCurrentPage() const { return mpCurrentPage; }
    // The current page, made with a heap of "mEventStoragePageSize" bytes
    // and the store's file budget when there is none; null when no memory is left.
    EventStoragePage* EnsureCurrentPage();
    void DiscardCurrentPage();
    // A new event in the current page (made when missing) with the id after
    // "mLastEventID", which it becomes; null when no memory is left.
    EventLoggerEvent* AddEvent();
    // Flushes the current page as the page resource `name` at the location
    // and lists it with the highest event id it holds; the store then has no
    // current page. False, keeping the page unlisted, when there is none or
    // the flush fails.
    bool FlushCurrentPage(const Ptr<ResourceConcreteLocation>& location, const String& name);

    // Saves the store under `name` at the location through its save
    // operation (68); see SaveEventStorageResource.
    bool SaveAs(const Ptr<ResourceConcreteLocation>& location, const String& name);

    // About the bytes a save of the store writes.
    uint64_t GetApproximateSizeOnDisk() const;

    EventStorageSaveState& GetSaveState() { return mSaveState; }
    // The store's and its current page's file budget.
    void SetFileBudget(EventLogFileBudget* budget);
    const String& GetOwnFileName() const { return mName; }
    // Saves the store under the handle record it is attached to; false when
    // it is not attached or the save fails.
    bool SaveWhereLoaded();

    // Meta operations 74, 22, 54, 68, 70, 71, 72 and 73.
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);
    static int32_t SetObjectName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                 void* name);
    static int32_t WalkPageHandles(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* value);
    static int32_t Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                        void* request);
    static int32_t CopyResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                void* request);
    static int32_t DeleteFromLocation(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                      void* request);
    static int32_t AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* info);
    static int32_t DetachFromHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* info);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    DCArray<PageEntry> mPages;
    String mName;
    uint32_t mLastEventID = 0;
    int32_t mEventStoragePageSize = EventStoragePage::kDefaultHeapSize;

private:
    EventStoragePage* mpCurrentPage = nullptr;
    HandleObjectInfo* mpHandleInfo = nullptr;
    EventStorageSaveState mSaveState;
};

ENGINE_CLASS_TYPE_NAME(EventStorage);
ENGINE_TYPE_NAME(EventStorage::PageEntry, "struct EventStorage::PageEntry");

// "mhPage", "mMaxEventID".
template <>
struct MetaClassBuilder<EventStorage::PageEntry> {
    static void Build(MetaClassDescription& description);
};

// Extension "estore". The six members; the operations listed in the class.
template <>
struct MetaClassBuilder<EventStorage> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<EventStorage::PageEntry>;
extern template struct DCArrayMeta<EventStorage::PageEntry>;
