/*
 * Keeps an event log as a list of flushed page files plus one current page in memory that takes
 * new events. Ids come from raising mLastEventID, and each entry's mMaxEventID records how far the
 * log had got at its flush, which is how lookups and deletions choose a page. FlushPage turns the
 * current page into an entry, lets old pages go from memory and saves the storage. Methods that
 * hold mLock call others that take it again, so the lock must be one its owner can re-enter. The
 * static methods connect this to the resource system's save, copy, delete and handle operations.
 */
#include "GameEngine/net/EventStorage.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EngineSession.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>
#include <cstddef>
#include <iterator>

template class DCArray<EventStorage::PageEntry>;
template struct DCArrayMeta<EventStorage::PageEntry>;

namespace {

// The stream header with a short version table, as a save writes it.
constexpr uint64_t kStoreFileHeaderBytes = 20 + 6 * 12;
// Every member but the name's text and the entries, then the page flag.
constexpr uint64_t kStoreFixedBytes = 4 + 8 + (4 + 4) + (4 + 4) + 4 + 4 + 1;
// One entry's handle block and its highest event id.
constexpr uint64_t kPageEntryBytes = 4 + 8 + 4;

// One budget for all storages. Relaxed order is enough, because no other data is published through
// this value.
std::atomic<uint64_t> gMemoryBudget{EventStorage::kDefaultMemoryBudgetBytes};

// Lets a flushed page's object go from memory; false when something holds it.
bool LetPageGo(EventStorage::PageEntry& entry) {
    HandleObjectInfo* const info = entry.mhPage.GetHandleObjectInfo();
    // True also for an entry without an object record or with its page not in memory: there is
    // nothing to let go.
    return !info || !info->IsLoaded() || info->Unload();
}

// "<storage name without extension>_Page<id>.epage".
String PageFileName(const String& storageName, uint32_t id) {
    String name = storageName;
    name.RemoveExtension();
    name += "_Page";
    name += std::to_string(id);
    name += ".";
    name += EventStoragePage::kExtension;
    return name;
}

} // namespace

EventStorage::EventStorage(EventLogFileBudget* budget) : mSessionID(EngineSessionID()) {
    mSaveState.SetFileBudget(budget);
}

// The entries are copied as handles, so both storages refer to the same page files, while the
// current page is duplicated. Reserved ids, the save state and the handle record are not taken
// over.
EventStorage::EventStorage(const EventStorage& other) {
    Win32::ScopedLock lock(const_cast<EventStorage&>(other).mLock);
    mVersion = other.mVersion;
    mSessionID = other.mSessionID;
    mPages = other.mPages;
    mName = other.mName;
    mLastEventID = other.mLastEventID;
    mEventStoragePageSize = other.mEventStoragePageSize;
    mpCurrentPage = other.mpCurrentPage ? new EventStoragePage(*other.mpCurrentPage) : nullptr;
}

EventStorage::~EventStorage() {
    // Waits first, as pending work may still use the current page that is freed next.
    mSaveState.WaitForPendingWork();
    DiscardCurrentPage();
}

// Being noexcept, this may return null; a new-expression then skips the constructor and yields
// null instead of throwing.
void* EventStorage::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventStorage::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

// Creates the page on first need and gives it the storage's file budget. Returns null when no page
// could be made, which the callers check.
EventStoragePage* EventStorage::EnsureCurrentPage() {
    Win32::ScopedLock lock(mLock);
    if (mpCurrentPage)
        return mpCurrentPage;
    mpCurrentPage = new EventStoragePage(mEventStoragePageSize);
    if (mpCurrentPage)
        mpCurrentPage->SetFileBudget(mSaveState.GetFileBudget());
    return mpCurrentPage;
}

EventLoggerEvent* EventStorage::AddEvent() {
    Win32::ScopedLock lock(mLock);
    EventStoragePage* const page = EnsureCurrentPage();
    // The id is only proposed here and taken below once the page has accepted the event, so a
    // failed add uses up no id.
    EventLoggerEvent* const event = page ? page->AddEvent(mLastEventID + 1) : nullptr;
    if (event)
        ++mLastEventID;
    return event;
}

