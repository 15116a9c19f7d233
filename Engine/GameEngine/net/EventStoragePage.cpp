/*
 * Keeps a run of logged events in a heap of its own, ordered by arrival in a list and findable by
 * id through a fixed array of hash chains. An event is built first, whether as a filtered logger
 * copy, a copy from another page or a stream read, and belongs to the page once Link enters it in
 * chain, list and count. RemoveEvent undoes those three steps but releases no heap page; Trim and
 * the destructor do that. The stored form is the described members, the event count and then the
 * events, and flushing, saving and copying between resources work through it.
 */
#include "GameEngine/net/EventStoragePage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EngineSession.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The stream header with a short version table (Symbol keys add theirs), as
// a save writes it.
constexpr uint64_t kPageFileHeaderBytes = 20 + 5 * 12;
// "mVersion", "mSessionID", the name's block and length, the event count.
constexpr uint64_t kPageFixedBytes = 4 + 8 + 4 + 4 + 4;

} // namespace

// The heap is sized from mHeapSize, not from the argument, so mHeapSize must be declared before
// mHeap. When the bucket array cannot be allocated, Link refuses every event and FindEvent finds
// none, so the page stays usable but empty.
EventStoragePage::EventStoragePage(int32_t heapSize)
    : mSessionID(EngineSessionID()), mHeapSize(ClampHeapSize(heapSize)), mHeap(uint32_t(mHeapSize)) {
    constexpr uint32_t bytes = kBucketCount * uint32_t(sizeof(IndexNode*));
    mpBuckets = static_cast<IndexNode**>(EngineHeap::Alloc(bytes, 16));
    if (mpBuckets)
        std::memset(mpBuckets, 0, bytes);
}

// Delegating gives the copy its own heap, buckets and save state; CopyFrom then replaces the fresh
// session id with the source's.
EventStoragePage::EventStoragePage(const EventStoragePage& other) : EventStoragePage(other.mHeapSize) {
    mFlushedNameOnDisk = other.mFlushedNameOnDisk;
    CopyFrom(other);
}

EventStoragePage::~EventStoragePage() {
    // Comes first, so that a pending save is over before the events and their memory go.
    mSaveState.WaitForPendingWork();
    // The list links lie inside the events, so the list is emptied while the heap still holds
    // them. The index nodes are in the same heap and need no walk of their own.
    while (EventLoggerEvent* const event = mEvents.GetHead())
        mEvents.Remove(event);
    EngineHeap::Free(mpBuckets);
    mHeap.ReleaseAll();
}

// Being noexcept, a null from here makes the new expression yield null without running the
// constructor.
void* EventStoragePage::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventStoragePage::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

// Zero and negative sizes give the default, sizes above the maximum give the maximum, and a small
// positive size is kept as it is.
int32_t EventStoragePage::ClampHeapSize(int32_t requested) {
    if (requested <= 0)
        return kDefaultHeapSize;
    return requested > kMaxHeapSize ? kMaxHeapSize : requested;
}

EventLoggerEvent* EventStoragePage::NewEvent() {
    return mHeap.New<EventLoggerEvent>(&mHeap);
}

// The caller must have set mEventID, which picks the bucket, and it must not change while the
// event is linked, because RemoveEvent looks in the bucket of the current id. The node is
// allocated before anything is changed, so a false result leaves chain, list and count as they
// were.
bool EventStoragePage::Link(EventLoggerEvent* event) {
    if (!mpBuckets)
        return false;
    auto* const node = static_cast<IndexNode*>(mHeap.Alloc(sizeof(IndexNode), alignof(IndexNode)));
    if (!node)
        return false;
    IndexNode*& bucket = mpBuckets[event->mEventID % kBucketCount];
    node->mpEvent = event;
    // New nodes go to the front of the chain, so of two events with the same id FindEvent returns
    // the one linked last.
    node->mpNext = bucket;
    bucket = node;
    mEvents.PushBack(event);
    ++mEventCount;
    return true;
}

