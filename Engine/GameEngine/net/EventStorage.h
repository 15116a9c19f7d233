#pragma once

// An event-log storage ("estore"): one log's list of flushed pages, each an
// "epage" resource named by its entry's handle with the storage's last local
// id when it was flushed, the current page that has not been flushed yet,
// and the storage's own local ids for the events it keeps (from 1, in the
// order the events arrive; a parent that arrives after its child keeps the
// id reserved for it then).
//
// Stored form: "mVersion", "mSessionID", "mPages", "mName", "mLastEventID",
// "mEventStoragePageSize", then '1' and the current page inline (the page's
// own stored form), or '0' without one. Reading into a storage without a
// current page makes one with a heap of the stored page size (clamped as
// EventStoragePage::ClampHeapSize does).
//
// A storage attached to a handle stays resident in the object cache. Its
// flushed pages stay in memory too, newest first, while they hold no more
// than the memory budget (a setting; about the disk budget by default):
// past it each flush lets the oldest resident pages go from memory, as the
// disk budget lets the oldest files go, and the storage reports it once. A
// page let go is read from its file again when it is visited, and let go
// again when the visit moves on; a page whose file the disk budget deleted
// is gone with its events. Saving
// goes through the shared event-storage save state (file budget, background
// save); without a budget a save also saves every listed page. Deleting the
// storage deletes its pages' data too.
//
// Threads: AddEvent and FindEvent may be called from any thread; flushing,
// deletion, iteration steps and copies run on the main thread. All of them
// take the storage's lock (recursive; taken after the logger's lock and
// before the file budget's). Events are freed only by flushing, trimming and
// deletion, so an iterator's event stays valid between its steps while other
// threads add events.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/net/EventStoragePage.h"
#include "GameEngine/net/EventStorageSaveState.h"
#include "Platform/win32/Win32.h"