// A page filled by another thread stays current past its size until an event is next stored from
// the main thread.
EventLoggerEvent* EventStorage::AddEvent(const EventLogFilter& filter, const EventLoggerEvent& event) {
    Win32::ScopedLock lock(mLock);
    EventStoragePage* const page = EnsureCurrentPage();
    EventLoggerEvent* const stored = page ? page->AddEvent(*this, filter, event) : nullptr;
    // Must come after the page's AddEvent, which is given this storage and may still ask it for
    // the reserved id. The reservation goes even when the event was not stored.
    ForgetEvent(event);
    // Other threads only fill the page; the main thread writes it.
    if (stored && mpCurrentPage && mpCurrentPage->IsFull() && Thread::IsMainThread())
        FlushPage();
    return stored;
}

uint32_t EventStorage::LocalIDFor(const EventLoggerEvent& event) {
    Win32::ScopedLock lock(mLock);
    const auto reserved = mReservedIDs.find(event.mEventID);
    if (reserved != mReservedIDs.end())
        return reserved->second;
    return ++mLastEventID;
}

// Lets a child be stored before its parent. With mLastEventID at 7, a child naming parent 900
// reserves 8 for it; when event 900 itself arrives, LocalIDFor returns that 8 instead of a new id.
// The map's key is the incoming event's id, its value the id within this storage.
uint32_t EventStorage::ReserveParentID(const EventLoggerEvent& parent) {
    Win32::ScopedLock lock(mLock);
    const auto reserved = mReservedIDs.find(parent.mEventID);
    if (reserved != mReservedIDs.end())
        return reserved->second;
    const uint32_t id = ++mLastEventID;
    mReservedIDs[parent.mEventID] = id;
    return id;
}

void EventStorage::ForgetEvent(const EventLoggerEvent& event) {
    Win32::ScopedLock lock(mLock);
    mReservedIDs.erase(event.mEventID);
}

// Pages that are already flushed keep the budget they were given.
void EventStorage::SetFileBudget(EventLogFileBudget* budget) {
    Win32::ScopedLock lock(mLock);
    mSaveState.SetFileBudget(budget);
    if (mpCurrentPage)
        mpCurrentPage->SetFileBudget(budget);
}

void EventStorage::FlushPage() {
    Win32::ScopedLock lock(mLock);
    if (!mpCurrentPage)
        return;
    Ptr<ResourceConcreteLocation> location;
    if (mpHandleInfo) {
        mpHandleInfo->ResolveLocation();
        location = mpHandleInfo->GetLocation();
    }
    if (!location) {
        // Without a location the page cannot be written, so it is trimmed and stays current.
        mpCurrentPage->Trim(false);
        return;
    }
    if (mPages.GetSize() > 0 && mPages[mPages.GetSize() - 1].mMaxEventID >= mLastEventID)
        return;   // nothing arrived since the last flush
    // Added before the page is detached: if the list cannot grow, the page stays current with its
    // events.
    PageEntry* const entry = mPages.AddElement();
    if (!entry)
        return;
    // Flushes at ids 100 and 250 give entries with 100 and 250, the second standing for 101 to
    // 250. The same number goes into the file name, so successive flushes get different names.
    entry->mMaxEventID = mLastEventID;
    const String name = PageFileName(mName, mLastEventID);
    EventStoragePage* const page = mpCurrentPage;
    // From here the page belongs to this method until SetObject passes it to the registry. If that
    // does not happen, it is deleted below.
    mpCurrentPage = nullptr;
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (registry && page->Flush(location, name)) {
        Handle<EventStoragePage> flushed;
        registry->SetObject(flushed, location->GetAddress().CreateChild(Symbol(name)), page,
                            GetMetaClassDescription<EventStoragePage>());
        entry->mhPage = flushed;
    }
    if (entry->mhPage.IsEmpty())
        delete page;   // its events are lost; the entry stays, empty
    KeepWithinMemoryBudget();
    // Saved last, so that the storage's file lists the new entry.
    SaveWhereLoaded();
}

uint64_t EventStorage::GetMemoryBudget() { return gMemoryBudget.load(std::memory_order_relaxed); }

void EventStorage::SetMemoryBudget(uint64_t bytes) { gMemoryBudget.store(bytes, std::memory_order_relaxed); }