EventLoggerEvent* EventStoragePage::AddEvent(uint32_t id) {
    EventLoggerEvent* const event = NewEvent();
    if (!event)
        return nullptr;
    event->mEventID = id;
    return Link(event) ? event : nullptr;
}

// Null means either that the filter turned the event away or that memory ran out. A copy abandoned
// halfway was never linked, so no lookup or save sees it; its bytes stay in the heap until their
// heap page is released.
EventLoggerEvent* EventStoragePage::AddEvent(EventStorage& storage, const EventLogFilter& filter,
                                             const EventLoggerEvent& event) {
    if (!filter.PassesEvent(event))
        return nullptr;
    const EventLoggerEvent* const parent = event.GetParent();
    // Runs before LocalIDFor so that a parent not seen yet takes the lower id: with 7 as the last
    // id and nothing reserved, the parent gets 8 and this event 9. The id is reserved even if the
    // filter later drops the parent value.
    const uint32_t parentID = parent ? storage.ReserveParentID(*parent) : 0;
    EventLoggerEvent* const stored = NewEvent();
    if (!stored)
        return nullptr;
    stored->mMaxSeverity = event.mMaxSeverity;
    stored->ModifyValueBlockCount(event.GetValueBlockCount());
    stored->mEventID = storage.LocalIDFor(event);
    for (const EventValueGroup* group = event.GetFirstGroup(); group; group = group->mpNext) {
        if (filter.PassesKey(group->mKey) && !stored->AppendGroupCopy(*group))
            return nullptr;
    }
    // The parent is stored as an ordinary value holding the storage's local id, not the logger's
    // id, so the filter can drop it like other keys.
    static const Symbol kParentKey("EventParentID");
    if (parent && filter.PassesKey(kParentKey) &&
        !stored->AddValue(kParentKey, EventValue::MakeInt64(int64_t(parentID), 0), EventValue::eMerge_Append))
        return nullptr;
    // The event's own, also when the values that carried it were filtered out.
    stored->mMaxSeverity = event.mMaxSeverity;
    return Link(stored) ? stored : nullptr;
}

// Id 0 stands for no event. Ids that differ by a multiple of kBucketCount share a chain, hence the
// comparison of the full id.
EventLoggerEvent* EventStoragePage::FindEvent(uint32_t id) const {
    if (id == 0 || !mpBuckets)
        return nullptr;
    for (const IndexNode* node = mpBuckets[id % kBucketCount]; node; node = node->mpNext) {
        if (node->mpEvent->mEventID == id)
            return node->mpEvent;
    }
    return nullptr;
}

void EventStoragePage::RemoveEvent(EventLoggerEvent* event) {
    if (!event || !mpBuckets)
        return;
    // Walks the links rather than the nodes, so the first node of a chain is taken out the same
    // way as a later one. The match is by address, which picks the right event even among equal
    // ids.
    IndexNode** link = &mpBuckets[event->mEventID % kBucketCount];
    while (*link && (*link)->mpEvent != event)
        link = &(*link)->mpNext;
    if (!*link)
        return;   // not one of this page's
    *link = (*link)->mpNext;
    mEvents.Remove(event);
    --mEventCount;
}

// The range is half open: first 5 and end 8 remove 5, 6 and 7. The whole list is scanned because
// it is in arrival order, and a parent arriving after its child carries the lower id.
uint32_t EventStoragePage::RemoveEventsFrom(uint32_t first, uint32_t end) {
    uint32_t removed = 0;
    EventLoggerEvent* event = mEvents.GetHead();
    while (event) {
        // Read before RemoveEvent takes the event out of the list.
        EventLoggerEvent* const next = event->mpNext;
        if (event->mEventID >= first && event->mEventID < end) {
            RemoveEvent(event);
            ++removed;
        }
        event = next;
    }
    return removed;
}

// Both conditions must hold: with fewer than kFullHeapPages heap pages the page is not full,
// however few bytes remain.
bool EventStoragePage::IsFull() const {
    return mHeap.GetPageCount() >= kFullHeapPages && mHeap.GetRemaining() < kFullBelowBytes;
}

