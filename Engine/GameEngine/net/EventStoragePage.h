#pragma once

// An event-log page ("epage"): a run of logged events of one session, in the
// order they were added and in a hash of kBucketCount buckets by id (id
// modulo kBucketCount). Events live in the page's own linear heap and go
// with the page.
//
// Stored form: "mVersion", "mSessionID", "mFlushedNameOnDisk", then the
// event count and the events in list order. A read appends the events it
// finds; an event that fails to read fails the page.
//
// Saving goes through the shared event-storage save state (file budget,
// background save); see EventStorageSaveState.h. Main thread, or one thread
// at a time.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "GameEngine/net/EventLogFilter.h"
#include "GameEngine/net/EventStorageSaveState.h"

#include <cstddef>
#include <cstdint>

class EventLogFileBudget;
class EventStorage;
struct ResourceCopyRequest;
class MetaStream;
class ResourceConcreteLocation;
template <>
struct MetaClassBuilder<class EventStoragePage>;

class EventStoragePage {
public:
    static constexpr const char* kExtension = "epage";
    static constexpr int32_t kDefaultHeapSize = 8192;
    // The largest page heap a stored page size may ask for.
    static constexpr int32_t kMaxHeapSize = 1 << 20;
    static constexpr uint32_t kBucketCount = 10007;
    // A page is full from this many heap pages with less than kFullBelowBytes
    // left in the current one; trimming stops at kTrimmedHeapPages.
    static constexpr int32_t kFullHeapPages = 4;
    static constexpr int32_t kTrimmedHeapPages = 3;
    static constexpr uint32_t kFullBelowBytes = 2048;

    // `heapSize` bytes of page heap at a time; see ClampHeapSize. The
    // session is the process's.
    explicit EventStoragePage(int32_t heapSize = kDefaultHeapSize);
    // Copies the members and events into a heap of the same size; the copy
    // has no file budget.
    EventStoragePage(const EventStoragePage& other);
    EventStoragePage& operator=(const EventStoragePage&) = delete;
    // Waits for a background save first.
    ~EventStoragePage();

    // Engine heap blocks; null when the heap refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }

    // 0 or less gives kDefaultHeapSize; more than kMaxHeapSize gives that.
    static int32_t ClampHeapSize(int32_t requested);
    int32_t GetHeapSize() const { return mHeapSize; }

    // A copy of the logger's event with the groups whose keys pass the
    // filter, under the storage's local id, with "EventParentID" when it has
    // a parent; null when no key passes or the heap refuses. Called under
    // the storage's lock.
    EventLoggerEvent* AddEvent(EventStorage& storage, const EventLogFilter& filter, const EventLoggerEvent& event);
    // A new empty event with the id at the end of the list; null when the
    // page heap refuses.
    EventLoggerEvent* AddEvent(uint32_t id);
    // The newest event with the id, or null (always for id 0).
    EventLoggerEvent* FindEvent(uint32_t id) const;
    // Takes the event out of the index and the list; its memory stays in
    // the heap until its heap page goes.
    void RemoveEvent(EventLoggerEvent* event);
    // Removes every event with first <= id < end; how many went.
    uint32_t RemoveEventsFrom(uint32_t first, uint32_t end);
    uint32_t GetEventCount() const { return mEventCount; }
    EventLoggerEvent* GetFirstEvent() const { return mEvents.GetHead(); }
    EventLoggerEvent* GetLastEvent() const { return mEvents.GetTail(); }
    // Calls visit(const EventLoggerEvent&) in list order.
    template <class Visit>
    void ForEachEvent(Visit visit) const {
        for (const EventLoggerEvent* event = mEvents.GetHead(); event; event = event->mpNext)
            visit(*event);
    }

    // The heap the events live in, for memory reports.
    const LinearHeap& GetHeap() const { return mHeap; }
    bool IsFull() const;
    // Drops the oldest heap page and the events in it while the page is
    // full beyond kTrimmedHeapPages pages, or, with `all`, until no event is
    // left.
    void Trim(bool all);
    // Appends copies of the other page's events in order, with its version
    // and session; false when the heap refused one.
    bool CopyFrom(const EventStoragePage& other);

    // Bytes the page holds in memory: its heap, its index and itself.
    uint64_t GetMemoryBytes() const;
    // Bytes of the stored form in a binary stream, and about the bytes a
    // save writes (with the file's header), never fewer.
    uint64_t GetStoredSize() const;
    uint64_t GetApproximateSizeOnDisk() const;

    EventStorageSaveState& GetSaveState() { return mSaveState; }
    void SetFileBudget(EventLogFileBudget* budget) { mSaveState.SetFileBudget(budget); }
    const String& GetOwnFileName() const { return mFlushedNameOnDisk; }

    // Saves the page under `name` at the location through its save
    // operation (68); "mFlushedNameOnDisk" becomes the name. True when the
    // page was saved, or its background save started.
    bool Flush(const Ptr<ResourceConcreteLocation>& location, const String& name);

    // Copies the stored page of the request (read from its file, so the
    // copy is what was flushed) to the request's destination, with the
    // budget and, when given, another session. The request keeps no object.
    static bool CopyStored(ResourceCopyRequest* request, EventLogFileBudget* budget, const uint64_t* sessionID);

    // Meta operation 74.
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);

    int32_t mVersion = 0;
    uint64_t mSessionID = 0;
    String mFlushedNameOnDisk;

private:
    friend struct MetaClassBuilder<EventStoragePage>;

    struct IndexNode {
        EventLoggerEvent* mpEvent;
        IndexNode* mpNext;
    };

    EventLoggerEvent* NewEvent();
    // Hangs the event in its id's bucket and appends it; false when the
    // heap refuses the index node.
    bool Link(EventLoggerEvent* event);
    int32_t ReadEvents(MetaStream* stream, uint32_t count);
    int32_t WriteEvents(MetaStream* stream);

    int32_t mHeapSize;
    LinearHeap mHeap;
    LinkedList<EventLoggerEvent> mEvents;
    uint32_t mEventCount = 0;
    IndexNode** mpBuckets = nullptr;   // kBucketCount heads from the engine heap
    EventStorageSaveState mSaveState;
};

ENGINE_CLASS_TYPE_NAME(EventStoragePage);

// Extension "epage". "mVersion", "mSessionID", "mFlushedNameOnDisk"; its own
// serialize, save (68), copy (70) and delete (71).
template <>
struct MetaClassBuilder<EventStoragePage> {
    static void Build(MetaClassDescription& description);
};