void EventStorage::KeepWithinMemoryBudget() {
    const uint64_t budget = GetMemoryBudget();
    const int32_t count = mPages.GetSize();
    // Deleting events can shorten the list below the index kept from the last call.
    mFirstResident = std::min(mFirstResident, count);
    // The resident pages, newest first, up to the first that does not fit;
    // the newest is always kept.
    uint64_t bytes = 0;
    // With a budget of 100 and pages of 50, 40, 70 and 20 bytes, oldest first, the walk adds 20
    // and 70 and stops at 40, since 130 exceeds 100. keepFrom is then 2, and pages 0 and 1 are let
    // go.
    int32_t keepFrom = count;
    while (keepFrom > mFirstResident) {
        const HandleObjectInfo* const info = mPages[keepFrom - 1].mhPage.GetHandleObjectInfo();
        const auto* const page =
            info && info->IsLoaded() ? static_cast<const EventStoragePage*>(info->GetObject()) : nullptr;
        // A page that is not in memory counts as 0 bytes and does not stop the walk.
        const uint64_t held = page ? page->GetMemoryBytes() : 0;
        if (keepFrom < count && bytes + held > budget)
            break;
        bytes += held;
        --keepFrom;
    }
    if (keepFrom == mFirstResident)
        return;
    // A page that something still holds stays loaded, yet the index moves past it; an iterator
    // that leaves such a page tries again.
    for (int32_t i = mFirstResident; i < keepFrom; ++i)
        LetPageGo(mPages[i]);
    mFirstResident = keepFrom;
    // The console message below appears once per storage, however often pages are let go.
    if (mbMemoryBudgetReported)
        return;
    mbMemoryBudgetReported = true;
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (!console)
        return;
    console->SetStatus(1, "EventLog");
    console->Printf("Event log %s holds more than its memory budget of %llu bytes; its oldest pages are let go from "
                    "memory (their files stay while the disk budget keeps them)\n",
                    mName.c_str(), static_cast<unsigned long long>(budget));
}

// Unlike FlushPage, this takes location and name from the caller, finds the highest id by visiting
// the page's events, and frees the page object. The entry gets a handle by name, through which the
// page is loaded when next needed. The page stays current when writing it or adding the entry
// fails.
bool EventStorage::FlushCurrentPage(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    Win32::ScopedLock lock(mLock);
    if (!mpCurrentPage || !mpCurrentPage->Flush(location, name))
        return false;
    PageEntry* const entry = mPages.AddElement();
    if (!entry)
        return false;
    entry->mhPage = Handle<EventStoragePage>(Symbol(name));
    mpCurrentPage->ForEachEvent([entry](const EventLoggerEvent& event) {
        entry->mMaxEventID = std::max(entry->mMaxEventID, event.mEventID);
    });
    DiscardCurrentPage();
    return true;
}

EventStoragePage* EventStorage::LoadPage(PageEntry& entry) {
    // An entry is empty when its flush failed; it yields null like a page that does not load.
    return entry.mhPage.IsEmpty() ? nullptr : entry.mhPage.Get();
}

bool EventStorage::DeletePageResource(PageEntry& entry) {
    HandleObjectInfo* const info = entry.mhPage.GetHandleObjectInfo();
    if (!info)
        return true;   // nothing was written for it
    info->ResolveLocation();
    ResourceSaveRequest page;
    page.mpInfo = info;
    page.mName = info->mObjectName;
    page.mpLocation = info->GetLocation();
    if (!page.mpLocation)
        return true;   // no file found for it: nothing left to delete
    // A file already gone, deleted by the budget say, is no failure.
    return PerformMetaOperation(info->GetObject(), GetMetaClassDescription<EventStoragePage>(), nullptr,
                                eMetaOpDeleteFromLocation, DeleteFromLocationDefault, &page) == eMetaOp_Succeed ||
           !page.mpLocation->HasResource(page.mName);
}

EventLoggerEvent* EventStorage::FindEvent(uint32_t id) {
    Win32::ScopedLock lock(mLock);
    // Ids are made by raising mLastEventID, so 0 and anything above it name no event.
    if (id == 0 || id > mLastEventID)
        return nullptr;
    // Only the first entry that reaches the id is searched. With entries at 100 and 250, id 130
    // leads to the second and id 260 to the current page. A page loaded for this is not let go
    // again, since the returned event lies inside it.
    for (PageEntry& entry : mPages) {
        if (entry.mMaxEventID >= id) {
            EventStoragePage* const page = LoadPage(entry);
            return page ? page->FindEvent(id) : nullptr;
        }
    }
    return mpCurrentPage ? mpCurrentPage->FindEvent(id) : nullptr;
}