// Drops the oldest events one heap page at a time, until the heap is no longer over its limit or,
// with `all`, until no event is left. An event belongs to the heap page that holds the object
// itself, and it must be unlinked before that page is released, or list and chains would point
// into freed memory.
void EventStoragePage::Trim(bool all) {
    auto overFull = [this] {
        return mHeap.GetPageCount() > kTrimmedHeapPages && mHeap.GetRemaining() < kFullBelowBytes;
    };
    while (overFull() || (all && mEventCount > 0)) {
        const int32_t oldest = mHeap.GetFirstPageIndex();
        if (oldest < 0)
            break;
        EventLoggerEvent* event = mEvents.GetHead();
        while (event) {
            EventLoggerEvent* const next = event->mpNext;
            if (mHeap.FindPageIndex(event) == oldest)
                RemoveEvent(event);
            event = next;
        }
        // Values of a removed event may lie in the next heap page; they go
        // with it.
        if (!mHeap.ReleaseFirstPage())
            break;
    }
}

// Adds to the events already here instead of replacing them. On false, the events copied before
// the failure stay linked.
bool EventStoragePage::CopyFrom(const EventStoragePage& other) {
    mVersion = other.mVersion;
    mSessionID = other.mSessionID;
    for (const EventLoggerEvent* event = other.mEvents.GetHead(); event; event = event->mpNext) {
        EventLoggerEvent* const copy = NewEvent();
        if (!copy || !copy->CopyFrom(*event) || !Link(copy))
            return false;
    }
    return true;
}

uint64_t EventStoragePage::GetMemoryBytes() const {
    return sizeof(EventStoragePage) + uint64_t(kBucketCount) * sizeof(IndexNode*) + mHeap.GetTotalBytes();
}

uint64_t EventStoragePage::GetStoredSize() const {
    uint64_t bytes = kPageFixedBytes + mFlushedNameOnDisk.size();
    ForEachEvent([&bytes](const EventLoggerEvent& event) { bytes += event.GetStoredSize(); });
    return bytes;
}

// An empty page with a ten-character name gives 24 + 10 = 34 stored bytes, plus 20 + 5 * 12 = 80
// for the header, 114 in all.
uint64_t EventStoragePage::GetApproximateSizeOnDisk() const {
    return kPageFileHeaderBytes + GetStoredSize();
}

bool EventStoragePage::Flush(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    // Set before saving because the name is one of the stored members, so the file carries its own
    // name. It stays set when the save fails.
    mFlushedNameOnDisk = name;
    return SaveEventStorageResource(this, GetMetaClassDescription<EventStoragePage>(), location, name);
}