#include <cstddef>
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

    // Visits the events of the flushed pages, then of the current page. A
    // flushed page is kept loaded while it is visited (a page let go from
    // memory goes again once the visit moves on); one that cannot be loaded
    // is skipped. The storage outlives its iterators.
    class Iterator {
    public:
        Iterator() = default;   // the end
        Iterator(const Iterator&) = default;
        Iterator& operator=(const Iterator&) = default;
        ~Iterator() {
            if (mpStorage)
                LeavePage();
        }
        EventLoggerEvent* GetEvent() const { return mpEvent; }
        bool IsEnd() const { return !mpEvent; }
        void Next();
        void Prev();
        bool operator==(const Iterator& other) const {
            return mpStorage == other.mpStorage && mPageIndex == other.mPageIndex && mpEvent == other.mpEvent;
        }

    private:
        friend class EventStorage;
        // Moves to the first (forward) or last event of the page at `index`
        // or beyond; the end when none is left.
        void Settle(int32_t index, bool forward);
        // Lets go of the visited flushed page.
        void LeavePage();

        EventStorage* mpStorage = nullptr;
        HandleLock<EventStoragePage> mhPage;
        int32_t mLockedIndex = -1;   // the flushed page mhPage holds, or -1
        int32_t mPageIndex = -1;
        EventLoggerEvent* mpEvent = nullptr;
    };

    // A storage of this session; pages it makes use the budget.
    explicit EventStorage(EventLogFileBudget* budget = nullptr);
    // Copies the members and the current page; the copy has no file budget
    // and no handle record.
    EventStorage(const EventStorage& other);
    EventStorage& operator=(const EventStorage&) = delete;
    // Waits for a background save first.
    ~EventStorage();

    // Engine heap blocks; null when the heap refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }

    EventStoragePage* GetCurrentPage() const { return mpCurrentPage; }
    // The current page, made with a heap of "mEventStoragePageSize" bytes
    // and the storage's budget when there is none; null when no memory is
    // left.
    EventStoragePage* EnsureCurrentPage();
    void DiscardCurrentPage();

    // Stores a copy of the logger's event when the filter passes it (see
    // EventStoragePage::AddEvent); on the main thread a page that is now
    // full is flushed. The event's reserved id is forgotten either way.
    EventLoggerEvent* AddEvent(const EventLogFilter& filter, const EventLoggerEvent& event);
    // A new empty event in the current page with the id after
    // "mLastEventID", which it becomes; null when no memory is left.
    EventLoggerEvent* AddEvent();
    // The id reserved for the logger's event, else the next id (not
    // reserved).
    uint32_t LocalIDFor(const EventLoggerEvent& event);
    // The id reserved for the logger's parent event, reserving the next one
    // when it has none.
    uint32_t ReserveParentID(const EventLoggerEvent& parent);
    void ForgetEvent(const EventLoggerEvent& event);

    // Writes the current page to its own file "<name>_Page<last id>.epage"
    // beside the storage and saves the storage; a page whose save fails is
    // dropped with its events and listed with an empty handle. Nothing when
    // no event arrived since the last flush. A storage without a handle or
    // location trims its current page instead.
    void FlushPage();
    // Flushes the current page as the page resource `name` at the location
    // and lists it with the highest event id it holds; the storage then has
    // no current page. False, keeping the page unlisted, when there is none
    // or the flush fails.
    bool FlushCurrentPage(const Ptr<ResourceConcreteLocation>& location, const String& name);

    // The stored event with the local id, loading its flushed page; null
    // when there is none.
    EventLoggerEvent* FindEvent(uint32_t id);
    // Removes the events with first <= id < end: later flushed pages are
    // deleted, the page holding first is cut (deleted when that empties
    // it), the current page is emptied. Neither the storage nor a cut page
    // is saved here.
    void DeleteEventsFrom(uint32_t first, uint32_t end);

    // The first event moving forward and the last moving backward; the end
    // without events.
    Iterator Begin();
    Iterator Last();

    // Saves the storage under `name` at the location through its save
    // operation (68); see SaveEventStorageResource.
    bool SaveAs(const Ptr<ResourceConcreteLocation>& location, const String& name);

    // The bytes of flushed pages every storage keeps in memory at most.
    static constexpr uint64_t kDefaultMemoryBudgetBytes = 16u << 20;
    static uint64_t GetMemoryBudget();
    // Below one page's worth, a storage keeps only its newest flushed page.
    static void SetMemoryBudget(uint64_t bytes);

    // About the bytes a save of the storage writes, never fewer.
    uint64_t GetApproximateSizeOnDisk() const;

    EventStorageSaveState& GetSaveState() { return mSaveState; }
    // The storage's and its current page's budget.
    void SetFileBudget(EventLogFileBudget* budget);
    const String& GetOwnFileName() const { return mName; }
    void SetPageSize(int32_t bytes) { mEventStoragePageSize = bytes; }
    // Saves the storage under the handle record it is attached to; false
    // when it is not attached or the save fails.
    bool SaveWhereLoaded();
    Win32::CriticalSection& GetLock() { return mLock; }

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
    int32_t mEventStoragePageSize = 0;   // heap page size of new pages; 0 means the default

private:
    // The page of a flushed entry, loaded; null when it cannot be.
    static EventStoragePage* LoadPage(PageEntry& entry);
    // Deletes a flushed page's resource through the object cache.
    static bool DeletePageResource(PageEntry& entry);
    bool DeleteEventsFromLocked(uint32_t first, uint32_t end);
    // Lets the oldest resident flushed pages go until the rest fit the
    // memory budget.
    void KeepWithinMemoryBudget();
    // Whether the entry's page was let go to keep the budget.
    bool IsLetGo(int32_t index) const { return index < mFirstResident; }

    Map<uint32_t, uint32_t> mReservedIDs;   // logger id -> local id reserved before the event came
    Win32::CriticalSection mLock{4000};
    EventStoragePage* mpCurrentPage = nullptr;
    HandleObjectInfo* mpHandleInfo = nullptr;
    EventStorageSaveState mSaveState;
    // Entries before it were let go from memory.
    int32_t mFirstResident = 0;
    bool mbMemoryBudgetReported = false;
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