void EventStorage::DeleteEventsFrom(uint32_t first, uint32_t end) {
    Win32::ScopedLock lock(mLock);
    DeleteEventsFromLocked(first, end);
}

// The caller must hold mLock. With entries at 100, 250 and 400 and first = 130, the entry at 400
// is deleted with its file and the one at 250 loses its events from 130 on. False means that this
// page could not be loaded; the later entries are gone by then.
bool EventStorage::DeleteEventsFromLocked(uint32_t first, uint32_t end) {
    int32_t found = -1;
    for (int32_t i = 0; i < mPages.GetSize(); ++i) {
        if (mPages[i].mMaxEventID >= first) {
            found = i;
            break;
        }
    }
    // No flushed page reaches as far as first, so only the current page can hold such events.
    if (found < 0) {
        if (mpCurrentPage && first <= mLastEventID)
            mpCurrentPage->RemoveEventsFrom(first, end);
        return true;
    }
    if (mpCurrentPage)
        mpCurrentPage->Trim(true);
    // Runs from the back so that removing an entry does not shift those still to be visited.
    for (int32_t i = mPages.GetSize() - 1; i > found; --i) {
        DeletePageResource(mPages[i]);
        mPages.DoRemoveElement(i);
    }
    EventStoragePage* const page = LoadPage(mPages[found]);
    if (!page)
        return false;
    page->RemoveEventsFrom(first, end);
    // A page left without events goes together with its file.
    if (page->GetEventCount() == 0) {
        DeletePageResource(mPages[found]);
        mPages.DoRemoveElement(found);
    }
    return true;
}

// ---- Iteration -------------------------------------------------------------------

void EventStorage::Iterator::Settle(int32_t index, bool forward) {
    // Finds the nearest page with an event, starting at index. Positions 0 to flushed - 1 are the
    // flushed pages and flushed itself is the current page: with three entries, 3 means the
    // current page. Pages that are missing, empty or not loadable are passed over. The caller
    // holds the storage's lock.
    EventStorage* const storage = mpStorage;
    const int32_t flushed = storage->mPages.GetSize();
    for (; index >= 0 && index <= flushed; index += forward ? 1 : -1) {
        EventStoragePage* page = nullptr;
        // Leaves the previous page before taking the next, so a walk over a long log does not
        // gather pages that were let go from memory.
        LeavePage();
        if (index < flushed) {
            mhPage = storage->mPages[index].mhPage;
            mLockedIndex = index;
            page = LoadPage(storage->mPages[index]);
        } else {
            mhPage.Clear();
            page = storage->mpCurrentPage;
        }
        // A forward walk enters a page at its first event, a backward walk at its last.
        EventLoggerEvent* const event = page ? (forward ? page->GetFirstEvent() : page->GetLastEvent()) : nullptr;
        if (event) {
            mPageIndex = index;
            mpEvent = event;
            return;
        }
    }
    // Has to come before the reset, which wipes the storage pointer and the index LeavePage works
    // with. The reset iterator has no event, so Next and Prev do nothing on it.
    LeavePage();
    *this = Iterator();
}

void EventStorage::Iterator::LeavePage() {
    const int32_t index = mLockedIndex;
    // Cleared at once, so that leaving twice does nothing the second time.
    mLockedIndex = -1;
    // The iterator's own handle is dropped before the page is asked to unload, as it may count as
    // a holder.
    mhPage.Clear();
    // The list may have become shorter since the page was entered, hence the upper bound. Pages
    // within the memory budget stay loaded.
    if (index >= 0 && index < mpStorage->mPages.GetSize() && mpStorage->IsLetGo(index))
        LetPageGo(mpStorage->mPages[index]);
}

void EventStorage::Iterator::Next() {
    // Tested before the lock, because an iterator that has ended has no storage to lock.
    if (!mpEvent)
        return;
    Win32::ScopedLock lock(mpStorage->mLock);
    if (mpEvent->mpNext)
        mpEvent = mpEvent->mpNext;
    else
        Settle(mPageIndex + 1, true);
}