int32_t EventStoragePage::WriteEvents(MetaStream* stream) {
    MetaClassDescription* const type = GetMetaClassDescription<EventLoggerEvent>();
    for (EventLoggerEvent* event = mEvents.GetHead(); event; event = event->mpNext) {
        void* const token = stream->BeginAnonObject(event);
        const int32_t result =
            PerformMetaOperation(event, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
        // Closed before the result is checked, so that the stream's nesting stays balanced on
        // failure too.
        stream->EndAnonObject(token);
        if (result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

int32_t EventStoragePage::ReadEvents(MetaStream* stream, uint32_t count) {
    if (stream->HasError())
        return eMetaOp_Fail;
    // The count comes from the stream, so one too large for the remaining bytes is refused before
    // any event is allocated.
    if (!stream->RecordsFit(count, EventLoggerEvent::kMinStoredBytes))
        return stream->RefuseRead("event page", "%u events do not fit what is left", count);
    MetaClassDescription* const type = GetMetaClassDescription<EventLoggerEvent>();
    for (uint32_t i = 0; i < count; ++i) {
        void* const token = stream->BeginAnonObject(nullptr);
        EventLoggerEvent* const event = NewEvent();
        int32_t result = eMetaOp_Fail;
        if (event)
            result = PerformMetaOperation(event, type, nullptr, eMetaOpSerialize, MetaOperation_Serialize, stream);
        else
            stream->SetError();
        stream->EndAnonObject(token);
        if (result == eMetaOp_Succeed && stream->HasError())
            result = eMetaOp_Fail;
        // A failed event is left unlinked in the heap.
        if (result != eMetaOp_Succeed)
            return result;
        // Linking has to wait until the event is read, since its id comes from the stream.
        if (!Link(event))
            return stream->RefuseRead("event page", "the page heap refused an index entry");
    }
    return eMetaOp_Succeed;
}

int32_t EventStoragePage::Serialize(MetaStream* stream, MetaClassDescription* description,
                                    MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    // When reading, the stored count lands in this local and not in mEventCount, which Link raises
    // event by event; reading into the member would count each event twice.
    uint32_t count = mEventCount;
    stream->serialize_uint32(&count);
    stream->BeginObject("Events", 0);
    stream->SetObjectAsArrayType();
    int32_t events = eMetaOp_Succeed;
    if (stream->IsWriting())
        events = WriteEvents(stream);
    else if (stream->IsReading())
        events = ReadEvents(stream, count);
    stream->EndObject("Events");
    return events == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : events;
}

namespace {

// The copy is read from the stored page into a new page of the default heap.
int32_t CopyPage(void* object, MetaClassDescription*, MetaMemberDescription*, void* request) {
    // The loaded page only supplies the file budget, and a null one means no budget; the events
    // come from the stored form.
    EventStoragePage* const source = static_cast<EventStoragePage*>(object);
    return EventStoragePage::CopyStored(static_cast<ResourceCopyRequest*>(request),
                                        source ? source->GetSaveState().GetFileBudget() : nullptr, nullptr)
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

} // namespace

// A null `sessionID` keeps the session id read from the source; otherwise the copy is saved under
// the given one.
bool EventStoragePage::CopyStored(ResourceCopyRequest* request, EventLogFileBudget* budget, const uint64_t* sessionID) {
    MetaClassDescription* const description = GetMetaClassDescription<EventStoragePage>();
    if (!request)
        return false;
    // A save of the loaded source still in flight finishes first.
    if (request->mpSourceInfo && request->mpSourceInfo->GetObject())
        static_cast<EventStoragePage*>(request->mpSourceInfo->GetObject())->GetSaveState().WaitForPendingWork();
    if (!ReadResourceCopySource(request, description))
        return false;
    EventStoragePage* const copy = static_cast<EventStoragePage*>(request->mpNewObject);
    // Set before the save, so that the save of the copy runs with this budget.
    copy->SetFileBudget(budget);
    if (sessionID)
        copy->mSessionID = *sessionID;
    const bool saved = SaveResourceCopy(request, description) == eMetaOp_Succeed;
    // The copy was saved, or failed; either way the caller keeps no object.
    copy->GetSaveState().WaitForPendingWork();
    // Deleted only after the wait, as the save may still be using the page. The request's pointer
    // is then cleared so that it does not dangle.
    description->Delete(copy);
    request->mpNewObject = nullptr;
    return saved;
}

void MetaClassBuilder<EventStoragePage>::Build(MetaClassDescription& description) {
    using P = EventStoragePage;
    using Operations = EventStorageSaveOperations<P>;
    // Static, because the description refers to these arrays after Build returns.
    static MetaOperationDescription operations[4]{};
    static MetaMemberDescription members[3];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // Only these fields go through member serialization; Serialize adds the count and the events
    // itself. The heap size is not stored, so a page read back keeps the size it was constructed
    // with.
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", uint32_t(offsetof(P, mVersion)), 0, GetMetaClassDescription<int32_t>()},
        {"mSessionID", uint32_t(offsetof(P, mSessionID)), 0, GetMetaClassDescription<uint64_t>()},
        {"mFlushedNameOnDisk", uint32_t(offsetof(P, mFlushedNameOnDisk)), 0, GetMetaClassDescription<String>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = P::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeEventLogObject<EventStoragePage>);
    ContainerMeta::Install(description, operations[1], eMetaOpSaveObject, &Operations::Save);
    ContainerMeta::Install(description, operations[2], eMetaOpCopyResource, &CopyPage);
    ContainerMeta::Install(description, operations[3], eMetaOpDeleteFromLocation, &Operations::DeleteFromLocation);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