// From the first event of page 0 this calls Settle with -1, whose loop does not run, and the
// iterator ends.
void EventStorage::Iterator::Prev() {
    if (!mpEvent)
        return;
    Win32::ScopedLock lock(mpStorage->mLock);
    if (mpEvent->mpPrev)
        mpEvent = mpEvent->mpPrev;
    else
        Settle(mPageIndex - 1, false);
}

EventStorage::Iterator EventStorage::Begin() {
    Win32::ScopedLock lock(mLock);
    Iterator it;
    it.mpStorage = this;
    it.Settle(0, true);
    return it;
}

EventStorage::Iterator EventStorage::Last() {
    Win32::ScopedLock lock(mLock);
    Iterator it;
    it.mpStorage = this;
    // Starts at the current page and falls back to the last flushed page with an event when the
    // current one is missing or empty.
    it.Settle(mPages.GetSize(), false);
    return it;
}

// Events not yet flushed are lost. mLastEventID stays where it is, so their ids are not given out
// again.
void EventStorage::DiscardCurrentPage() {
    Win32::ScopedLock lock(mLock);
    delete mpCurrentPage;
    mpCurrentPage = nullptr;
}

bool EventStorage::SaveAs(const Ptr<ResourceConcreteLocation>& location, const String& name) {
    return SaveEventStorageResource(this, GetMetaClassDescription<EventStorage>(), location, name);
}

bool EventStorage::SaveWhereLoaded() {
    if (!mpHandleInfo)
        return false;
    mpHandleInfo->ResolveLocation();
    const Ptr<ResourceConcreteLocation> location = mpHandleInfo->GetLocation();
    // A storage made in memory has no file yet; made here without unloading
    // the storage's own record, as creating it through the cache would.
    if (location && !location->HasResource(mpHandleInfo->mObjectName)) {
        if (mName.empty())
            return false;
        // The stream is released at the end of this block, before Save writes to the file.
        Ptr<DataStream> created;
        location->CreateResource(created, mName, kResourceOpenWrite);
        if (!created)
            return false;
    }
    return mpHandleInfo->Save();
}

uint64_t EventStorage::GetApproximateSizeOnDisk() const {
    // A 10-character name and three entries give 92 + 37 + 10 + 3 * 16 = 187 bytes, plus the
    // current page. Flushed pages are files of their own and are not counted.
    uint64_t bytes = kStoreFileHeaderBytes + kStoreFixedBytes + mName.size() + kPageEntryBytes * uint64_t(mPages.GetSize());
    if (mpCurrentPage)
        bytes += mpCurrentPage->GetStoredSize();
    return bytes;
}

int32_t EventStorage::Serialize(MetaStream* stream, MetaClassDescription* description,
                                MetaMemberDescription* member) {
    const int32_t members = MetaOperation_Serialize(this, description, member, stream);
    if (members != eMetaOp_Succeed)
        return members;
    // When reading, the stream replaces this value, so what the storage held before does not
    // decide.
    bool hasPage = mpCurrentPage != nullptr;
    stream->serialize_bool(&hasPage);
    if (stream->HasError())
        return eMetaOp_Fail;
    if (!hasPage)
        return eMetaOp_Succeed;
    // The members have been read by now, so a new page is created with the stored page size.
    if (stream->IsReading() && !EnsureCurrentPage()) {
        stream->SetError();
        return eMetaOp_Fail;
    }
    const int32_t page = PerformMetaOperation(mpCurrentPage, GetMetaClassDescription<EventStoragePage>(), nullptr,
                                              eMetaOpSerialize, MetaOperation_Serialize, stream);
    return page == eMetaOp_Succeed && stream->HasError() ? eMetaOp_Fail : page;
}

int32_t EventStorage::SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* name) {
    if (!object || !name)
        return eMetaOp_Fail;
    // Page files are named after mName, so it has to be set before the first flush.
    static_cast<EventStorage*>(object)->mName = *static_cast<const String*>(name);
    return eMetaOp_Succeed;
}

int32_t EventStorage::WalkPageHandles(void* object, MetaClassDescription*, MetaMemberDescription*, void* value) {
    if (!object)
        return eMetaOp_Fail;
    MetaClassDescription* const handleType = GetMetaClassDescription<Handle<EventStoragePage>>();
    for (PageEntry& entry : static_cast<EventStorage*>(object)->mPages) {
        if (!entry.mhPage.IsEmpty())
            PerformMetaOperation(&entry.mhPage, handleType, nullptr, eMetaOpFloatPass, MetaOperationNotHandled, value);
    }
    return eMetaOp_Succeed;
}

int32_t EventStorage::Save(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                           void* request) {
    if (!object)
        return eMetaOp_Fail;
    EventStorage* const store = static_cast<EventStorage*>(object);
    int32_t result = EventStorageSaveOperations<EventStorage>::Save(object, description, member, request);
    // With a file budget the pages are not saved here, and the result is that of the storage
    // alone.
    if (store->mSaveState.GetFileBudget())
        return result;
    // Every page is tried, whatever the others did; a page let go from
    // memory was written when it was flushed.
    for (int32_t i = 0; i < store->mPages.GetSize(); ++i) {
        PageEntry& entry = store->mPages[i];
        // A page that was let go but has been loaded again since is saved like the others.
        if (store->IsLetGo(i) && !entry.mhPage.IsLoaded())
            continue;
        // An entry left empty by a failed flush makes the whole save report failure, though the
        // remaining pages are still saved.
        if (entry.mhPage.IsEmpty() || !entry.mhPage.Save())
            result = eMetaOp_Fail;
    }
    return result;
}

// The copy is a new storage of its own session under the target name, with
// a copy of the current page and of every flushed page, named after the
// copy. A page whose save had failed is carried as an empty entry.
int32_t EventStorage::CopyResource(void* object, MetaClassDescription* description, MetaMemberDescription*,
                                   void* userData) {
    // Pending work on the loaded storage finishes before its source is read for the copy.
    if (object)
        static_cast<EventStorage*>(object)->mSaveState.WaitForPendingWork();
    ResourceCopyRequest* const request = static_cast<ResourceCopyRequest*>(userData);
    if (!ReadResourceCopySource(request, description))
        return eMetaOp_Fail;
    // The source is the object that the read above left in the request, not the one passed in. It
    // belongs to this method and is deleted after the loop.
    EventStorage* const source = static_cast<EventStorage*>(request->mpNewObject);
    EventStorage* const copy = static_cast<EventStorage*>(description->New());
    request->mpNewObject = copy;
    bool copied = copy != nullptr;
    if (copy) {
        copy->mVersion = source->mVersion;
        copy->mLastEventID = source->mLastEventID;
        copy->mEventStoragePageSize = source->mEventStoragePageSize;
        copy->mSessionID = uint64_t(std::time(nullptr));
        copy->mName = *request->mpDestName;
        if (source->mpCurrentPage) {
            EventStoragePage* const page = copy->EnsureCurrentPage();
            copied = page && page->CopyFrom(*source->mpCurrentPage);
            // Replaces the budget EnsureCurrentPage set, which was the new storage's own.
            if (page)
                page->SetFileBudget(source->mpCurrentPage->GetSaveState().GetFileBudget());
        }
    }
    for (int32_t i = 0; copied && i < source->mPages.GetSize(); ++i) {
        PageEntry& from = source->mPages[i];
        PageEntry* const to = copy->mPages.AddElement();
        if (!to) {
            copied = false;
            break;
        }
        // Event ids do not change in the copy, so the entry's limit and the number in the page's
        // file name carry over: page 250 of a copy "b" becomes "b_Page250.epage".
        to->mMaxEventID = from.mMaxEventID;
        HandleObjectInfo* const info = from.mhPage.GetHandleObjectInfo();
        if (!info)
            continue;
        info->ResolveLocation();
        const String name = PageFileName(copy->mName, from.mMaxEventID);
        ResourceCopyRequest page;
        page.mpSourceInfo = info;
        page.mSourceName = info->mObjectName;
        page.mpSourceLocation = info->GetLocation();
        page.mpDestName = &name;
        page.mpDestLocation = request->mpDestLocation;
        // The copied page is given the copy's session id, so that pages and storage agree.
        copied = EventStoragePage::CopyStored(&page, nullptr, &copy->mSessionID);
        if (copied && request->mpDestLocation)
            to->mhPage = Handle<EventStoragePage>(request->mpDestLocation->GetAddress().CreateChild(Symbol(name)));
    }
    // Not before this point, since the loop works on references into the source's entries.
    description->Delete(source);
    if (!copied) {
        if (copy)
            description->Delete(copy);
        // Cleared so that the request does not keep a pointer to the deleted copy.
        request->mpNewObject = nullptr;
        return eMetaOp_Fail;
    }
    return SaveResourceCopy(request, description);
}

int32_t EventStorage::DeleteFromLocation(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* request) {
    const int32_t result =
        EventStorageSaveOperations<EventStorage>::DeleteFromLocation(object, description, member, request);
    // If the storage's own file could not be deleted, the pages are left alone; without an object
    // there is no list of pages to follow.
    if (result != eMetaOp_Succeed || !object)
        return result;
    // Every page is tried; the deletion succeeds when none is left behind.
    EventStorage* const storage = static_cast<EventStorage*>(object);
    Win32::ScopedLock lock(storage->mLock);
    bool all = true;
    // The call stands before "&& all": the other way round, the first failure would skip all later
    // pages.
    for (PageEntry& entry : storage->mPages)
        all = DeletePageResource(entry) && all;
    return all ? result : eMetaOp_Fail;
}

int32_t EventStorage::AttachToHandle(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                     void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, userData);
    HandleObjectInfo* const info = static_cast<HandleObjectInfo*>(userData);
    if (result != eMetaOp_Succeed || !object || !info)
        return result;
    info->SetKeepResident(true);
    // FlushPage and SaveWhereLoaded find their location through this record. Until it is set, a
    // flush only trims the current page and SaveWhereLoaded returns false.
    static_cast<EventStorage*>(object)->mpHandleInfo = info;
    return result;
}

int32_t EventStorage::DetachFromHandle(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData) {
    // Cleared only if it is still this record, so detaching an old handle does not cut off a newer
    // one.
    if (object && static_cast<EventStorage*>(object)->mpHandleInfo == userData)
        static_cast<EventStorage*>(object)->mpHandleInfo = nullptr;
    return UnregisterEmbeddedResources(object, description, member, userData);
}

void MetaClassBuilder<EventStorage::PageEntry>::Build(MetaClassDescription& description) {
    using E = EventStorage::PageEntry;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mhPage", uint32_t(offsetof(E, mhPage)), 0, GetMetaClassDescription<Handle<EventStoragePage>>()},
        {"mMaxEventID", uint32_t(offsetof(E, mMaxEventID)), 0, GetMetaClassDescription<uint32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<EventStorage>::Build(MetaClassDescription& description) {
    using S = EventStorage;
    // One slot for each operation installed below; another operation needs a larger array.
    static MetaOperationDescription operations[8]{};
    static MetaMemberDescription members[6];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The current page is missing here because Serialize writes it itself, after these members and
    // a flag.
    const ContainerMeta::MemberLayout layout[] = {
        {"mVersion", uint32_t(offsetof(S, mVersion)), 0, GetMetaClassDescription<int32_t>()},
        {"mSessionID", uint32_t(offsetof(S, mSessionID)), 0, GetMetaClassDescription<uint64_t>()},
        {"mPages", uint32_t(offsetof(S, mPages)), 0, GetMetaClassDescription<DCArray<S::PageEntry>>()},
        {"mName", uint32_t(offsetof(S, mName)), 0, GetMetaClassDescription<String>()},
        {"mLastEventID", uint32_t(offsetof(S, mLastEventID)), 0, GetMetaClassDescription<uint32_t>()},
        {"mEventStoragePageSize", uint32_t(offsetof(S, mEventStoragePageSize)), 0,
         GetMetaClassDescription<int32_t>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = S::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &SerializeEventLogObject<EventStorage>);
    ContainerMeta::Install(description, operations[1], eMetaOpSetObjectName, &S::SetObjectName);
    ContainerMeta::Install(description, operations[2], eMetaOpFloatPass, &S::WalkPageHandles);
    ContainerMeta::Install(description, operations[3], eMetaOpSaveObject, &S::Save);
    ContainerMeta::Install(description, operations[4], eMetaOpCopyResource, &S::CopyResource);
    ContainerMeta::Install(description, operations[5], eMetaOpDeleteFromLocation, &S::DeleteFromLocation);
    ContainerMeta::Install(description, operations[6], eMetaOpAttachToHandle, &S::AttachToHandle);
    ContainerMeta::Install(description, operations[7], eMetaOpDetachFromHandle, &S::DetachFromHandle);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
